// Geometry of the preview area, kept free of widgets so that the numbers can be checked on their
// own: the 4:3 preview box inside the preview area, and the cells of a camera view inside the box.
// Rounding is to the nearest integer with halves to the even neighbour; "div" truncates toward zero.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

// The preview box for a preview area of the given client size: as wide (or as high) as the area
// allows less a 2-pixel margin, 4:3, centred on the other axis.
QRect previewBoxRect(QSize area);

// One panel's place in a view.
struct TViewCell {
    int panel = 0;  // slot number 1..9
    QRect rect;     // inside the preview box
};

// The cells of the view that shows panels first..last in an n x n grid of a box of size `box`:
// panels from `first` on, row by row and in each row column by column, as long as they are in
// first..last. n <= 0 gives no cells (the panels keep where they were).
std::vector<TViewCell> cameraViewCells(int first, int last, int n, QSize box);

// The time-stamp position in video pixels for a mouse position over a panel: the video
// (videoSize) is shown letterboxed as displayed (w x h) centred in the panel (panelSize).
// Both coordinates are at least 1. A displayed size of 0 gives (1, 1).
QPoint timeStampPosition(QPoint mouse, QSize panelSize, QSize displayed, QSize videoSize);
