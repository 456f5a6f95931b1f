// Packed DIBs (BITMAPINFOHEADER, optional colour table, pixels) as the renderer and the video
// detector hand out their pictures, turned into bitmap files and images.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>

// The DIB behind a 14-byte bitmap file header: type "BM", file size = 14 + header size + image
// size + 4 x colours used, pixel offset = 14 + header size + 4 x N where N is the colours used, or
// when that is 0: 0 above 8 bits per pixel, else 2 to the power of the bit count. A 40-byte header
// with BI_BITFIELDS adds its 12 bytes of colour masks to both.
QByteArray dibToBitmapFile(const uint8_t* dib, size_t size);

// The DIB as a 24-bit image; a null image when it cannot be read.
QImage dibTo24BitImage(const uint8_t* dib, size_t size);
