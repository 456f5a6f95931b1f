// Load meters of the station's own process: processor use, resident memory, disk write rate and
// the rate at which the live streams send to their clients. A background thread measures them
// once a second; readers take the last published figures without locking.
//
// Sources (Linux): /proc/self/stat (user + system time of every thread of the process),
// /proc/self/status (VmRSS), /proc/self/io (write_bytes), and the network sinks' process-wide
// byte counter (platform/wm/StreamByteCounter.h).
//
// Thread: created and freed by its owner (the main window); the measuring thread is private.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// One reading of the cumulative counters.
struct TLoadSample {
    std::chrono::steady_clock::time_point at{};
    int64_t cpuTimeNs = -1;     // user + system time of the process; -1 when unreadable
    int64_t writeBytes = -1;    // write_bytes of /proc/self/io; -1 when unreadable
    int64_t streamBytes = 0;    // bytes the live streams sent so far
    int64_t residentBytes = 0;  // VmRSS; 0 when unreadable
};

struct TLoadFigures {
    int64_t cpuPercent = 0;  // of all processors together
    int64_t memoryBytes = 0;
    int64_t diskBytesPerSec = 0;
    int64_t netBytesPerSec = 0;
};

// The figures between two samples. An elapsed time of zero or less (or a counter that went
// backwards) gives 0 for the rates instead of a division by zero or a negative rate.
TLoadFigures computeLoad(const TLoadSample& previous, const TLoadSample& current, int processors);

// Reads the counters of the calling process now.
TLoadSample readLoadSample();

class TPerfMon {
public:
    // mode 1 measures the own process (the only mode there is). Starts the thread at once; the
    // first figures are published one interval later.
    explicit TPerfMon(int mode = 1, std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    ~TPerfMon();
    TPerfMon(const TPerfMon&) = delete;
    TPerfMon& operator=(const TPerfMon&) = delete;

    int64_t CpuPercent() const { return cpuPercent_.load(std::memory_order_relaxed); }
    int64_t MemoryBytes() const { return memoryBytes_.load(std::memory_order_relaxed); }
    int64_t DiskBytesPerSec() const { return diskBytesPerSec_.load(std::memory_order_relaxed); }
    int64_t NetBytesPerSec() const { return netBytesPerSec_.load(std::memory_order_relaxed); }
    // Number of measurements published so far (0 until the first interval has passed).
    uint64_t Measurements() const { return measurements_.load(std::memory_order_acquire); }

private:
    void run();

    const int mode_;
    const std::chrono::milliseconds interval_;
    int processors_ = 1;
    std::atomic<int64_t> cpuPercent_{0}, memoryBytes_{0}, diskBytesPerSec_{0}, netBytesPerSec_{0};
    std::atomic<uint64_t> measurements_{0};
    std::mutex lock_;  // guards stop_ for the wake-up
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
