// Peers and pictures for the network camera tests: the suite's camera server (a Python HTTP
// server on 127.0.0.1), ffmpeg as a motion-JPEG camera, and JPEG pictures made on the spot.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filters/netcam/Bitmap24.h"

// A JPEG of the given size in one colour (quality 90).
std::vector<uint8_t> makeJpeg(int width, int height, uint8_t red, uint8_t green, uint8_t blue);
// A JPEG of smooth colour gradients with the given TurboJPEG subsampling (TJSAMP_..., quality 95).
std::vector<uint8_t> makeGradientJpeg(int width, int height, int subsampling);
// The 24-bit picture of an I420 one (libyuv, as the station's renderers convert it).
TBitmap24 i420AsRgb(const TBitmap24& yuv);
// Largest and mean difference of two 24-bit pictures of one size, over every byte.
struct TPictureDifference {
    int largest = 0;
    double mean = 0;
};
TPictureDifference compareRgb(const TBitmap24& a, const TBitmap24& b);
// Writes bytes to a file; returns the path.
std::string writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A TCP port that was free a moment ago.
int freePort();
// The colour (red, green, blue) of a picture's pixel counted from the top-left corner.
uint32_t rgbAt(const TBitmap24& bitmap, int x, int y);

// The camera server of the suite, started with a JSON route table (see camera_server.py) and
// stopped when the object goes.
class CameraServer {
public:
    // With `certificate` and `key` (PEM files) the camera speaks HTTPS.
    explicit CameraServer(const std::string& routesJson, const std::string& folder, int port = 0,
                          const std::string& certificate = {}, const std::string& key = {});
    ~CameraServer();
    CameraServer(const CameraServer&) = delete;
    CameraServer& operator=(const CameraServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& pathAndQuery = "/") const;
    // Requests so far ("path?query"), control requests excluded.
    std::vector<std::string> log() const;
    void resetLog() const;
    void stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool https_ = false;
};

// The suite's RTSP camera (rtsp_server.py, GStreamer's RTSP server) started with `options` (e.g.
// {"--codec", "h265"}); stopped when the object goes.
class RtspCamera {
public:
    explicit RtspCamera(const std::vector<std::string>& options = {});
    ~RtspCamera();
    RtspCamera(const RtspCamera&) = delete;
    RtspCamera& operator=(const RtspCamera&) = delete;
    int port() const { return port_; }
    // "rtsp://[userinfo@]127.0.0.1:<port><path>".
    std::string url(const std::string& path = "/stream", const std::string& userinfo = {}) const;
    void stop();

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// `ffmpeg -f mpjpeg -listen 1` serving a 640x480 test picture stream at /camera.mjpg, restarted
// after each client (ffmpeg serves one client per run).
class FfmpegCamera {
public:
    FfmpegCamera();
    ~FfmpegCamera();
    std::string url() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Body of a GET (status ignored), through libcurl.
std::string httpGetText(const std::string& url);
