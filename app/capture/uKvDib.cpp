#include "uKvDib.h"

#include <cstring>

#include "platform/media/MediaTypes.h"

QByteArray dibToBitmapFile(const uint8_t* dib, size_t size) {
    if (!dib || size < sizeof(BITMAPINFOHEADER)) return {};
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    uint32_t colours = header.biClrUsed;
    if (colours == 0 && header.biBitCount <= 8) colours = 1u << header.biBitCount;
    // A plain BITMAPINFOHEADER with BI_BITFIELDS is followed by its three colour masks (the
    // renderer hands RGB565 that way); larger headers carry the masks inside.
    const uint32_t masks = header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = 14 + header.biSize + masks + header.biSizeImage + 4 * header.biClrUsed;
    file.bfOffBits = 14 + header.biSize + masks + 4 * colours;
    QByteArray out(reinterpret_cast<const char*>(&file), sizeof file);
    out.append(reinterpret_cast<const char*>(dib), static_cast<qsizetype>(size));
    return out;
}

QImage dibTo24BitImage(const uint8_t* dib, size_t size) {
    QImage image;
    if (!image.loadFromData(dibToBitmapFile(dib, size), "BMP")) return {};
    return image.convertToFormat(QImage::Format_RGB888);
}
