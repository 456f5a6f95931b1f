// Geometry of the video window and of the digital zoom, kept free of any graph so that the
// numbers can be checked on their own. Rounding is to the nearest integer, halves to even.
#pragma once

#include <optional>

struct TKvRect {
    long Left = 0, Top = 0, Width = 0, Height = 0;
    friend bool operator==(const TKvRect&, const TKvRect&) = default;
};

// The largest rectangle of aspect `aspect` (width / height) centred in `area` (left, top, width,
// height). An area of height 0 or less is returned unchanged.
TKvRect letterbox(const TKvRect& area, double aspect);

// Virtual-key codes the zoom and camera keys use.
enum : int {
    VK_CLEAR = 12,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_NUMPAD2 = 98,
    VK_NUMPAD4 = 100,
    VK_NUMPAD6 = 102,
    VK_NUMPAD8 = 104,
    VK_ADD = 107,
    VK_SUBTRACT = 109,
};

// The source rectangle after one zoom key on a videoWidth x videoHeight picture whose current
// source rectangle is `source`; nullopt when the key is not a zoom key or the step would leave
// the picture (or zoom in beyond the last step).
std::optional<TKvRect> digitalZoomStep(int key, long videoWidth, long videoHeight, const TKvRect& source);
