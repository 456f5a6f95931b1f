#include "KeptPicture.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The QImage format that reads BI_RGB bitmap memory as it is laid out.
QImage::Format imageFormat(uint16_t bitCount, const GUID& subtype) {
    switch (bitCount) {
        case 8:
            return QImage::Format_Grayscale8;
        case 16:
            return subtype == MEDIASUBTYPE_RGB565 ? QImage::Format_RGB16 : QImage::Format_RGB555;
        case 24:
            return QImage::Format_BGR888;  // bytes B, G, R
        case 32:
            return QImage::Format_RGB32;  // 0xffRRGGBB words: bytes B, G, R, x
        default:
            return QImage::Format_Invalid;
    }
}

// A font whose cell (ascent + descent) is `cellHeight` pixels, as the platform's font mapper
// picks it for a positive height; a negative height asks for the character height instead.
QFont makeFont(const TStampSettings& s) {
    QFont font;
    if (!s.FontName.empty()) font.setFamily(QString::fromUtf8(s.FontName.data(), qsizetype(s.FontName.size())));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setFixedPitch(false);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (s.FontSize > 0) {
        font.setPixelSize(s.FontSize);
        const int cell = QFontMetrics(font).height();
        if (cell > 0 && cell != s.FontSize)
            font.setPixelSize(std::max(1, int(std::lround(double(s.FontSize) * s.FontSize / cell))));
    } else if (s.FontSize < 0) {
        font.setPixelSize(-s.FontSize);
    }
    return font;
}

bool haveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

QColor colorFromColorRef(uint32_t colorRef) {
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

HRESULT TKeptPicture::Create(const BITMAPINFOHEADER& header, const GUID& subtype, const TStampSettings& settings) {
    Free();
    const uint32_t rowBytes = dibRowBytes(header.biWidth, header.biBitCount);
    const int32_t height = header.biHeight;
    if (rowBytes == 0 || height <= 0) return E_FAIL;
    const uint32_t imageSize = header.biSizeImage ? header.biSizeImage : dibImageSize(header);
    if (imageSize == 0) return E_FAIL;
    try {
        bits_.assign(std::max<size_t>(imageSize, size_t(rowBytes) * size_t(height)), 0);
    } catch (const std::bad_alloc&) {
        Free();
        return E_FAIL;
    }
    imageSize_ = imageSize;
    rowBytes_ = rowBytes;
    stampFirstByte_ = stampEndByte_ = 0;
    const QImage::Format format = imageFormat(header.biBitCount, subtype);
    if (format != QImage::Format_Invalid)
        image_ = std::make_unique<QImage>(bits_.data(), header.biWidth, height, qsizetype(rowBytes), format);
    if (haveGuiApplication()) font_ = makeFont(settings);
    textColor_ = colorFromColorRef(settings.TextColor);
    backColor_ = colorFromColorRef(settings.BackColor);
    if (format == QImage::Format_Grayscale8) {
        // Qt's text path and fill path turn colours into grey differently; a grey colour comes
        // out the same on both.
        textColor_ = QColor(qGray(textColor_.rgb()), qGray(textColor_.rgb()), qGray(textColor_.rgb()));
        backColor_ = QColor(qGray(backColor_.rgb()), qGray(backColor_.rgb()), qGray(backColor_.rgb()));
    }
    opaque_ = settings.BackColor != kTransparentBack;
    return S_OK;
}

void TKeptPicture::Free() {
    image_.reset();
    font_.reset();
    std::vector<BYTE>().swap(bits_);
    imageSize_ = 0;
    stampFirstByte_ = stampEndByte_ = 0;
}

void TKeptPicture::CopyFrom(const BYTE* data, size_t size) {
    if (data && IsCreated()) std::memcpy(bits_.data(), data, std::min<size_t>(size, imageSize_));
}

bool TKeptPicture::DrawText(int x, int y, const std::string& text) {
    if (!image_ || image_->isNull() || !font_) return false;
    QPainter painter(image_.get());
    if (!painter.isActive()) return false;
    // Memory row 0 is the bottom row of the picture: flip, so that (x, y) counts from the top.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, image_->height()));
    painter.setFont(*font_);
    const QFontMetrics metrics(*font_);
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QRect cell(x, y, metrics.horizontalAdvance(s), metrics.height());
    if (opaque_) painter.fillRect(cell, backColor_);
    painter.setPen(textColor_);
    painter.drawText(QPoint(x, y + metrics.ascent()), s);
    // The rows drawn on: the cell and the glyphs' own bounds, with a margin for anti-aliasing,
    // clipped to the picture and turned into memory rows (bottom-up).
    const int margin = std::max(2, metrics.height() / 4);
    const QRect drawn = cell.united(metrics.boundingRect(s).translated(x, y + metrics.ascent()))
                            .adjusted(0, -margin, 0, margin)
                            .intersected(QRect(0, 0, image_->width(), image_->height()));
    if (drawn.isEmpty()) {
        stampFirstByte_ = stampEndByte_ = 0;
    } else {
        const int h = image_->height();
        stampFirstByte_ = size_t(h - 1 - drawn.bottom()) * rowBytes_;
        stampEndByte_ = std::min(size_t(h - drawn.top()) * rowBytes_, size_t(imageSize_));
    }
    return true;
}

void TKeptPicture::CopyStampTo(BYTE* data, size_t size) const {
    const size_t end = std::min(stampEndByte_, size);
    if (data && IsCreated() && end > stampFirstByte_)
        std::memcpy(data + stampFirstByte_, bits_.data() + stampFirstByte_, end - stampFirstByte_);
}
