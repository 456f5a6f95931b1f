// I420 frames: the layout (Y plane, then U and V at half width and half height, top-down rows,
// nothing between) and its conversions to and from bottom-up 24-bit RGB bitmaps (BT.601, limited
// range, by libyuv), for the filters that turn frames into RGB or back (the video detector's
// motion level, stamp and snapshot, the renderer's current image, the network camera's pictures).
#pragma once

#include <cstddef>

#include "platform/media/MediaTypes.h"

// True for an I420 type header: MEDIASUBTYPE_I420, 12 bits, the I420 FOURCC, even width and
// height, and at least a whole frame's image size. The height's sign does not matter (the rows
// are top-down either way).
bool isI420Frame(const GUID& subtype, const BITMAPINFOHEADER& header);
// Bytes of a w x h I420 frame: w*h*3/2.
size_t i420FrameBytes(int width, int height);
// The bottom-up 24-bit BI_RGB bitmap header of the picture of an I420 header.
BITMAPINFOHEADER rgb24HeaderOf(const BITMAPINFOHEADER& i420);

// Rows [first, first + rows) of the w x h I420 frame (first and rows even) into `dib`, a bottom-up
// 24-bit bitmap of those rows alone, dibRowBytes(width, 24) bytes a row (padding left as it is).
// False for rows outside the picture.
bool i420RowsToRgb24(const BYTE* frame, int width, int height, int first, int rows, BYTE* dib);
// The reverse: the bottom-up 24-bit rows at `dib` into rows [first, first + rows) of the frame;
// the frame's other rows are not touched.
bool rgb24RowsToI420(const BYTE* dib, int width, int height, int first, int rows, BYTE* frame);
