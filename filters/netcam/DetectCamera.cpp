#include "DetectCamera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CameraPaths.h"
#include "CameraUrl.h"
#include "DetectRtspCamera.h"
#include "EIPCam.h"
#include "JpegPicture.h"
#include "RtspSession.h"
#include "THttpWithDisconnect.h"
#include "common/KavroCCTVConsts.h"

void TDetectCancel::cancel() {
    cancelled_ = true;
    std::lock_guard guard(lock_);
    if (client_) client_->abort();
    if (session_) session_->interrupt();
}

void TDetectCancel::attach(THttpClient* client) {
    std::lock_guard guard(lock_);
    client_ = client;
    if (cancelled_) client->abort();
}

void TDetectCancel::attach(TRtspSession* session) {
    std::lock_guard guard(lock_);
    session_ = session;
    if (cancelled_) session->interrupt();
}

void TDetectCancel::detach() {
    std::lock_guard guard(lock_);
    client_ = nullptr;
    session_ = nullptr;
}

namespace {

bool containsNoCase(const std::string& text, const std::string& what) {
    auto it = std::search(text.begin(), text.end(), what.begin(), what.end(),
                          [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
    return it != text.end();
}

std::string cut255(const std::string& s) { return s.substr(0, utf8CutLength(s, kShortStringMax)); }

}  // namespace

void DetectCamera(std::string& url, std::string& user, std::string& password, int32_t& width, int32_t& height,
                  uint8_t& kind, const DetectProgress& progress, const DetectOptions& options) {
    auto report = [&](const std::string& text, double percent) {
        if (progress) progress(text, percent);
    };
    const uint8_t filter = kind;

    // 1. candidates for the percentage
    int candidates = 0;
    if (filter == kStreamUnknown) {
        candidates = int(kCameraPathCount) - 1;
    } else {
        for (const CameraPath& p : kCameraPaths) candidates += p.kind == filter ? 1 : 0;
    }

    // 2.-3. the URL, and the user's own path as entry 0
    const TCameraUrl parsed = parseCameraUrl(url);
    if (parsed.valid && parsed.scheme == "rtsp") {
        DetectRtspCamera(url, user, password, width, height, kind, progress, options);
        return;
    }
    if (!parsed.valid)
        throw EIPCamConnection(std::string("Nie można nawiązać połączenia.") + "\n\r" + "Niepoprawny adres URL.");
    std::string entry0;
    size_t firstEntry = 1;
    if (parsed.path != "/") {
        entry0 = parsed.target();
        firstEntry = 0;
    }
    // Credentials written into the URL count as given when the fields are empty.
    std::string useUser = user.empty() ? parsed.user : user;
    std::string usePassword = password.empty() ? parsed.password : password;

    THttpWithDisconnect client;
    TDetectCancelScope<THttpClient> scope(options.cancel, &client.http());

    // 4. connect
    report("Nawiązywanie połączenia...", 0);
    client.http().setConnectTimeoutMs(options.connectTimeoutMs);
    client.http().setReadTimeoutMs(options.readTimeoutMs);
    try {
        client.http().connect(parsed.origin() + "/");
    } catch (const EHttpError& e) {
        throw EIPCamConnection(std::string("Nie można nawiązać połączenia.") + "\n\r" + e.what());
    }

    // 5. connected
    report("Połączono z " + parsed.host, 0);
    client.http().setReceiveBufferSize(1024);

    // 6. the walk
    std::vector<uint8_t> buffer;
    int tried = 0;
    for (size_t i = firstEntry; i < kCameraPathCount; ++i) {
        const uint8_t entryKind = kCameraPaths[i].kind;
        if (!(filter == kStreamUnknown || filter == entryKind)) continue;

        ++tried;
        const double percent = std::min(100.0, double(tried) / double(candidates) * 100.0);
        report("Dopasowywanie ustawień..." + std::to_string(long(std::lround(percent))) + "%", percent);

        client.disconnect();
        client.http().setCredentials(useUser, usePassword);
        buffer.clear();
        const std::string path =
            substitutePlaceholders(i == 0 ? entry0 : std::string(kCameraPaths[i].path), useUser, usePassword);
        const std::string requestUrl = parsed.origin() + path;
        try {
            const HttpResponse response = client.get(requestUrl, [&buffer](const uint8_t* data, size_t size) {
                buffer.insert(buffer.end(), data, data + size);
                return true;
            });
            uint8_t found = kStreamUnknown;
            if ((filter == kStreamUnknown || filter == kStreamJpeg) &&
                containsNoCase(response.contentType, "image/jpeg"))
                found = kStreamJpeg;
            else if ((filter == kStreamUnknown || filter == kStreamMjpeg) &&
                     containsNoCase(response.contentType, "multipart/x-mixed-replace"))
                found = kStreamMjpeg;
            else
                throw EHttpProtocol(response.status, "Unknown stream format");

            TJpegDecoder decoder;
            int32_t w = 0, h = 0;
            decoder.readSize(buffer.data(), buffer.size(), &w, &h);
            if (w < 40 || h < 40) {
                TBitmap24 picture;
                decoder.decode(buffer.data(), buffer.size(), picture);
                w = picture.width;
                h = picture.height;
            }
            width = w;
            height = h;
            kind = found;
            url = cut255(requestUrl);
            if (!useUser.empty() || !usePassword.empty()) {
                user = cut255(useUser);
                password = cut255(usePassword);
            }
            return;
        } catch (const EHttpProtocol& e) {
            if (e.status() == 401)
                throw EIPCamAuth(std::string("Nieporawna nazwa użytkownika lub hasło.") + "\n\r" + e.what());
            if (i == 0) throw EIPCamManualSettings(std::string("Niepoprawne ustawienia.") + "\n\r" + e.what());
        }
    }

    // 7. nothing answered
    throw EIPCamAutoDetect(std::string("Automatyczna detekcja ustwień nie powiodła się.") + "\n\r" +
                           "Spróbuj użyć ustawień ręcznych.");
}
