// A video-only ASF file written with the writer's own WMV encoder and file sink, from pictures a
// caller paints frame by frame (the stock "no recording" clip, test recordings).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "WMInterfaces.h"

struct VideoClipFormat {
    int width = 320, height = 240;
    int framesPerSecond = 5;
    int frames = 5;
    long bitrate = 64000;
    int keyFrameSpacingSeconds = 10;
    std::string title;  // "Title" attribute; empty: none
};

// Paints frame `index` as YUYV (top row first, width * 2 bytes a row) into `yuyv` of `size` bytes.
using VideoClipPainter = std::function<void(int index, BYTE* yuyv, size_t size)>;

// Writes the clip to `path`, replacing a file of that name. Frame i has the time i / fps. Errors
// as IWMWriterFileSink::Open, or E_INVALIDARG for a format without frames or size.
HRESULT writeVideoClip(const std::string& path, const VideoClipFormat& format, const VideoClipPainter& paint);
