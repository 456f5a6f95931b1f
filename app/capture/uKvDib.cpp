#include "uKvDib.h"

#include <cstring>

#include "platform/media/MediaTypes.h"

QByteArray dibToBitmapFile(const uint8_t* dib, size_t size) {
    if (!dib || size < sizeof(BITMAPINFOHEADER)) return {};
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    uint32_t colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= 8) colours = 1u << header.biBitCount;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = 14 + header.biSize + header.biSizeImage + 4 * header.biClrUsed;
    file.bfOffBits = 14 + header.biSize + 4 * colours;
    QByteArray out(reinterpret_cast<const char*>(&file), sizeof file);
    out.append(reinterpret_cast<const char*>(dib), static_cast<qsizetype>(size));
    return out;
}

QImage dibTo24BitImage(const uint8_t* dib, size_t size) {
    QImage image;
    if (!image.loadFromData(dibToBitmapFile(dib, size), "BMP")) return {};
    return image.convertToFormat(QImage::Format_RGB888);
}
