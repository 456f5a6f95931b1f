/*
 * Reads the process's descriptor limit, raises it where permitted, and derives from it the number
 * at which servers stop accepting.
 */
#include "FileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace filelimit {

namespace {
constexpr rlim_t kMaxWanted = 65536;  // enough for every camera, viewer and file; select()-free code only
}

long raiseSoftLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return softLimit();
    const rlim_t wanted = r.rlim_max == RLIM_INFINITY ? kMaxWanted : std::min(r.rlim_max, kMaxWanted);
    if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < wanted) {
        r.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
    // Read back instead of returning wanted, since setrlimit may have been refused.
    return softLimit();
}

long softLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return long(kMaxWanted);
    return long(r.rlim_cur);
}

long reserve(long limit) { return std::clamp(limit / 4, 64L, 1024L); }

long serverCeiling() {
    const long limit = softLimit();
    // A limit of 1024 reserves 256 and gives 768; 65536 reserves the maximum 1024 and gives 64512.
    return limit - reserve(limit);
}

}  // namespace filelimit
