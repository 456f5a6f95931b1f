// Text on the filter's pictures, drawn with Qt's text renderer in the user-interface font:
// the "connecting" placeholder and the status band written across a picture when fetching fails.
//
// Any thread. Text needs a QGuiApplication in the process (the program has one); without one the
// pictures get their colours but no text. The text is measured and drawn on a short-lived thread
// of its own (the caller waits for it), so the font engines Qt makes for it do not stay with the
// camera's long-lived threads.
#pragma once

#include <string>

#include "Bitmap24.h"

// Colours of the placeholder and the band (red, green, blue).
inline constexpr unsigned kPictureFillRgb = 0x0000FF;  // blue
inline constexpr unsigned kPictureTextRgb = 0xFFFFFF;  // white

// Makes `bitmap` width x height, blue, with `text` in white: left edge at width/2 - text width/2,
// top at height/2. False when the size is not usable.
bool paintPlaceholder(TBitmap24& bitmap, int width, int height, const std::string& text);

// A blue band across the middle (rows height/2 - 1 to height/2 + text height, full width) with
// `text` in white placed as on the placeholder.
void paintStatusBand(TBitmap24& bitmap, const std::string& text);

// Height of a line of the user-interface font in pixels (0 without a QGuiApplication).
int pictureTextHeight();
