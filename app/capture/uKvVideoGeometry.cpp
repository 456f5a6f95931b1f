/*
 * Works out where a picture sits in an area and which part of it the digital zoom shows. Both
 * functions change a copy of the rectangle they get and keep no state, so the caller stores the
 * result.
 */
#include "uKvVideoGeometry.h"

#include <cmath>

namespace {

// std::nearbyint rounds with the current mode, which is to nearest with halves to even.
long roundEven(double value) { return static_cast<long>(std::nearbyint(value)); }

}  // namespace

TKvRect letterbox(const TKvRect& area, double aspect) {
    TKvRect result = area;
    if (area.Height <= 0 || aspect <= 0) return result;
    // An area wider than the aspect keeps its height: 1000x500 at 4:3 gives width 667 and a left
    // offset of 166, since 166.5 rounds to even.
    if (static_cast<double>(area.Width) / area.Height > aspect) {
        result.Width = roundEven(area.Height * aspect);
        result.Left = area.Left + roundEven((area.Width - result.Width) / 2.0);
    } else {
        result.Height = roundEven(area.Width / aspect);
        result.Top = area.Top + roundEven((area.Height - result.Height) / 2.0);
    }
    return result;
}

std::optional<TKvRect> digitalZoomStep(int key, long videoWidth, long videoHeight, const TKvRect& source) {
    if (videoWidth <= 0 || videoHeight <= 0) return std::nullopt;
    TKvRect r = source;
    const double aspect = static_cast<double>(videoWidth) / videoHeight;
    // The vertical step follows the picture's shape: at 640x480 d is 6, so zooming in from the
    // full picture gives 8, 6, 624, 468.
    const long d = roundEven(8 / aspect);
    switch (key) {
    case VK_CLEAR:
    case VK_HOME: r = {0, 0, videoWidth, videoHeight}; break;
    case VK_LEFT:
    case VK_NUMPAD4: r.Left -= 8; break;
    case VK_RIGHT:
    case VK_NUMPAD6: r.Left += 8; break;
    case VK_UP:
    case VK_NUMPAD8: r.Top -= 8; break;
    case VK_DOWN:
    case VK_NUMPAD2: r.Top += 8; break;
    case VK_ADD:
        r.Left += 8, r.Top += d, r.Width -= 16, r.Height -= 2 * d;
        break;
    case VK_SUBTRACT:
        r.Left -= 8, r.Top -= d, r.Width += 16, r.Height += 2 * d;
        break;
    default: return std::nullopt;
    }
    // A step that breaks a limit is refused, not clamped. At 640x480 zooming in centred ends at
    // Left 208 and Width 224, as the next step would give 216 and 208.
    if (r.Left < r.Width && r.Top < r.Height && r.Left >= 0 && r.Top >= 0 && r.Left + r.Width <= videoWidth &&
        r.Top + r.Height <= videoHeight)
        return r;
    return std::nullopt;
}
