// HTTPS cameras with self-made certificates (made by openssl for the test): the certificate is kept
// by its fingerprint on first use, a swapped certificate is refused during the handshake with a
// message naming the new fingerprint (the credentials never reach the impostor), and an accepted
// new fingerprint works.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "NetcamTestSupport.h"
#include "filters/netcam/CertificatePins.h"
#include "filters/netcam/TKavroCCTVNSFDownloader.h"
#include "tests/support/TestFolders.h"

namespace {

using namespace std::chrono_literals;

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A self-signed certificate and its key in `folder` under `name`; returns the SHA-256 fingerprint
// as openssl prints it ("AB:CD:...").
std::string makeCertificate(const std::string& folder, const std::string& name) {
    const std::string cert = folder + "/" + name + ".crt", key = folder + "/" + name + ".key";
    commandOutput("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=camera -keyout '" + key + "' -out '" +
                  cert + "' 2>/dev/null");
    const std::string line = commandOutput("openssl x509 -noout -fingerprint -sha256 -in '" + cert + "'");
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return {};
    std::string fp = line.substr(eq + 1);
    while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
    return fp;
}

bool pictureWithin(TKavroCCTVNSFDownloader& d, std::chrono::milliseconds limit) {
    TBitmap24 picture;
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (d.GetPicture(picture)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

TEST(HttpsCamera, PinnedOnFirstUseSwappedCertificateRefusedAcceptedAfterwards) {
    TestFolders folders;
    const std::string dir = folders.root();
    const std::string first = makeCertificate(dir, "first"), second = makeCertificate(dir, "second");
    ASSERT_EQ(first.size(), 95u) << first;
    ASSERT_EQ(second.size(), 95u) << second;
    ASSERT_NE(first, second);
    const std::string red = writeFile(dir + "/red.jpg", makeJpeg(160, 120, 255, 0, 0));
    const std::string routes = "{\"/snap.jpg\": {\"files\": [\"" + red + "\"], \"auth\": \"joe:Hidden42\"}}";

    auto server = std::make_unique<CameraServer>(routes, dir, 0, dir + "/first.crt", dir + "/first.key");
    const int port = server->port();
    const std::string url = server->url("/snap.jpg");
    ASSERT_EQ(url.rfind("https://", 0), 0u);
    const std::string origin = certpins::originOf(url);
    EXPECT_FALSE(certpins::pinned(origin).has_value());

    std::string status;
    TKavroCCTVNSFDownloader d([&status](const std::string& text) { status = text; });
    TReconnectBackoff::Constants quick;
    quick.firstMs = 100;
    quick.maxMs = 400;
    quick.probeMs = 100;
    d.setBackoff(quick);
    int32_t w = 0, h = 0;
    d.Configure(url, "joe", "Hidden42", w, h, false);  // detection: the first use
    EXPECT_EQ(w, 160);
    EXPECT_EQ(certpins::pinned(origin), first);
    EXPECT_TRUE(pictureWithin(d, 5s));

    // Another certificate on the same address: refused, named, and no request reached it.
    server.reset();
    server = std::make_unique<CameraServer>(routes, dir, port, dir + "/second.crt", dir + "/second.key");
    EXPECT_FALSE(pictureWithin(d, 1500ms));
    EXPECT_NE(status.find("Certyfikat kamery " + origin), std::string::npos) << status;
    EXPECT_NE(status.find(second), std::string::npos) << status;
    EXPECT_NE(status.find("--accept-certificate"), std::string::npos) << status;
    EXPECT_EQ(certpins::pinned(origin), first);
    EXPECT_TRUE(server->log().empty());

    // Accepted (as the message says): the camera works again with its new certificate.
    ASSERT_TRUE(certpins::accept(origin, second));
    EXPECT_TRUE(pictureWithin(d, 5s));
    EXPECT_FALSE(server->log().empty());
}
