/*
 * Steps each colour byte down to a floor: with step 15 and floor 0, 20 becomes 5, then 0.
 */
#include "uFadeColor.h"

void FadeColor(COLORREF& colour, int step, int floor) {
    COLORREF faded = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int byte = int((colour >> shift) & 0xFF);
        // A byte already below the floor is lifted to it.
        const int next = floor + step < byte ? byte - step : floor;
        faded |= COLORREF(next & 0xFF) << shift;
    }
    colour = faded;
}
