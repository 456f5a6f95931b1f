// Helpers of the video renderer tests: two-colour test frames in each RGB layout and in I420, and
// checks of what the window shows.
#pragma once

#include <QColor>
#include <QImage>
#include <functional>
#include <vector>

#include "platform/media/MediaType.h"
#include "platform/media/filters/FrameConverter.h"

namespace rendertest {

// A frame of `mt` whose picture is red in its top half and blue in its bottom half (rows
// ordered as the type says; an I420 frame is the top-down RGB24 one converted by libyuv).
std::vector<uint8_t> twoColourFrame(const CMediaType& mt);
// Same for the colours given (picture top, picture bottom).
std::vector<uint8_t> twoColourFrame(const CMediaType& mt, QColor top, QColor bottom);
// RGB or I420 type of the subtype and size (negative height: top-down RGB).
CMediaType rgbType(const GUID& subtype, int32_t width, int32_t height);
// True when `c` is close to `expected` (16-bit layouts lose the low bits).
bool near(QColor c, QColor expected);
// Runs the GUI thread's events until `done` holds; false after timeoutMs (a safety net only).
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

}  // namespace rendertest
