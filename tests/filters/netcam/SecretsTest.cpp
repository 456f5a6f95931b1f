// Camera credentials in every form a URL or the settings carry them never reach the registry file,
// the status texts or the process's output; the user hive is private to its user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "NetcamTestSupport.h"
#include "common/UrlSecrets.h"
#include "filters/netcam/CameraUrl.h"
#include "filters/netcam/TKavroCCTVNSF.h"
#include "filters/netcam/TKavroCCTVNSF_WorkerThread.h"
#include "platform/com/Registry.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

namespace {

constexpr const char* kSecret = "Hidden42";
constexpr const char* kUser = "joe";

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

HRESULT setSettings(IKavroCCTVNSF* control, const std::string& url, const std::string& user,
                    const std::string& password, std::string* error) {
    const TShortString u = makeShortString(url), n = makeShortString(user), p = makeShortString(password);
    TShortString e{};
    const HRESULT hr = control->SetSettings(&u, &n, &p, 0, &e);
    *error = shortStringText(e);
    return hr;
}

}  // namespace

TEST(UrlSecrets, EveryCredentialFormIsRemoved) {
    struct Case {
        std::string url, user, password, expected;
    };
    const Case cases[] = {
        {"http://joe:Hidden42@cam:81/snap.jpg", "", "", "http://cam:81/snap.jpg"},
        {"http://joe@cam/snap.jpg", "", "", "http://cam/snap.jpg"},
        {"https://joe:p%40ss@cam/a?b=1", "", "", "https://cam/a?b=1"},
        {"http://cam/snapshot.cgi?user=joe&pwd=Hidden42", "", "",
         "http://cam/snapshot.cgi?user=[USERNAME]&pwd=[PASSWORD]"},
        {"http://cam/cgi-bin/encoder?USER=joe&PWD=Hidden42&SNAPSHOT", "", "",
         "http://cam/cgi-bin/encoder?USER=[USERNAME]&PWD=[PASSWORD]&SNAPSHOT"},
        {"http://cam/CGIProxy.fcgi?cmd=snapPicture2&usr=joe&Password=Hidden42", "", "",
         "http://cam/CGIProxy.fcgi?cmd=snapPicture2&usr=[USERNAME]&Password=[PASSWORD]"},
        {"http://cam/img?a=Hidden42&b=joe&c=2", "joe", "Hidden42", "http://cam/img?a=[PASSWORD]&b=[USERNAME]&c=2"},
        {"http://cam/img?a=Hidden%34%32", "", "Hidden42", "http://cam/img?a=[PASSWORD]"},
        {"http://cam/live?token=abc#frag", "", "", "http://cam/live?token=[PASSWORD]#frag"},
        {"http://cam/snapshot.cgi?user=[USERNAME]&pwd=[PASSWORD]", "", "",
         "http://cam/snapshot.cgi?user=[USERNAME]&pwd=[PASSWORD]"},
        {"http://cam/mjpg/video.mjpg?camera=1&resolution=640x480", "joe", "Hidden42",
         "http://cam/mjpg/video.mjpg?camera=1&resolution=640x480"},
        {"cam:8080/x.jpg?pass=s3", "", "", "cam:8080/x.jpg?pass=[PASSWORD]"},
    };
    for (const Case& c : cases) EXPECT_EQ(urlWithoutSecrets(c.url, c.user, c.password), c.expected) << c.url;
}

// SetSettings with each form against a camera that wants the credentials, then the camera gone so
// that status texts are written: no trace of the password anywhere, the format still cached.
TEST(NetworkCameraSecrets, NoFormOfCredentialsReachesTheRegistryStatusOrOutput) {
    TestFolders folders;
    const std::string red = writeFile(folders.root() + "/red.jpg", makeJpeg(160, 120, 255, 0, 0));
    auto server = std::make_unique<CameraServer>(
        "{\"/snap.jpg\": {\"files\": [\"" + red + "\"], \"auth\": \"joe:Hidden42\"},"
        " \"/snapshot.cgi?user=joe&pwd=Hidden42\": {\"files\": [\"" + red + "\"]},"
        " \"/cgi-bin/encoder?USER=joe&PWD=Hidden42&SNAPSHOT\": {\"files\": [\"" + red + "\"]},"
        " \"/img?usr=joe&pwd=Hidden42\": {\"files\": [\"" + red + "\"], \"auth\": \"joe:Hidden42\"}}",
        folders.root());
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    struct Form {
        const char* name;
        std::string url, user, password;
    };
    const Form forms[] = {
        {"user:password@", "http://joe:Hidden42@" + host + "/snap.jpg", "", ""},
        {"query string", "http://" + host + "/snapshot.cgi?user=joe&pwd=Hidden42", "", ""},
        {"query string in capitals", "http://" + host + "/cgi-bin/encoder?USER=joe&PWD=Hidden42&SNAPSHOT", "", ""},
        {"query string and columns", "http://" + host + "/img?usr=joe&pwd=Hidden42", kUser, kSecret},
        {"columns", "http://" + host + "/snap.jpg", kUser, kSecret},
    };
    // A key that an earlier version wrote with the password in its name goes away.
    const std::string legacyKey = std::string(kRegKeyNetworkCamera) + "http://" + host + "/snapshot.cgi?user=joe&pwd=Hidden42";
    registry::setBinary(RegHive::User, legacyKey, kRegValueLastBmiHeader, std::vector<uint8_t>(40, 0));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::unique_ptr<ComPtr<IBaseFilter>>> keep;
    std::vector<TKavroCCTVNSF*> cameras;
    for (const Form& f : forms) {
        HRESULT hr = S_OK;
        auto* nsf = static_cast<TKavroCCTVNSF*>(TKavroCCTVNSF::CreateInstance(nullptr, &hr));
        keep.push_back(std::make_unique<ComPtr<IBaseFilter>>(static_cast<IBaseFilter*>(nsf)));
        cameras.push_back(nsf);
        std::string error;
        EXPECT_EQ(setSettings(keep.back()->as<IKavroCCTVNSF>().get(), f.url, f.user, f.password, &error), S_OK)
            << f.name << ": " << error;
        EXPECT_TRUE(registry::keyExists(RegHive::User, std::string(kRegKeyNetworkCamera) +
                                                           urlForKeyName(f.url, f.user, f.password)))
            << f.name;
    }
    // The camera goes: every filter fetches and fails, writing status texts.
    server.reset();
    for (TKavroCCTVNSF* nsf : cameras) {
        TBitmap24 picture;
        nsf->pin()->worker().downloader().GetPicture(picture);
    }
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(kSecret), std::string::npos) << out;
    for (TKavroCCTVNSF* nsf : cameras) {
        const std::string status = nsf->pin()->worker().statusText();
        EXPECT_FALSE(status.empty());
        EXPECT_EQ(status.find(kSecret), std::string::npos) << status;
    }

    const std::string hive = registry::hivePath(RegHive::User);
    const std::string text = fileText(hive);
    EXPECT_NE(text.find("NetworkCamera"), std::string::npos);
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    EXPECT_FALSE(registry::keyExists(RegHive::User, legacyKey));
    struct stat st {};
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
