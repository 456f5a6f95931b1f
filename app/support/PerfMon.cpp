/*
 * Measures the process's load on a background thread and publishes the figures through atomics.
 * The thread keeps the previous sample and hands it with the new one to computeLoad, which turns
 * growing counters into rates. Destruction raises a stop flag, wakes the thread and joins it.
 */
#include "PerfMon.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/wm/StreamByteCounter.h"

namespace {

// utime and stime (fields 14 and 15) of /proc/self/stat, which count every thread of the
// process, the ended ones included. The command name (field 2) may hold spaces and parentheses,
// so the fields are counted from the last ')'.
int64_t readCpuTimeNs() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After ')' come state (3), ppid (4) ... utime is the 12th token, stime the 13th.
    for (int i = 3; i <= 15; ++i) {
        if (!(fields >> field)) return -1;
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return -1;
    // Ticks become nanoseconds: at 100 ticks per second one tick is 10,000,000 ns, so 250 ticks
    // give 2.5 s.
    return int64_t((utime + stime) * (1000000000ULL / static_cast<unsigned long long>(ticks)));
}

// "<key>: <number>" from a /proc file; -1 when absent.
int64_t readProcValue(const char* path, const char* key) {
    std::ifstream in(path);
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtoll(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

int64_t ratePerSecond(int64_t delta, double seconds) {
    // A counter that stood still or went backwards gives 0, as does an empty interval; 3000 bytes
    // over 2 s give 1500.
    if (seconds <= 0 || delta <= 0) return 0;
    return std::llround(double(delta) / seconds);
}

}  // namespace

TLoadSample readLoadSample() {
    TLoadSample s;
    s.at = std::chrono::steady_clock::now();
    s.cpuTimeNs = readCpuTimeNs();
    s.writeBytes = readProcValue("/proc/self/io", "write_bytes");
    s.streamBytes = int64_t(streambytes::total());
    const int64_t rssKb = readProcValue("/proc/self/status", "VmRSS");
    // VmRSS is in kB. A failed read becomes 0 here because computeLoad passes the memory figure on
    // unchecked.
    s.residentBytes = rssKb > 0 ? rssKb * 1024 : 0;
    return s;
}

TLoadFigures computeLoad(const TLoadSample& previous, const TLoadSample& current, int processors) {
    TLoadFigures f;
    f.memoryBytes = current.residentBytes;
    const double seconds = std::chrono::duration<double>(current.at - previous.at).count();
    if (seconds <= 0) return f;
    // The percentage is a share of all usable processors: 2 s of processor time within 1 s on 4
    // processors gives 50. A failed read (-1) on either side skips the figure.
    if (previous.cpuTimeNs >= 0 && current.cpuTimeNs >= previous.cpuTimeNs && processors > 0)
        f.cpuPercent = std::llround(double(current.cpuTimeNs - previous.cpuTimeNs) / 1e9 / seconds * 100.0 /
                                    double(processors));
    if (previous.writeBytes >= 0 && current.writeBytes >= 0)
        f.diskBytesPerSec = ratePerSecond(current.writeBytes - previous.writeBytes, seconds);
    f.netBytesPerSec = ratePerSecond(current.streamBytes - previous.streamBytes, seconds);
    return f;
}

TPerfMon::TPerfMon(int mode, std::chrono::milliseconds interval) : mode_(mode), interval_(interval) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors the affinity mask allows, which may be fewer than are online.
    if (sched_getaffinity(0, sizeof set, &set) == 0) processors_ = std::max(1, CPU_COUNT(&set));
    else processors_ = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    // Started last, because run reads processors_ without a lock.
    thread_ = std::thread([this] { run(); });
}

TPerfMon::~TPerfMon() {
    {
        // Setting the flag under the lock keeps the wake-up from falling between the thread's
        // check of stop_ and its sleep.
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TPerfMon::run() {
    // Idle priority: the meters must never compete with the cameras.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    // In other modes the thread ends here without measuring; the destructor can still join it.
    if (mode_ != 1) return;
    TLoadSample previous = readLoadSample();
    std::unique_lock<std::mutex> g(lock_);
    // A timeout returns false and leads to a measurement; a set stop_ returns true and ends the
    // loop at once.
    while (!wake_.wait_for(g, interval_, [this] { return stop_; })) {
        // Sampling runs unlocked so that the destructor need not wait for it to set stop_.
        g.unlock();
        const TLoadSample current = readLoadSample();
        const TLoadFigures f = computeLoad(previous, current, processors_);
        previous = current;
        cpuPercent_.store(f.cpuPercent, std::memory_order_relaxed);
        memoryBytes_.store(f.memoryBytes, std::memory_order_relaxed);
        diskBytesPerSec_.store(f.diskBytesPerSec, std::memory_order_relaxed);
        netBytesPerSec_.store(f.netBytesPerSec, std::memory_order_relaxed);
        // Counted after the stores with release order, so a reader that acquires the new count
        // also sees this round's figures or later ones.
        measurements_.fetch_add(1, std::memory_order_release);
        g.lock();
    }
}
