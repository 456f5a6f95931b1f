// Automatic detection of a network camera's picture stream: the user's own path first (when
// the URL has one), then the built-in table of well-known paths, until one answers with a
// picture. An rtsp:// URL is checked by its RTSP session instead (DetectRtspCamera.h). Failures raise the EIPCam
// classes (EIPCam.h); transport and decoding errors other than HTTP answers end the walk with their own exception
// (EHttpSocket, EJpegError).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class THttpClient;
class TRtspSession;

// Text and percentage (0..100, unrounded) of the walk.
using DetectProgress = std::function<void(const std::string& text, double percent)>;

// Lets another thread end a running detection at once (the request in progress fails).
class TDetectCancel {
public:
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Used by DetectCamera for the client it is working with.
    void attach(THttpClient* client);
    void attach(TRtspSession* session);
    void detach();

private:
    std::mutex lock_;
    THttpClient* client_ = nullptr;    // guarded by lock_
    TRtspSession* session_ = nullptr;  // guarded by lock_
    std::atomic<bool> cancelled_{false};
};

// Attaches the client or session a detection works with to its cancel (optional) for the life
// of the scope.
template <class Connection>
class TDetectCancelScope {
public:
    TDetectCancelScope(TDetectCancel* cancel, Connection* connection) : cancel_(cancel) {
        if (cancel_) cancel_->attach(connection);
    }
    ~TDetectCancelScope() {
        if (cancel_) cancel_->detach();
    }
    TDetectCancelScope(const TDetectCancelScope&) = delete;
    TDetectCancelScope& operator=(const TDetectCancelScope&) = delete;

private:
    TDetectCancel* cancel_;
};

struct DetectOptions {
    long connectTimeoutMs = 12000;
    long readTimeoutMs = 12000;
    TDetectCancel* cancel = nullptr;  // optional
};

// url, user, password: in and out (on success the URL actually used, without credentials,
// and the credentials used), each at most 255 bytes. kind: in = the kind filter (0 any,
// 1 snapshots only, 2 motion-JPEG only), out = the kind found.
void DetectCamera(std::string& url, std::string& user, std::string& password, int32_t& width, int32_t& height,
                  uint8_t& kind, const DetectProgress& progress, const DetectOptions& options = {});
