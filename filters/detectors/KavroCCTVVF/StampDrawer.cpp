#include "StampDrawer.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLine>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "platform/media/I420Frame.h"

namespace {

bool haveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

QImage::Format stampImageFormat(uint16_t bitCount, const GUID& subtype) {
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

QFont stampFont(const TStampSettings& s) {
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

QColor stampColor(uint32_t colorRef, QImage::Format format) {
    const QColor color(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
    if (format != QImage::Format_Grayscale8) return color;
    // Qt's text path and fill path turn colours into grey differently; a grey colour comes out
    // the same on both.
    const int grey = qGray(color.rgb());
    return QColor(grey, grey, grey);
}

HRESULT TStampDrawer::Configure(const BITMAPINFOHEADER& header, const GUID& subtype, const TStampSettings& settings) {
    Clear();
    if (isI420Frame(subtype, header)) {
        // Drawn as on the 24-bit frame of the same picture.
        const HRESULT hr = Configure(rgb24HeaderOf(header), MEDIASUBTYPE_RGB24, settings);
        i420_ = SUCCEEDED(hr);
        return hr;
    }
    const uint32_t rowBytes = dibRowBytes(header.biWidth, header.biBitCount);
    const int32_t height = header.biHeight;
    if (rowBytes == 0 || height <= 0) return E_FAIL;
    const uint32_t imageSize = header.biSizeImage ? header.biSizeImage : dibImageSize(header);
    if (imageSize == 0) return E_FAIL;
    rowBytes_ = rowBytes;
    width_ = header.biWidth;
    height_ = height;
    format_ = stampImageFormat(header.biBitCount, subtype);
    settings_ = settings;
    textColor_ = stampColor(settings.TextColor, format_);
    backColor_ = stampColor(settings.BackColor, format_);
    opaque_ = settings.BackColor != kTransparentBack;
    return S_OK;
}

void TStampDrawer::Clear() {
    i420_ = false;
    band_ = {};
    format_ = QImage::Format_Invalid;
    width_ = height_ = 0;
    rowBytes_ = 0;
    font_.reset();
    settings_.reset();
    text_.reset();
    layout_.reset();
}

void TStampDrawer::Prepare(const std::string& text) {
    if (text_ && *text_ == text) return;
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QFontMetrics metrics(*font_);
    cellWidth_ = metrics.horizontalAdvance(s);
    cellHeight_ = metrics.height();
    ascent_ = metrics.ascent();
    // The painter resolves its font against the picture it paints on; the layout does the same
    // against a picture of the frames' format, so that both pick the same glyphs.
    const QImage device(1, 1, format_);
    layout_ = std::make_unique<QTextLayout>(s, *font_, &device);
    layout_->setCacheEnabled(true);  // keep the shaped glyphs after endLayout
    layout_->beginLayout();
    QTextLine line = layout_->createLine();
    if (line.isValid()) line.setNumColumns(int(s.size()));  // one line holding all of it
    layout_->endLayout();
    lineAscent_ = line.isValid() ? line.ascent() : 0;
    // Each shaped glyph's own bounds at its place (stacked accents and marks included), and the
    // metrics' view of the text, placed as Paint places them.
    QRectF ink = metrics.boundingRect(s).translated(0, ascent_);
    for (const QGlyphRun& run : layout_->glyphRuns()) ink |= run.boundingRect().translated(0, ascent_ - lineAscent_);
    glyphs_ = ink.toAlignedRect();
    text_ = text;
}

bool TStampDrawer::HaveFont() {
    // The font is made by the thread that draws: Qt keeps font engines (and a mapping of the
    // font file) per thread, and the one that configures does not draw.
    if (!font_ && settings_ && haveGuiApplication()) font_ = stampFont(*settings_);
    return font_.has_value();
}

bool TStampDrawer::Draw(BYTE* data, size_t size, int x, int y, const std::string& text) {
    if (!data || !IsConfigured() || format_ == QImage::Format_Invalid || !HaveFont()) return false;
    if (i420_) return DrawI420(data, size, x, y, text);
    // Only the rows that are there: memory row 0 is the bottom row of the picture.
    const int rows = int(std::min<size_t>(size_t(height_), size / rowBytes_));
    return Paint(data, rows, height_, x, y, text);
}

QRect TStampDrawer::Extent(int x, int y, const std::string& text) {
    if (!IsConfigured() || format_ == QImage::Format_Invalid || !HaveFont()) return {};
    Prepare(text);
    const QRect area = QRect(x, y, cellWidth_, cellHeight_) | glyphs_.translated(x, y);
    return area.adjusted(-kMargin, -kMargin, kMargin, kMargin) & QRect(0, 0, width_, height_);
}

bool TStampDrawer::DrawI420(BYTE* data, size_t size, int x, int y, const std::string& text) {
    if (size < i420FrameBytes(width_, height_)) return false;
    const QRect area = Extent(x, y, text);
    if (area.isEmpty()) return true;  // wholly off the picture: nothing to draw
    // Whole chroma rows: from an even row to the end of an odd one (the height is even).
    const int first = area.top() & ~1;
    const int rows = ((area.bottom() + 2) & ~1) - first;
    const size_t bandBytes = rowBytes_ * size_t(rows);
    if (band_.size() < bandBytes) band_.resize(bandBytes);
    if (!i420RowsToRgb24(data, width_, height_, first, rows, band_.data())) return false;
    const bool drawn = Paint(band_.data(), rows, first + rows, x, y, text);
    return rgb24RowsToI420(band_.data(), width_, height_, first, rows, data) && drawn;
}

bool TStampDrawer::Paint(BYTE* data, int rows, int bottom, int x, int y, const std::string& text) {
    if (rows <= 0) return false;
    QImage image(data, width_, rows, qsizetype(rowBytes_), format_);
    QPainter painter(&image);
    if (!painter.isActive()) return false;
    Prepare(text);
    // Flip, so that (x, y) counts from the top of the whole picture.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, bottom));
    painter.setFont(*font_);
    if (opaque_) painter.fillRect(QRect(x, y, cellWidth_, cellHeight_), backColor_);
    painter.setPen(textColor_);
    // The line's baseline on the font's ascent below the cell's top, as drawText puts it.
    layout_->draw(&painter, QPointF(x, y + ascent_ - lineAscent_));
    return true;
}
