// A network camera that fails: one loss and one return per episode with the reason, requests
// spaced by the back-off (the account-locking guard), the picture back soon after the camera.
// The camera server is replaced on the same port by one with the fault, then by a good one again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "NetcamTestSupport.h"
#include "filters/netcam/CameraPaths.h"
#include "filters/netcam/TKavroCCTVNSFDownloader.h"
#include "tests/support/TestFolders.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct HealthLog {
    std::mutex lock;
    std::vector<std::pair<bool, TCameraFault>> events;
    std::vector<long> statuses;
    TKavroCCTVNSFDownloader::HealthCallback callback() {
        return [this](bool lost, TCameraFault fault, long status) {
            std::lock_guard g(lock);
            events.emplace_back(lost, fault);
            statuses.push_back(status);
        };
    }
    size_t count(bool lost) {
        std::lock_guard g(lock);
        return size_t(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == lost; }));
    }
    TCameraFault lastFault() {
        std::lock_guard g(lock);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->first) return it->second;
        return TCameraFault::None;
    }
};

// The worker's rhythm: a picture asked for every 50 ms for `span`; pictures got.
int askFor(TKavroCCTVNSFDownloader& d, std::chrono::milliseconds span) {
    TBitmap24 picture;
    int got = 0;
    for (const auto end = Clock::now() + span; Clock::now() < end;) {
        got += d.GetPicture(picture);
        std::this_thread::sleep_for(50ms);
    }
    return got;
}

// Asks until a picture comes; the time it took, or `limit` when none came.
std::chrono::milliseconds untilPicture(TKavroCCTVNSFDownloader& d, std::chrono::milliseconds limit) {
    TBitmap24 picture;
    const auto start = Clock::now();
    while (Clock::now() - start < limit) {
        if (d.GetPicture(picture)) break;
        std::this_thread::sleep_for(50ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

size_t requestsFor(const CameraServer& server, const std::string& path) {
    const auto log = server.log();
    return size_t(std::count(log.begin(), log.end(), path));
}

TReconnectBackoff::Constants shortBackoff() {
    TReconnectBackoff::Constants c;
    c.firstMs = 200;
    c.maxMs = 1600;
    c.probeMs = 200;
    return c;
}

class CameraFaultTest : public ::testing::Test {
protected:
    TestFolders folders;
    std::string red = writeFile(folders.root() + "/red.jpg", makeJpeg(160, 120, 255, 0, 0));
    std::string garbage = writeFile(folders.root() + "/garbage.jpg", std::vector<uint8_t>(3000, 0x5A));
    std::string good = "{\"/snap.jpg\": {\"files\": [\"" + red + "\"]}}";
    HealthLog health;
};

}  // namespace

// Each fault of a snapshot camera for 4 s (short back-off: 0.2 s doubling to 1.6 s): one loss with
// the reason, at most a handful of requests instead of 80, then one return and a picture soon
// after the good camera is back.
TEST_F(CameraFaultTest, EachFaultIsOneEpisodeWithItsReasonAndBoundedRequests) {
    struct Case {
        const char* name;
        std::string routes;  // the faulty camera's
        TCameraFault fault;
        long status;
        size_t maxRequests;  // in 4 s
    };
    const Case cases[] = {
        {"refused credentials", "{\"/snap.jpg\": {\"files\": [\"" + red + "\"], \"auth\": \"admin:other\"}}",
         TCameraFault::Credentials, 401, 4},
        {"not found", "{}", TCameraFault::NotFound, 404, 6},
        {"garbage", "{\"/snap.jpg\": {\"kind\": \"raw\", \"body_file\": \"" + garbage + "\"}}", TCameraFault::BadData,
         0, 6},
        {"closes after the headers", "{\"/snap.jpg\": {\"kind\": \"headers_only\"}}", TCameraFault::NoAnswer, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_unique<CameraServer>(good, folders.root());
        const int port = server->port();
        HealthLog log;
        TKavroCCTVNSFDownloader d(nullptr);
        d.setBackoff(shortBackoff());
        d.setHealthCallback(log.callback());
        int32_t w = 0, h = 0;
        d.Configure(server->url("/snap.jpg"), "admin", "secret", w, h, false);
        ASSERT_EQ(d.streamKind(), kStreamJpeg);
        EXPECT_GT(askFor(d, 300ms), 0);

        server.reset();
        server = std::make_unique<CameraServer>(c.routes, folders.root(), port);
        askFor(d, 4000ms);
        EXPECT_EQ(log.count(true), 1u);
        EXPECT_EQ(log.count(false), 0u);
        EXPECT_EQ(log.lastFault(), c.fault);
        {
            std::lock_guard g(log.lock);
            EXPECT_EQ(log.statuses.back(), c.status);
        }
        const size_t requests = requestsFor(*server, "/snap.jpg");
        std::printf("%s: %zu requests in 4 s\n", c.name, requests);
        EXPECT_GE(requests, 2u);
        EXPECT_LE(requests, c.maxRequests);

        server.reset();
        server = std::make_unique<CameraServer>(good, folders.root(), port);
        const auto back = untilPicture(d, 10000ms);
        EXPECT_LT(back, 5000ms);
        EXPECT_EQ(log.count(true), 1u);
        EXPECT_EQ(log.count(false), 1u);
    }
}

// The real constants: a snapshot camera whose server is gone for 20 s. The requests follow the
// 1, 2, 4, 8 s delays; bare connection probes see the camera back and the picture returns within
// 5 s of the server.
TEST_F(CameraFaultTest, AServerGoneForTwentySecondsIsOneEpisodeAndComesBackQuickly) {
    auto server = std::make_unique<CameraServer>(good, folders.root());
    const int port = server->port();
    TKavroCCTVNSFDownloader d(nullptr);
    d.setHealthCallback(health.callback());
    int32_t w = 0, h = 0;
    d.Configure(server->url("/snap.jpg"), "", "", w, h, false);
    ASSERT_EQ(d.streamKind(), kStreamJpeg);
    EXPECT_GT(askFor(d, 300ms), 0);

    server.reset();
    askFor(d, 20000ms);
    EXPECT_EQ(health.count(true), 1u);
    EXPECT_EQ(health.lastFault(), TCameraFault::NoAnswer);

    server = std::make_unique<CameraServer>(good, folders.root(), port);
    const auto back = untilPicture(d, 40000ms);
    std::printf("picture back %lld ms after the server\n", static_cast<long long>(back.count()));
    EXPECT_LT(back, 5000ms);
    EXPECT_EQ(health.count(true), 1u);
    EXPECT_EQ(health.count(false), 1u);
    EXPECT_LE(requestsFor(*server, "/snap.jpg"), 3u);
}

// A motion-JPEG camera whose server goes away and comes back: the stream thread reports one loss
// and one return, and reconnects at the back-off's pace, not five times a second.
TEST_F(CameraFaultTest, AMotionJpegCameraGoneAndBackIsOneEpisode) {
    const std::string mjpeg =
        "{\"/video.mjpg\": {\"kind\": \"mjpeg\", \"files\": [\"" + red + "\"], \"delay_ms\": 100}}";
    auto server = std::make_unique<CameraServer>(mjpeg, folders.root());
    const int port = server->port();
    TKavroCCTVNSFDownloader d(nullptr);
    d.setBackoff(shortBackoff());
    d.setHealthCallback(health.callback());
    int32_t w = 0, h = 0;
    d.Configure(server->url("/video.mjpg"), "", "", w, h, false);
    ASSERT_EQ(d.streamKind(), kStreamMjpeg);
    EXPECT_LT(untilPicture(d, 10000ms), 10000ms);

    server.reset();
    // Something that answers every connection with 404: only requests count, probes succeed.
    server = std::make_unique<CameraServer>("{}", folders.root(), port);
    std::this_thread::sleep_for(4000ms);
    EXPECT_EQ(health.count(true), 1u);
    const size_t requests = requestsFor(*server, "/video.mjpg");
    std::printf("motion-JPEG: %zu requests in 4 s\n", requests);
    EXPECT_GE(requests, 2u);
    EXPECT_LE(requests, 6u);

    server.reset();
    server = std::make_unique<CameraServer>(mjpeg, folders.root(), port);
    const auto deadline = Clock::now() + 10s;
    while (health.count(false) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(health.count(false), 1u);
    EXPECT_EQ(health.count(true), 1u);
    d.Stop();
}
