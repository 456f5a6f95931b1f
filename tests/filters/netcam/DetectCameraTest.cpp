// Detection of a camera's stream against the suite's camera server.
#include <gtest/gtest.h>

#include <algorithm>

#include "NetcamTestSupport.h"
#include "filters/netcam/CameraPaths.h"
#include "filters/netcam/DetectCamera.h"
#include "filters/netcam/EIPCam.h"
#include "filters/netcam/JpegPicture.h"
#include "tests/support/TestFolders.h"

namespace {

class DetectCameraTest : public ::testing::Test {
protected:
    TestFolders folders;
    std::string picture = writeFile(folders.root() + "/p.jpg", makeJpeg(352, 288, 0, 128, 0));
    std::string tiny = writeFile(folders.root() + "/tiny.jpg", makeJpeg(32, 24, 0, 0, 0));

    std::string jpegRoute(const std::string& path, const std::string& extra = "") const {
        return "\"" + path + "\": {\"kind\": \"jpeg\", \"files\": [\"" + picture + "\"]" + extra + "}";
    }
    std::string mjpegRoute(const std::string& path) const {
        return "\"" + path + "\": {\"kind\": \"mjpeg\", \"files\": [\"" + picture + "\"], \"delay_ms\": 20}";
    }
    std::vector<std::string> requests(const CameraServer& server) const { return server.log(); }

    struct Result {
        std::string url, user, password;
        int32_t width = 0, height = 0;
        uint8_t kind = 0;
        std::vector<std::pair<std::string, double>> progress;
    };
    Result detect(const std::string& url, uint8_t filter = 0, const std::string& user = "",
                  const std::string& password = "") {
        Result r;
        r.url = url;
        r.user = user;
        r.password = password;
        r.kind = filter;
        DetectOptions options;
        options.connectTimeoutMs = 3000;
        options.readTimeoutMs = 3000;
        DetectCamera(
            r.url, r.user, r.password, r.width, r.height, r.kind,
            [&r](const std::string& text, double percent) { r.progress.emplace_back(text, percent); }, options);
        return r;
    }
};

}  // namespace

TEST_F(DetectCameraTest, UsersOwnPathIsTriedFirstAndAnswersInOneRequest) {
    CameraServer server("{" + jpegRoute("/snapshot.cgi") + "}", folders.root());
    const Result r = detect(server.url("/snapshot.cgi"));
    EXPECT_EQ(r.kind, kStreamJpeg);
    EXPECT_EQ(r.width, 352);
    EXPECT_EQ(r.height, 288);
    EXPECT_EQ(r.url, server.url("/snapshot.cgi"));
    EXPECT_EQ(requests(server), std::vector<std::string>{"/snapshot.cgi"});
    ASSERT_GE(r.progress.size(), 3u);
    EXPECT_EQ(r.progress[0].first, "Nawiązywanie połączenia...");
    EXPECT_EQ(r.progress[1].first, "Połączono z 127.0.0.1");
    EXPECT_EQ(r.progress.back().first, "Dopasowywanie ustawień...1%");
    EXPECT_NEAR(r.progress.back().second, 100.0 / 108.0, 1e-9);
}

TEST_F(DetectCameraTest, UsersOwnPathFailingStopsWithManualSettings) {
    struct Case {
        const char* what;
        std::string routes;
        const char* messagePart;
    };
    const Case cases[] = {
        {"404", "{}", "404"},
        {"wrong content type", "{" + jpegRoute("/snapshot.cgi", ", \"type\": \"text/html\"") + "}",
         "Unknown stream format"},
    };
    for (const Case& c : cases) {
        CameraServer server(c.routes, folders.root());
        try {
            detect(server.url("/snapshot.cgi"));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EIPCamManualSettings& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Niepoprawne ustawienia.\n\r", 0), 0u) << c.what << ": " << message;
            EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.what << ": " << message;
        }
        EXPECT_EQ(requests(server).size(), 1u) << c.what;
    }
}

TEST_F(DetectCameraTest, HostOnlyWalksTheTableUntilAStreamAnswers) {
    CameraServer server("{" + mjpegRoute("/axis-cgi/mjpg/video.cgi") + "}", folders.root());
    const Result r = detect(server.url("/"));
    EXPECT_EQ(r.kind, kStreamMjpeg);
    EXPECT_EQ(r.width, 352);
    EXPECT_EQ(r.height, 288);
    EXPECT_EQ(r.url, server.url("/axis-cgi/mjpg/video.cgi"));
    const auto log = requests(server);
    // The 80 snapshot paths and the 13 stream paths before it, each once, in table order.
    ASSERT_EQ(log.size(), 94u);
    EXPECT_EQ(log.front(), "/__live.jpg");
    EXPECT_EQ(log[79], "/snapshot.cgi?user=&pwd=&count=0");
    EXPECT_EQ(log.back(), "/axis-cgi/mjpg/video.cgi");
}

TEST_F(DetectCameraTest, KindFilterTwoSkipsTheUsersPathAndTheSnapshotPaths) {
    CameraServer server("{" + jpegRoute("/own.jpg") + "}", folders.root());
    EXPECT_THROW(detect(server.url("/own.jpg"), kStreamMjpeg), EIPCamAutoDetect);
    const auto log = requests(server);
    ASSERT_EQ(log.size(), 28u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "/own.jpg"), 0);
    EXPECT_EQ(log.front(), "/mjpeg.cgi");
    EXPECT_EQ(log.back(), "/stream.jpg");
}

TEST_F(DetectCameraTest, NothingAnsweringEndsWithAutoDetectAndFullProgress) {
    CameraServer server("{}", folders.root());
    try {
        detect(server.url("/"));
        ADD_FAILURE() << "no error";
    } catch (const EIPCamAutoDetect& e) {
        EXPECT_STREQ(e.what(), "Automatyczna detekcja ustwień nie powiodła się.\n\rSpróbuj użyć ustawień ręcznych.");
    }
    EXPECT_EQ(requests(server).size(), 108u);
}

TEST_F(DetectCameraTest, CredentialsAreSentAndA401EndsWithAuth) {
    CameraServer server("{" + jpegRoute("/snap.jpg", ", \"auth\": \"admin:s3cret\"") + "}", folders.root());
    const Result ok = detect(server.url("/snap.jpg"), 0, "admin", "s3cret");
    EXPECT_EQ(ok.kind, kStreamJpeg);
    EXPECT_EQ(ok.user, "admin");
    EXPECT_EQ(ok.password, "s3cret");
    for (const auto& [user, password] : {std::pair{"admin", "wrong"}, std::pair{"", ""}}) {
        try {
            detect(server.url("/snap.jpg"), 0, user, password);
            ADD_FAILURE() << "no error for '" << user << "'";
        } catch (const EIPCamAuth& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Nieporawna nazwa użytkownika lub hasło.\n\r", 0), 0u) << message;
            EXPECT_NE(message.find("401"), std::string::npos) << message;
            EXPECT_EQ(message.find("s3cret"), std::string::npos);
        }
    }
}

TEST_F(DetectCameraTest, PlaceholdersCarryTheCredentialsIntoTheFoundUrl) {
    CameraServer server("{" + jpegRoute("/snapshot.cgi?user=admin&pwd=pw1") + "}", folders.root());
    const Result r = detect(server.url("/"), kStreamJpeg, "admin", "pw1");
    EXPECT_EQ(r.url, server.url("/snapshot.cgi?user=admin&pwd=pw1"));
    const auto log = requests(server);
    EXPECT_EQ(std::count(log.begin(), log.end(), "/cgi-bin/CGIProxy.fcgi?cmd=snapPicture2&usr=admin&pwd=pw1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "/images/stream_[CHANNEL].jpg"), 1);
}

TEST_F(DetectCameraTest, SmallPicturesAreDecodedForTheirSize) {
    CameraServer server("{\"/t.jpg\": {\"kind\": \"jpeg\", \"files\": [\"" + tiny + "\"]}}", folders.root());
    const Result r = detect(server.url("/t.jpg"));
    EXPECT_EQ(r.width, 32);
    EXPECT_EQ(r.height, 24);
}

TEST_F(DetectCameraTest, UnreachableHostEndsWithConnectionError) {
    const int port = freePort();
    try {
        detect("http://127.0.0.1:" + std::to_string(port) + "/x.jpg");
        ADD_FAILURE() << "no error";
    } catch (const EIPCamConnection& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Nie można nawiązać połączenia.\n\r", 0), 0u) << message;
        EXPECT_GT(message.size(), std::string("Nie można nawiązać połączenia.\n\r").size());
    }
}

TEST_F(DetectCameraTest, GarbageAnsweredAsAPictureEndsWithADecodingError) {
    std::vector<uint8_t> garbage(3000, 0x42);
    const std::string file = writeFile(folders.root() + "/g.bin", garbage);
    CameraServer server("{\"/g.jpg\": {\"kind\": \"raw\", \"body_file\": \"" + file + "\"}}", folders.root());
    EXPECT_THROW(detect(server.url("/g.jpg")), EJpegError);
}
