// The downloader against the suite's camera server and ffmpeg as a motion-JPEG camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "NetcamTestSupport.h"
#include "filters/netcam/CameraPaths.h"
#include "filters/netcam/TKavroCCTVNSFDownloader.h"
#include "tests/support/TestFolders.h"

namespace {

// Status texts the downloader reported, from any of its threads.
struct StatusLog {
    std::mutex lock;
    std::vector<std::string> texts;
    TKavroCCTVNSFDownloader::StatusCallback callback() {
        return [this](const std::string& text) {
            std::lock_guard guard(lock);
            texts.push_back(text);
        };
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock);
        return texts;
    }
    std::string last() {
        std::lock_guard guard(lock);
        return texts.empty() ? std::string() : texts.back();
    }
};

// Short limits: the protocol's are 10 and 20 seconds.
TKavroCCTVNSFDownloader::Timeouts shortTimeouts() {
    TKavroCCTVNSFDownloader::Timeouts t;
    t.readTimeoutMs = 1000;
    t.stopWaitMs = 5000;
    t.detectConnectMs = 2000;
    t.detectReadMs = 2000;
    return t;
}

// Polls GetPicture until it succeeds (a safety limit only).
bool pictureWithin(TKavroCCTVNSFDownloader& d, TBitmap24& out, int attempts = 200) {
    for (int i = 0; i < attempts; ++i) {
        if (d.GetPicture(out)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

class DownloaderTest : public ::testing::Test {
protected:
    TestFolders folders;
    std::string red = writeFile(folders.root() + "/red.jpg", makeJpeg(160, 120, 255, 0, 0));
    std::string green = writeFile(folders.root() + "/green.jpg", makeJpeg(160, 120, 0, 255, 0));
    StatusLog status;
};

}  // namespace

TEST_F(DownloaderTest, SnapshotCameraGivesAFreshPictureOnEveryCall) {
    CameraServer server("{\"/snap.jpg\": {\"files\": [\"" + red + "\", \"" + green + "\"]}}", folders.root());
    TKavroCCTVNSFDownloader d(status.callback());
    d.setTimeouts(shortTimeouts());
    int32_t w = 0, h = 0;
    d.Configure(server.url("/snap.jpg"), "", "", w, h, false);
    EXPECT_EQ(d.streamKind(), kStreamJpeg);
    EXPECT_EQ(w, 160);
    TBitmap24 first, second;
    ASSERT_TRUE(d.GetPicture(first));
    ASSERT_TRUE(d.GetPicture(second));
    // Detection took the red one; the two calls got green, then red again.
    EXPECT_GT((rgbAt(first, 80, 60) >> 8) & 0xFF, 200u);
    EXPECT_GT(rgbAt(second, 80, 60) >> 16, 200u);
    EXPECT_EQ(server.log().size(), 3u);
}

TEST_F(DownloaderTest, SkippedDetectionRunsOnTheFirstPictureAndReportsFailureForThatCall) {
    CameraServer server("{\"/snap.jpg\": {\"files\": [\"" + red + "\"]}}", folders.root());
    TKavroCCTVNSFDownloader d(status.callback());
    d.setTimeouts(shortTimeouts());
    int32_t w = 0, h = 0;
    d.Configure(server.url("/snap.jpg"), "", "", w, h, true);
    EXPECT_EQ(d.streamKind(), kStreamUnknown);
    EXPECT_TRUE(server.log().empty());
    TBitmap24 picture;
    EXPECT_FALSE(d.GetPicture(picture));
    EXPECT_EQ(d.streamKind(), kStreamJpeg);
    EXPECT_TRUE(d.GetPicture(picture));
    EXPECT_EQ(picture.width, 160);
}

TEST_F(DownloaderTest, SnapshotFailuresReachTheStatusCallbackAndNeverThrow) {
    std::vector<uint8_t> garbage(2000, 0x33);
    const std::string garbageFile = writeFile(folders.root() + "/garbage.bin", garbage);
    auto truncated = makeJpeg(160, 120, 1, 2, 3);
    truncated.resize(truncated.size() / 2);
    const std::string truncatedFile = writeFile(folders.root() + "/trunc.jpg", truncated);
    struct Case {
        const char* what;
        std::string route;
        std::string expected;  // part of the status text
    };
    const Case cases[] = {
        {"404", "{\"status\": 404}", "404"},
        {"garbage", "{\"kind\": \"raw\", \"body_file\": \"" + garbageFile + "\"}", "JPEG"},
        {"truncated", "{\"kind\": \"raw\", \"body_file\": \"" + truncatedFile + "\"}", "JPEG"},
        {"stalled", "{\"kind\": \"stall\"}", THttpClient::kTextReadTimeout},
        {"endless headers", "{\"kind\": \"endless_headers\"}", THttpClient::kTextHeadersTooLong},
    };
    for (const Case& c : cases) {
        // Detection runs against a good camera, which is then replaced by a bad one on its port.
        CameraServer server("{\"/snap.jpg\": {\"files\": [\"" + red + "\"]}}", folders.root());
        TKavroCCTVNSFDownloader bad(status.callback());
        bad.setTimeouts(shortTimeouts());
        int32_t w = 0, h = 0;
        bad.Configure(server.url("/snap.jpg"), "", "", w, h, false);
        ASSERT_EQ(bad.streamKind(), kStreamJpeg);
        TBitmap24 picture;
        ASSERT_TRUE(bad.GetPicture(picture)) << c.what;
        server.stop();
        CameraServer broken("{\"/snap.jpg\": " + c.route + "}", folders.root(), server.port());
        EXPECT_FALSE(bad.GetPicture(picture)) << c.what;
        EXPECT_NE(status.last().find(c.expected), std::string::npos) << c.what << ": " << status.last();
        EXPECT_EQ(picture.width, 160) << c.what;  // the caller's bitmap is left alone
    }
}

TEST_F(DownloaderTest, MotionJpegStreamKeepsTheLastPictureUntilItIsStale) {
    CameraServer server("{\"/video.mjpg\": {\"kind\": \"mjpeg\", \"files\": [\"" + red + "\", \"" + green +
                            "\"], \"chunk\": 700, \"delay_ms\": 10, \"frames\": 30}}",
                        folders.root());
    TKavroCCTVNSFDownloader d(status.callback());
    d.setTimeouts(shortTimeouts());
    int32_t w = 0, h = 0;
    d.Configure(server.url("/video.mjpg"), "", "", w, h, false);
    ASSERT_EQ(d.streamKind(), kStreamMjpeg);
    TBitmap24 picture;
    ASSERT_TRUE(pictureWithin(d, picture));
    EXPECT_EQ(picture.width, 160);
    // After 30 pictures the camera goes silent (and stays silent on reconnection): the picture is
    // kept until it is older than the read time-out, then "Brak połączenia".
    while (d.GetPicture(picture)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto texts = status.all();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Brak połączenia"), texts.end());
    // Every picture the stream connection received but the last (its end is never seen); the
    // detection's own connection took a few of the 30.
    EXPECT_GE(d.decodedPictures(), 20u);
    EXPECT_LE(d.decodedPictures(), 29u);
    EXPECT_TRUE(d.Stop());
}

TEST_F(DownloaderTest, BrokenStreamIsReconnectedAndStopEndsTheThread) {
    // Three pictures, then the camera goes away and comes back on the same port.
    const std::string route =
        "{\"/video.mjpg\": {\"kind\": \"mjpeg\", \"files\": [\"" + red + "\", \"" + green + "\"], \"delay_ms\": 20}}";
    auto server = std::make_unique<CameraServer>(route, folders.root());
    const int port = server->port();
    TKavroCCTVNSFDownloader d(status.callback());
    d.setTimeouts(shortTimeouts());
    int32_t w = 0, h = 0;
    d.Configure(server->url("/video.mjpg"), "", "", w, h, false);
    TBitmap24 picture;
    ASSERT_TRUE(pictureWithin(d, picture));
    server.reset();
    const uint64_t before = d.decodedPictures();
    server = std::make_unique<CameraServer>(route, folders.root(), port);
    for (int i = 0; i < 200 && d.decodedPictures() <= before + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_GT(d.decodedPictures(), before + 2);
    EXPECT_GE(server->log().size(), 1u);  // reconnected
    EXPECT_TRUE(d.Stop());
}

TEST_F(DownloaderTest, CredentialsInTheUrlAreUsedButNeverShown) {
    CameraServer server("{\"/snap.jpg\": {\"files\": [\"" + red + "\"], \"auth\": \"admin:Pa55word\"}}",
                        folders.root());
    TKavroCCTVNSFDownloader d(status.callback());
    d.setTimeouts(shortTimeouts());
    int32_t w = 0, h = 0;
    const std::string withCredentials =
        "http://admin:Pa55word@127.0.0.1:" + std::to_string(server.port()) + "/snap.jpg";
    d.Configure(withCredentials, "", "", w, h, false);
    TBitmap24 picture;
    EXPECT_TRUE(d.GetPicture(picture));
    std::string url, user, password;
    d.GetSettings(url, user, password);
    EXPECT_EQ(url, server.url("/snap.jpg"));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(password, "Pa55word");
    server.stop();
    EXPECT_FALSE(d.GetPicture(picture));
    for (const std::string& text : status.all()) EXPECT_EQ(text.find("Pa55word"), std::string::npos) << text;
}

TEST_F(DownloaderTest, FfmpegMotionJpegCameraDeliversItsPictures) {
    FfmpegCamera camera;
    TKavroCCTVNSFDownloader d(status.callback());
    d.setTimeouts(shortTimeouts());
    int32_t w = 0, h = 0;
    // ffmpeg serves one client per run: detection's own connection would use it up.
    d.Configure(camera.url(), "", "", w, h, true);
    d.StartStream();
    EXPECT_EQ(d.streamKind(), kStreamMjpeg);
    TBitmap24 picture;
    ASSERT_TRUE(pictureWithin(d, picture, 400)) << status.last();
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_TRUE(d.Stop());
}
