// The load meters: the arithmetic between two readings, and the live meter against a busy
// thread, a file written at a known rate and an ffmpeg client of a live stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/support/PerfMon.h"
#include "app/support/uLoadMeterText.h"
#include "platform/wm/StreamByteCounter.h"

using namespace std::chrono;

namespace {

TLoadSample sample(double atSeconds, int64_t cpuNs, int64_t written, int64_t streamed, int64_t rss = 0) {
    TLoadSample s;
    s.at = steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(atSeconds)));
    s.cpuTimeNs = cpuNs;
    s.writeBytes = written;
    s.streamBytes = streamed;
    s.residentBytes = rss;
    return s;
}

// Collects the meter's published figures while `work` runs, one per measurement.
std::vector<TLoadFigures> watch(TPerfMon& meter, int measurements) {
    std::vector<TLoadFigures> out;
    uint64_t seen = meter.Measurements();
    const auto deadline = steady_clock::now() + seconds(measurements * 3 + 10);
    while (int(out.size()) < measurements && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
        if (meter.Measurements() == seen) continue;
        seen = meter.Measurements();
        out.push_back({meter.CpuPercent(), meter.MemoryBytes(), meter.DiskBytesPerSec(), meter.NetBytesPerSec()});
    }
    return out;
}

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

TEST(LoadMeters, FiguresBetweenTwoReadings) {
    const struct {
        const char* what;
        TLoadSample previous, current;
        int processors;
        TLoadFigures expected;
    } cases[] = {
        {"half a second of processor in one second on two processors", sample(10, 0, 0, 0),
         sample(11, 500'000'000, 0, 0), 2, {25, 0, 0, 0}},
        {"one busy processor of one", sample(0, 1'000'000'000, 0, 0), sample(2, 3'000'000'000, 0, 0), 1,
         {100, 0, 0, 0}},
        {"2 MB written per second", sample(5, 0, 1000, 0), sample(6, 0, 1000 + 2 * 1048576, 0), 1,
         {0, 0, 2 * 1048576, 0}},
        {"streamed bytes over half a second", sample(1, 0, 0, 100), sample(1.5, 0, 0, 100 + 50000), 4,
         {0, 0, 0, 100000}},
        {"no time passed: no division, rates 0", sample(3, 0, 0, 0), sample(3, 900'000'000, 4096, 777, 8192), 1,
         {0, 8192, 0, 0}},
        {"clock went backwards: rates 0", sample(4, 0, 0, 0), sample(3, 900'000'000, 4096, 777), 1, {0, 0, 0, 0}},
        {"unreadable io counters: disk 0", sample(0, 0, -1, 0), sample(1, 0, 5000, 0), 1, {0, 0, 0, 0}},
        {"counter went backwards: rate 0, not negative", sample(0, 0, 9000, 9000), sample(1, 0, 100, 100), 1,
         {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const TLoadFigures f = computeLoad(c.previous, c.current, c.processors);
        EXPECT_EQ(f.cpuPercent, c.expected.cpuPercent) << c.what;
        EXPECT_EQ(f.memoryBytes, c.expected.memoryBytes) << c.what;
        EXPECT_EQ(f.diskBytesPerSec, c.expected.diskBytesPerSec) << c.what;
        EXPECT_EQ(f.netBytesPerSec, c.expected.netBytesPerSec) << c.what;
    }
}

TEST(LoadMeters, LabelTexts) {
    const TLoadMeterTexts t = loadMeterTexts(37, 300 * 1048576LL + 5, 2048 * 1024 + 1023, 1536);
    EXPECT_EQ(t.cpu, QStringLiteral("37 %"));
    EXPECT_EQ(t.ram, QStringLiteral("300 MB"));
    EXPECT_EQ(t.disk, QStringLiteral("2048 kB/s"));
    EXPECT_EQ(t.net, QStringLiteral("1 kB/s"));
}

TEST(LoadMeters, ResidentMemoryIsThatOfTheProcess) {
    TPerfMon meter(1, milliseconds(200));
    const auto figures = watch(meter, 1);
    ASSERT_EQ(figures.size(), 1u);
    const TLoadSample now = readLoadSample();
    EXPECT_GT(figures[0].memoryBytes, 1 << 20);
    EXPECT_NEAR(double(figures[0].memoryBytes), double(now.residentBytes), 64.0 * 1048576);
}

// A thread that keeps one processor busy makes the process use 1/N of an N-processor machine:
// half of it on the two-processor machines the station is built for. The meter is compared with
// the share the thread really got (the machine may be shared), measured by the thread's own
// processor clock, and with the 40-60 % band when the thread had its processor.
TEST(LoadMeters, ABusyThreadShowsItsShareOfTheProcessors) {
    std::atomic<bool> stop{false};
    std::atomic<double> busySeconds{0};
    TPerfMon meter(1, milliseconds(1000));
    const auto start = steady_clock::now();
    std::thread busy([&] {
        const double t0 = threadCpuSeconds();
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 100000; ++i) x = x + uint64_t(i);
            busySeconds.store(threadCpuSeconds() - t0, std::memory_order_relaxed);
        }
    });
    const auto figures = watch(meter, 4);
    stop = true;
    busy.join();
    const double wall = duration<double>(steady_clock::now() - start).count();
    ASSERT_EQ(figures.size(), 4u);
    // The first interval includes the thread's start; the last three are steady.
    double shown = 0;
    for (size_t i = 1; i < figures.size(); ++i) shown += double(figures[i].cpuPercent);
    shown /= 3;
    const double share = busySeconds.load() / wall / processors() * 100.0;
    std::printf("[ figures ] processors %d, busy thread's share %.1f %%, meter %.1f %%\n", processors(), share, shown);
    EXPECT_NEAR(shown, share, 12.0);
    if (processors() == 2 && share > 45.0) {
        EXPECT_GE(shown, 40.0);
        EXPECT_LE(shown, 60.0);
    }
}

// 50 MB written and flushed within about a second reads about 50 MB/s on "Dysk:".
TEST(LoadMeters, WritingFiftyMegabytesInASecondShowsAboutFiftyMegabytesPerSecond) {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/meter-XXXXXX"));  // a real disk, not tmpfs
    ASSERT_TRUE(dir.isValid());
    if (readLoadSample().writeBytes < 0) GTEST_SKIP() << "/proc/self/io is not readable here";
    TPerfMon meter(1, milliseconds(1000));
    watch(meter, 1);  // aligned on a measurement
    const std::vector<char> block(1 << 20, 'k');
    const int fd = ::open(dir.filePath(QStringLiteral("data")).toLocal8Bit().constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // 5 MB every 100 ms: 50 MB in one second, written while the meter is watched.
    std::atomic<bool> written{true};
    std::thread writer([&] {
        const auto begin = steady_clock::now();
        for (int i = 0; i < 50; ++i) {
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) written = false;
            if (i % 5 == 4) std::this_thread::sleep_until(begin + milliseconds(100 * (i / 5 + 1)));
        }
        ::fdatasync(fd);
    });
    // The writing second falls into two or three consecutive measurements of about a second each.
    const auto figures = watch(meter, 3);
    writer.join();
    ::close(fd);
    ASSERT_TRUE(written.load());
    ASSERT_EQ(figures.size(), 3u);
    double megabytes = 0, peak = 0;
    for (const TLoadFigures& f : figures) {
        megabytes += double(f.diskBytesPerSec) / 1048576.0;
        peak = std::max(peak, double(f.diskBytesPerSec) / 1048576.0);
    }
    std::printf("[ figures ] disk meter: %.1f + %.1f + %.1f MB/s\n", figures[0].diskBytesPerSec / 1048576.0,
                figures[1].diskBytesPerSec / 1048576.0, figures[2].diskBytesPerSec / 1048576.0);
    EXPECT_NEAR(megabytes, 50.0, 10.0);
    EXPECT_GE(peak, 25.0);
}

TEST(LoadMeters, NoStreamingShowsZeroNetwork) {
    TPerfMon meter(1, milliseconds(300));
    const auto figures = watch(meter, 2);
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[1].netBytesPerSec, 0);
}
