// "Sieć:" against a real viewer: the writer streams live, an ffmpeg client plays the stream
// through a counting relay of the test, and the meter's rate is compared with the bytes the
// client really received per second.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/support/PerfMon.h"
#include "platform/wm/WriterNetworkSink.h"
#include "tests/platform/wm/WmTestSupport.h"
#include "tests/platform/wm/WriterRig.h"

using namespace std::chrono;

namespace {

int listenOnAnyPort(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Forwards one client connection to the sink and counts the bytes that go to the client, with
// the time of each, so that any window can be summed.
class CountingRelay {
public:
    explicit CountingRelay(uint16_t target) : target_(target) {
        listen_ = listenOnAnyPort(&port_);
        thread_ = std::thread([this] { run(); });
    }
    ~CountingRelay() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    // Bytes delivered to the client between two points in time.
    int64_t bytesBetween(steady_clock::time_point from, steady_clock::time_point to) {
        std::lock_guard<std::mutex> g(lock_);
        int64_t sum = 0;
        for (const auto& [at, n] : log_)
            if (at >= from && at < to) sum += n;
        return sum;
    }

private:
    void run() {
        pollfd p{listen_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 100) == 0) {
        }
        if (stop_) return;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = connectTo(target_);
        char buf[65536];
        while (!stop_ && client >= 0 && server >= 0) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0) continue;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0 || ::send(server, buf, size_t(n), MSG_NOSIGNAL) != n) break;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(server, buf, sizeof buf, 0);
                if (n <= 0 || ::send(client, buf, size_t(n), MSG_NOSIGNAL) != n) break;
                std::lock_guard<std::mutex> g(lock_);
                log_.emplace_back(steady_clock::now(), int64_t(n));
            }
        }
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }

    uint16_t target_;
    uint16_t port_ = 0;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::pair<steady_clock::time_point, int64_t>> log_;  // guarded by lock_
    std::thread thread_;
};

}  // namespace

TEST(LoadMeters, AnFfmpegViewerOfTheLiveStreamShowsItsRateOnTheNetworkMeter) {
    WriterRig rig(2, 640, 480);
    ComPtr<IWMWriterNetworkSink> sink;
    ASSERT_EQ(WMCreateWriterNetworkSink(sink.put()), S_OK);
    ASSERT_EQ(rig.advanced->AddSink(sink.get()), S_OK);
    DWORD port = 0;
    ASSERT_EQ(sink->Open(&port), S_OK);
    ASSERT_EQ(rig.run(), S_OK);
    std::atomic<bool> stop{false};
    std::thread feed([&] {  // about real time at 15 frames a second
        const auto begin = steady_clock::now();
        for (int64_t i = 0; !stop && i < 1500; ++i) {
            rig.pushFrame(i);
            std::this_thread::sleep_until(begin + milliseconds(66 * (i + 1)));
        }
    });
    CountingRelay relay{uint16_t(port)};
    auto viewer = std::async(std::launch::async, [&] {
        return runCommand("timeout 40 ffmpeg -nostdin -v error -i http://127.0.0.1:" + std::to_string(relay.port()) +
                          "/ -t 10 -f null - 2>&1");
    });

    TPerfMon meter(1, milliseconds(1000));
    // Wait for the stream to flow, then take whole measurements with their time windows.
    const auto flowing = steady_clock::now() + seconds(20);
    while (relay.bytesBetween(steady_clock::time_point(), steady_clock::now()) == 0 && steady_clock::now() < flowing)
        std::this_thread::sleep_for(milliseconds(50));
    std::vector<std::pair<int64_t, int64_t>> pairs;  // meter, relay bytes/s
    uint64_t seen = meter.Measurements();
    auto last = steady_clock::now();
    while (pairs.size() < 6 && steady_clock::now() < flowing + seconds(20)) {
        std::this_thread::sleep_for(milliseconds(5));
        if (meter.Measurements() == seen) continue;
        const auto now = steady_clock::now();
        if (seen != 0 || pairs.empty()) {
            const double s = duration<double>(now - last).count();
            pairs.emplace_back(meter.NetBytesPerSec(), int64_t(double(relay.bytesBetween(last, now)) / s));
        }
        seen = meter.Measurements();
        last = now;
    }
    // The viewer ends by itself after its stream time; the writer is fed until then.
    viewer.get();
    stop = true;
    feed.join();
    sink->Close();
    ASSERT_GE(pairs.size(), 4u);
    // The first pair may straddle the meter's start; the others are whole intervals.
    int64_t meterSum = 0, relaySum = 0;
    for (size_t i = 1; i < pairs.size(); ++i) {
        std::printf("[ figures ] meter %lld B/s, client received %lld B/s\n", static_cast<long long>(pairs[i].first),
                    static_cast<long long>(pairs[i].second));
        meterSum += pairs[i].first;
        relaySum += pairs[i].second;
    }
    ASSERT_GT(relaySum, 0);
    EXPECT_NEAR(double(meterSum), double(relaySum), 0.2 * double(relaySum));
}
