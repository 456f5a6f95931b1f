// RTSP cameras through the session: the suite's GStreamer RTSP camera streaming H.264, H.265 and
// motion JPEG, Basic and Digest logins, wrong paths, and peers that stall, answer garbage or go
// away mid-stream. Every failure comes back within its time-out with its Polish text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "NetcamTestSupport.h"
#include "filters/netcam/RtspSession.h"

namespace {

using Failure = TRtspSession::Failure;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A cheap digest of a picture, to tell moving pictures apart.
uint64_t digest(const TRtspSession::Picture& p) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < p.bitmap.pixels.size(); i += 61) h = (h ^ p.bitmap.pixels[i]) * 1099511628211ull;
    return h;
}

}  // namespace

TEST(RtspSession, EveryCodecGivesMovingPicturesOfTheCamerasSize) {
    for (const char* codec : {"h264", "h265", "mjpeg"}) {
        SCOPED_TRACE(codec);
        RtspCamera camera({"--codec", codec, "--size", "640x480", "--fps", "25"});
        TRtspSession session;
        ASSERT_TRUE(session.open(camera.url(), 15000)) << TRtspSession::failureText(session.failure()).toStdString();
        EXPECT_TRUE(session.usesTcp());
        EXPECT_EQ(session.codecName(), std::string(codec) == "h265" ? "hevc" : codec);
        std::set<uint64_t> distinct;
        int64_t lastTime = -1;
        for (int i = 0; i < 40; ++i) {
            TRtspSession::Picture picture;
            ASSERT_TRUE(session.read(&picture, 10000)) << TRtspSession::failureText(session.failure()).toStdString();
            ASSERT_EQ(picture.bitmap.width, 640);
            ASSERT_EQ(picture.bitmap.height, 480);
            ASSERT_EQ(picture.bitmap.pixels.size(), picture.bitmap.imageSize());
            EXPECT_GE(picture.timeMs, lastTime);
            lastTime = picture.timeMs;
            distinct.insert(digest(picture));
        }
        EXPECT_GT(distinct.size(), 20u) << "the ball moves from picture to picture";
    }
}

TEST(RtspSession, LoginsPathsAndTheirRefusals) {
    const struct {
        const char* auth;
        const char* userinfo;
        const char* path;
        Failure expected;
    } cases[] = {
        {"basic", "user:password", "/stream", Failure::None}, {"digest", "user:password", "/stream", Failure::None},
        {"basic", "user:wrong", "/stream", Failure::Refused}, {"digest", "user:wrong", "/stream", Failure::Refused},
        {"digest", "", "/stream", Failure::Refused},          {"basic", "user:password", "/other", Failure::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.auth) + " " + c.userinfo + " " + c.path);
        RtspCamera camera({"--auth", c.auth, "--credentials", "user:password", "--size", "320x240"});
        TRtspSession session;
        const auto start = Clock::now();
        const bool opened = session.open(camera.url(c.path, c.userinfo), 15000);
        EXPECT_EQ(session.failure(), c.expected) << TRtspSession::failureText(session.failure()).toStdString();
        EXPECT_EQ(opened, c.expected == Failure::None);
        EXPECT_LT(msSince(start), 15000 + 3000);
        if (opened) {
            TRtspSession::Picture picture;
            EXPECT_TRUE(session.read(&picture, 10000));
            EXPECT_EQ(picture.bitmap.width, 320);
        } else {
            // The text names the cause and never the password.
            const QString text = TRtspSession::failureText(session.failure());
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.contains(QStringLiteral("password")));
        }
    }
}

// Peers that never make a stream: each open ends within its time-out, with a failure.
TEST(RtspSession, StallingGarbageAndAbsentPeersEndWithinTheTimeout) {
    const struct {
        const char* kind;
        Failure expected;
    } cases[] = {{"stall", Failure::Timeout}, {"garbage", Failure::Broken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        RtspCamera peer({"--kind", c.kind});
        TRtspSession session;
        const auto start = Clock::now();
        EXPECT_FALSE(session.open(peer.url(), 3000));
        EXPECT_LT(msSince(start), 2 * 3000 + 3000) << "TCP and then UDP, each bounded";
        if (std::string(c.kind) == "stall")
            EXPECT_EQ(session.failure(), Failure::Timeout);
        else
            EXPECT_NE(session.failure(), Failure::None);
    }
    // Nobody listens at all.
    const int port = freePort();
    TRtspSession session;
    const auto start = Clock::now();
    EXPECT_FALSE(session.open("rtsp://127.0.0.1:" + std::to_string(port) + "/stream", 3000));
    EXPECT_EQ(session.failure(), Failure::Unreachable);
    EXPECT_LT(msSince(start), 3000 + 3000);
}

// The camera goes away while pictures flow: the next read fails within its time-out; a read
// blocked on a silent camera returns at once when interrupted from another thread.
TEST(RtspSession, ACameraThatGoesAwayOrAStopRequestEndsTheRead) {
    RtspCamera camera({"--size", "320x240"});
    TRtspSession session;
    ASSERT_TRUE(session.open(camera.url(), 15000));
    TRtspSession::Picture picture;
    ASSERT_TRUE(session.read(&picture, 10000));
    camera.stop();
    const auto start = Clock::now();
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) failed = !session.read(&picture, 3000);
    EXPECT_TRUE(failed);
    EXPECT_LT(msSince(start), 3000 + 3000);
    EXPECT_NE(session.failure(), Failure::None);

    RtspCamera silent({"--kind", "stall"});
    TRtspSession blocked;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        blocked.interrupt();
    });
    const auto opening = Clock::now();
    EXPECT_FALSE(blocked.open(silent.url(), 60000));
    stopper.join();
    EXPECT_EQ(blocked.failure(), Failure::Stopped);
    EXPECT_LT(msSince(opening), 5000);
}

// Asked for I420, the session gives the decoder's planes: copied from H.264's limited-range 4:2:0,
// converted from motion JPEG's full range. Most of the picture is the pattern's background (red
// 0x20, green 0x30, blue 0x40), within the encoders' error, as the 24-bit pictures show it.
TEST(RtspSession, I420PicturesHaveTheColoursOfThe24BitOnes) {
    for (const char* codec : {"h264", "mjpeg"}) {
        SCOPED_TRACE(codec);
        RtspCamera camera({"--codec", codec, "--size", "320x240", "--fps", "25"});
        TRtspSession session;
        ASSERT_TRUE(session.open(camera.url(), 15000)) << TRtspSession::failureText(session.failure()).toStdString();
        for (const TPictureLayout layout : {TPictureLayout::I420, TPictureLayout::Rgb24}) {
            TRtspSession::Picture picture;
            for (int i = 0; i < 5; ++i) ASSERT_TRUE(session.read(&picture, 10000, layout));
            ASSERT_EQ(picture.bitmap.layout, layout);
            ASSERT_EQ(picture.bitmap.pixels.size(), picture.bitmap.imageSize());
            const TBitmap24 rgb = layout == TPictureLayout::I420 ? i420AsRgb(picture.bitmap) : picture.bitmap;
            int near = 0;
            for (int y = 0; y < 240; y += 4)
                for (int x = 0; x < 320; x += 4) {
                    const uint32_t c = rgbAt(rgb, x, y);
                    near += std::abs(int(c >> 16) - 0x20) <= 12 && std::abs(int(c >> 8 & 0xFF) - 0x30) <= 12 &&
                            std::abs(int(c & 0xFF) - 0x40) <= 12;
                }
            EXPECT_GT(near, 80 * 60 * 6 / 10) << (layout == TPictureLayout::I420 ? "I420" : "RGB24");
        }
    }
}
