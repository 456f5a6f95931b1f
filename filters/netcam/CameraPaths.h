// The built-in table of picture paths that detection walks, in order: kind byte and path
// template. "[USERNAME]" and "[PASSWORD]" are filled in before a request; "[CHANNEL]" is sent
// as written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr uint8_t kStreamUnknown = 0;  // not known yet: detect
inline constexpr uint8_t kStreamJpeg = 1;     // every GET answers one picture
inline constexpr uint8_t kStreamMjpeg = 2;    // one GET answers an endless multipart stream
inline constexpr uint8_t kStreamRtsp = 3;     // an RTSP camera (RtspSession.h): a stream, never detected
// Kinds read by the downloader's stream thread (GetPicture only copies the last picture).
inline bool isStreamKind(uint8_t kind) { return kind == kStreamMjpeg || kind == kStreamRtsp; }

struct CameraPath {
    uint8_t kind;
    const char* path;
};

inline constexpr size_t kCameraPathCount = 109;
extern const std::array<CameraPath, kCameraPathCount> kCameraPaths;

// Replaces the first "[USERNAME]" and the first "[PASSWORD]".
std::string substitutePlaceholders(std::string path, const std::string& user, const std::string& password);
