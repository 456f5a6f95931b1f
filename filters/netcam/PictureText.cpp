#include "PictureText.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstring>
#include <thread>

#include "JpegPicture.h"

namespace {

bool canDrawText() { return QGuiApplication::instance() != nullptr; }

// Qt keeps font engines, each with a mapping of its font file, per thread for the thread's whole
// life. These pictures are made rarely (when a camera starts and while it is lost) by threads
// that live as long as the camera, so their text is measured and drawn on a thread of its own
// that ends with the drawing, and its fonts go with it.
template <class F>
void onTextThread(F&& draw) {
    std::thread(std::forward<F>(draw)).join();
}

// Height of a line of the user-interface font (on the text thread).
int lineHeight() { return QFontMetrics(QGuiApplication::font()).height(); }

void fillRows(TBitmap24& bitmap, int top, int bottom, unsigned rgb) {
    top = std::max(top, 0);
    bottom = std::min(bottom, int(bitmap.height));
    const uint8_t bgr[3] = {uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF)};
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = bitmap.at(0, y);
        for (int x = 0; x < bitmap.width; ++x, p += 3) std::memcpy(p, bgr, 3);
    }
}

// Writes `text` with its top-left corner at (x, y) of the picture (y counted from the top).
void drawText(TBitmap24& bitmap, int x, int y, const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    const int top = std::max(y, 0);
    const int bottom = std::min(y + metrics.height(), int(bitmap.height));
    if (bottom <= top || bitmap.width <= 0) return;
    // The band is drawn top-down in a QImage and copied back into the bottom-up rows.
    QImage band(bitmap.width, bottom - top, QImage::Format_BGR888);
    const size_t rowBytes = size_t(bitmap.width) * 3;
    for (int row = top; row < bottom; ++row) std::memcpy(band.scanLine(row - top), bitmap.at(0, row), rowBytes);
    {
        QPainter painter(&band);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(kPictureTextRgb));
        painter.drawText(QPoint(x, y - top + metrics.ascent()), text);
    }
    for (int row = top; row < bottom; ++row) std::memcpy(bitmap.at(0, row), band.constScanLine(row - top), rowBytes);
}

void writeCentred(TBitmap24& bitmap, const std::string& text) {
    if (!canDrawText()) return;
    const QFont font = QGuiApplication::font();
    const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const int textWidth = QFontMetrics(font).horizontalAdvance(qtext);
    drawText(bitmap, bitmap.width / 2 - textWidth / 2, bitmap.height / 2, qtext, font);
}

}  // namespace

int pictureTextHeight() {
    if (!canDrawText()) return 0;
    int height = 0;
    onTextThread([&] { height = lineHeight(); });
    return height;
}

bool paintPlaceholder(TBitmap24& bitmap, int width, int height, const std::string& text) {
    if (width <= 0 || height <= 0 || width > kJpegMaxSide || height > kJpegMaxSide) return false;
    bitmap.resize(width, height);
    fillRows(bitmap, 0, height, kPictureFillRgb);
    if (canDrawText()) onTextThread([&] { writeCentred(bitmap, text); });
    return true;
}

void paintStatusBand(TBitmap24& bitmap, const std::string& text) {
    if (bitmap.empty()) return;
    const int middle = bitmap.height / 2;
    if (!canDrawText()) {
        fillRows(bitmap, middle - 1, middle + 1, kPictureFillRgb);
        return;
    }
    onTextThread([&] {
        fillRows(bitmap, middle - 1, middle + lineHeight() + 1, kPictureFillRgb);
        writeCentred(bitmap, text);
    });
}
