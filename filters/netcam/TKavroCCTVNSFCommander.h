// TKavroCCTVNSFCommander: pan, tilt and zoom of a network camera by single-step HTTP commands.
// Which of three command families the camera speaks is found by probing on first use.
//
// Threads: PtzMove and Configure come from the program's threads (user interface, stream
// configuration); lock_ serialises them. The commander has its own connection.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "HttpClient.h"
#include "platform/com/HResult.h"

// Paths of one command family: probe, pan up, pan down, tilt up, tilt down, zoom up, zoom down
// ("up" = the new value is greater than the axis's last one).
struct PtzCmdUrl {
    const char* probe;
    const char* panUp;
    const char* panDown;
    const char* tiltUp;
    const char* tiltDown;
    const char* zoomUp;
    const char* zoomDown;
};
extern const std::array<PtzCmdUrl, 4> kPtzCommands;  // 0 = no family

class TKavroCCTVNSFCommander {
public:
    using StatusCallback = THttpClient::StatusCallback;

    explicit TKavroCCTVNSFCommander(StatusCallback status);

    // Takes the camera; keeps the family and the last values. Always succeeds.
    void Configure(const std::string& url, const std::string& user, const std::string& password);
    // S_OK when the last response had status 200, E_FAIL otherwise or when no family answers,
    // E_HANDLE when a request failed.
    HRESULT PtzMove(int32_t pan, int32_t tilt, int32_t zoom);

    uint8_t family() const;
    void setReadTimeoutMs(long ms);

private:
    void probe();                 // lock_ held
    void send(const char* path);  // lock_ held

    mutable std::mutex lock_;
    THttpClient http_;      // guarded by lock_
    std::string origin_;    // guarded by lock_: scheme://host:port of the camera
    uint8_t family_ = 0;    // guarded by lock_
    int32_t lastPan_ = 0;   // guarded by lock_
    int32_t lastTilt_ = 0;  // guarded by lock_
    int32_t lastZoom_ = 0;  // guarded by lock_
};
