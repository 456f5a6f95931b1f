/*
 * Works out the preview's pixel geometry: the 4:3 box in its area, the grid cells inside that box,
 * and the way back from a mouse position to video pixels. The functions share no state and depend
 * on their arguments alone.
 */
#include "uPreviewLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves to even (the default rounding mode of the floating-point unit).
int roundHalfEven(double v) { return int(std::nearbyint(v)); }

}  // namespace

QRect previewBoxRect(QSize area) {
    const int w = area.width();
    const int h = area.height();
    int left, top, width, height;
    // An area without width counts as taller than 4:3.
    if (w <= 0 || double(h) / double(w) > 0.75) {
        // A 200 x 300 area gives width 198, height 148.5 rounded to 148, and top (300 - 148) / 2 =
        // 76.
        width = w - 2;
        height = roundHalfEven(width * 0.75);
        left = 2;
        top = (h - height) / 2;
    } else {
        height = h - 2;
        width = roundHalfEven(height / 0.75);
        top = 2;
        left = (w - width) / 2;
    }
    return QRect(left, top, std::max(width, 0), std::max(height, 0));
}

std::vector<TViewCell> cameraViewCells(int first, int last, int n, QSize box) {
    std::vector<TViewCell> cells;
    if (n <= 0) return cells;
    // The remainder of the division stays unused at the right and bottom edges: 397 / 3 gives
    // cells 132 wide and one free column.
    const int cw = box.width() / n;
    const int ch = box.height() / n;
    int panel = first;
    for (int row = 1; row <= n; ++row)
        for (int col = 1; col <= n; ++col, ++panel)
            if (panel >= first && panel <= last)
                cells.push_back({panel, QRect((col - 1) * cw, (row - 1) * ch, cw, ch)});
    return cells;
}

QPoint timeStampPosition(QPoint mouse, QSize panelSize, QSize displayed, QSize videoSize) {
    if (displayed.width() <= 0 || displayed.height() <= 0) return {1, 1};
    const double x =
        double(videoSize.width()) / displayed.width() * (mouse.x() - (panelSize.width() - displayed.width()) / 2);
    // The bar is subtracted before scaling: 540 lines shown in a 600-high panel leave a bar of 30,
    // so mouse y 130 in a 1080-line video gives 2 * 100 = 200.
    const double y =
        double(videoSize.height()) / displayed.height() * (mouse.y() - (panelSize.height() - displayed.height()) / 2);
    return {std::max(int(std::trunc(x)), 1), std::max(int(std::trunc(y)), 1)};
}
