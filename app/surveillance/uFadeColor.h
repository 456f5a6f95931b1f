// Fading of a COLORREF (0x00BBGGRR) towards a floor, byte by byte: the alarm frames of the display
// panels and the status-bar message fade this way.
#pragma once

#include <cstdint>

using COLORREF = uint32_t;  // 0x00BBGGRR

// For each of the three low bytes: byte - step when floor + step < byte, else floor. The high byte
// is left as it is.
void FadeColor(COLORREF& colour, int step, int floor);
