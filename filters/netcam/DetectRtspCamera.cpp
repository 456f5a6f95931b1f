#include "DetectRtspCamera.h"

#include "CameraPaths.h"
#include "CameraUrl.h"
#include "EIPCam.h"
#include "RtspSession.h"
#include "common/KavroCCTVConsts.h"

namespace {

[[noreturn]] void fail(const TRtspSession& session) {
    const std::string text = TRtspSession::failureText(session.failure(), session.codecName()).toStdString();
    switch (session.failure()) {
        case TRtspSession::Failure::Refused:
            throw EIPCamAuth(text);
        case TRtspSession::Failure::NotFound:
        case TRtspSession::Failure::Unsupported:
            throw EIPCamManualSettings(text);
        case TRtspSession::Failure::Unreachable:
        case TRtspSession::Failure::Timeout:
            throw EIPCamConnection(text);
        default:
            throw EIPCam(text);
    }
}

std::string cut255(const std::string& s) { return s.substr(0, utf8CutLength(s, kShortStringMax)); }

}  // namespace

void DetectRtspCamera(std::string& url, std::string& user, std::string& password, int32_t& width, int32_t& height,
                      uint8_t& kind, const DetectProgress& progress, const DetectOptions& options) {
    auto report = [&](const std::string& text, double percent) {
        if (progress) progress(text, percent);
    };
    const TCameraUrl parsed = parseCameraUrl(url);
    if (!parsed.valid || parsed.scheme != "rtsp")
        throw EIPCamConnection(std::string("Nie można nawiązać połączenia.") + "\n\r" + "Niepoprawny adres URL.");
    // Credentials written into the URL count as given when the fields are empty.
    const std::string useUser = user.empty() ? parsed.user : user;
    const std::string usePassword = password.empty() ? parsed.password : password;
    const std::string plain = urlWithoutCredentials(url);

    TRtspSession session;
    TDetectCancelScope<TRtspSession> scope(options.cancel, &session);
    report("Nawiązywanie połączenia RTSP z " + parsed.host + "...", 10);
    if (!session.open(urlWithCredentials(plain, useUser, usePassword), int(options.connectTimeoutMs))) fail(session);
    report("Odbieranie obrazu (" + session.codecName() + ")...", 50);
    TRtspSession::Picture picture;
    if (!session.read(&picture, int(options.readTimeoutMs))) fail(session);
    report("Kamera przesyła obraz " + std::to_string(picture.bitmap.width) + "x" +
               std::to_string(picture.bitmap.height) + ".",
           90);
    width = picture.bitmap.width;
    height = picture.bitmap.height;
    kind = kStreamRtsp;
    url = cut255(plain);
    user = cut255(useUser);
    password = cut255(usePassword);
}
