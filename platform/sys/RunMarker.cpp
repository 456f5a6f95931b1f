/*
 * Tells an unclean earlier end by a pid file that is still there.
 */
#include "RunMarker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

bool RunMarker::begin() {
    // Must come before the open, whose O_CREAT would make the file exist on every start.
    const bool found = ::access(path_.c_str(), F_OK) == 0;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, pid.data(), pid.size());
        ::fsync(fd);
        ::close(fd);
    }
    return found;
}

void RunMarker::end() { ::unlink(path_.c_str()); }
