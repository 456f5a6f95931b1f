#include "TKavroCCTVNSFCommander.h"

#include "CameraUrl.h"

const std::array<PtzCmdUrl, 4> kPtzCommands = {{
    {"", "", "", "", "", "", ""},
    {"/decoder_control.cgi", "/decoder_control.cgi?command=4&onestep=1", "/decoder_control.cgi?command=6&onestep=1",
     "/decoder_control.cgi?command=0&onestep=1", "/decoder_control.cgi?command=2&onestep=1",
     "/decoder_control.cgi?command=16&onestep=1", "/decoder_control.cgi?command=18&onestep=1"},
    {"/axis-cgi/com/ptz.cgi", "/axis-cgi/com/ptz.cgi?move=left", "/axis-cgi/com/ptz.cgi?move=right",
     "/axis-cgi/com/ptz.cgi?move=up", "/axis-cgi/com/ptz.cgi?move=down", "/axis-cgi/com/ptz.cgi?rzoom=1000",
     "/axis-cgi/com/ptz.cgi?rzoom=-1000"},
    {"/Set", "/Set?Func=Pan&Kind=0&DegMode=4", "/Set?Func=Pan&Kind=0&DegMode=6", "/Set?Func=Tilt&Kind=0&DegMode=8",
     "/Set?Func=Tilt&Kind=0&DegMode=2", "/Set?Func=Zoom&Kind=0&ZoomMode=4", "/Set?Func=Zoom&Kind=0&ZoomMode=6"},
}};

namespace {

// A command's answer is not read beyond this; the status is what counts.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

}  // namespace

TKavroCCTVNSFCommander::TKavroCCTVNSFCommander(StatusCallback status) {
    http_.setStatusCallback(std::move(status));
    http_.setReadTimeoutMs(10000);
}

void TKavroCCTVNSFCommander::setReadTimeoutMs(long ms) {
    std::lock_guard guard(lock_);
    http_.setReadTimeoutMs(ms);
}

uint8_t TKavroCCTVNSFCommander::family() const {
    std::lock_guard guard(lock_);
    return family_;
}

void TKavroCCTVNSFCommander::Configure(const std::string& url, const std::string& user, const std::string& password) {
    std::lock_guard guard(lock_);
    http_.disconnect();
    const TCameraUrl parsed = parseCameraUrl(url);
    origin_ = parsed.valid ? parsed.origin() : url;
    http_.setCredentials(user.empty() ? parsed.user : user, password.empty() ? parsed.password : password);
}

void TKavroCCTVNSFCommander::send(const char* path) {
    size_t received = 0;
    http_.get(origin_ + path, [&received](const uint8_t*, size_t size) {
        received += size;
        return received <= kMaxAnswerBytes;
    });
}

void TKavroCCTVNSFCommander::probe() {
    for (uint8_t family : {uint8_t(3), uint8_t(2), uint8_t(1)}) {
        try {
            send(kPtzCommands[family].probe);
            if (http_.lastResponse().status == 200) {
                family_ = family;
                return;
            }
        } catch (const EHttpError&) {
            // the next family
        }
    }
}

HRESULT TKavroCCTVNSFCommander::PtzMove(int32_t pan, int32_t tilt, int32_t zoom) {
    std::lock_guard guard(lock_);
    if (family_ == 0) probe();
    if (family_ == 0) return E_FAIL;
    const PtzCmdUrl& cmd = kPtzCommands[family_];
    try {
        auto axis = [this](int32_t value, int32_t& last, const char* up, const char* down) {
            if (value == 0) return;
            if (value > last) send(up);
            if (value < last) send(down);
            last = value;
        };
        axis(pan, lastPan_, cmd.panUp, cmd.panDown);
        axis(tilt, lastTilt_, cmd.tiltUp, cmd.tiltDown);
        axis(zoom, lastZoom_, cmd.zoomUp, cmd.zoomDown);
    } catch (const std::exception&) {
        return E_HANDLE;
    }
    return http_.lastResponse().status == 200 ? S_OK : E_FAIL;
}
