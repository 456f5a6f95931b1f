// The time stamp of the video motion detector: draws a line of text straight into a frame's own
// memory (bottom-up rows of a BI_RGB bitmap, no colour table) through a QImage over that memory.
// I420 frames get the stamp as a 24-bit frame would: the rows it may change (widened to even
// ones) are turned into 24-bit RGB in a band buffer, stamped there and turned back; the other
// rows are not touched.
//
// Text is drawn by Qt, so the font and its metrics need the process's QGuiApplication: the
// program has one (it is a Qt GUI program). Where none exists nothing is drawn. 8-bit pictures
// carry no colour table here; the stamp is drawn into them as grey levels (index = grey value).
//
// The text changes once a second while frames come many times a second: the cell, the glyphs'
// bounds and the shaped text are kept for the last text drawn and made again only when the text
// or the settings change.
//
// Not thread-safe: the filter's streaming thread owns it (and the connection code while no frame
// flows).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MediaTypes.h"

// The stamp settings of IKavroCCTVVF::SetParams (colours are COLORREF 0x00BBGGRR).
struct TStampSettings {
    int32_t TextX = 0;
    int32_t TextY = 0;
    std::string FontName;  // UTF-8
    int32_t FontSize = 0;  // font cell height in pixels
    uint32_t TextColor = 0;
    uint32_t BackColor = 0;
    std::string Caption;  // UTF-8
};

class TStampDrawer {
public:
    // The background colour that means "draw the text on a transparent background" (silver).
    static constexpr uint32_t kTransparentBack = 0xC0C0C0;

    // Takes the frame layout of `header` (`subtype` tells RGB565 from RGB555, and I420) and the
    // font and colours of `settings`; forgets the text made before. E_FAIL when the header
    // describes no bitmap (no rows, no row bytes, no image size) and no I420 frame; then nothing
    // is drawn.
    HRESULT Configure(const BITMAPINFOHEADER& header, const GUID& subtype, const TStampSettings& settings);
    // Forgets the layout, the font and the text; IsConfigured is false afterwards.
    void Clear();
    bool IsConfigured() const { return rowBytes_ > 0; }

    // Draws `text` (UTF-8) into the frame at `data` (`size` bytes) with the top-left corner of
    // its cell at (x, y), counted from the picture's top-left corner: the cell filled with the
    // background colour unless transparent, the glyphs in the text colour. Rows beyond `size`
    // are left alone. False when nothing could be drawn (no font, a format Qt cannot paint on).
    // An I420 frame shorter than a whole frame gets nothing.
    bool Draw(BYTE* data, size_t size, int x, int y, const std::string& text);

    // Pixels around the cell and the glyphs' bounds that Draw may still change (antialiasing).
    static constexpr int kMargin = 2;
    // The part of the picture (from its top-left corner) that Draw of `text` at (x, y) may
    // change: the cell and the glyphs' bounds, kMargin more on every side, clipped to the
    // picture. Empty when nothing would be drawn (no font, not configured).
    QRect Extent(int x, int y, const std::string& text);

private:
    // Measures and shapes `text` for the font, unless it is the text of the last call.
    void Prepare(const std::string& text);
    // Makes the font on the drawing thread; false without one.
    bool HaveFont();
    // Paints into `rows` bottom-up rows at `data` whose bottom one is picture row `bottom - 1`.
    bool Paint(BYTE* data, int rows, int bottom, int x, int y, const std::string& text);
    // The stamp of an I420 frame, through band_.
    bool DrawI420(BYTE* data, size_t size, int x, int y, const std::string& text);

    QImage::Format format_ = QImage::Format_Invalid;
    int width_ = 0, height_ = 0;
    size_t rowBytes_ = 0;
    std::optional<TStampSettings> settings_;  // from Configure
    std::optional<QFont> font_;               // made at the first Draw; empty without a QGuiApplication
    QColor textColor_;
    QColor backColor_;
    bool opaque_ = false;
    bool i420_ = false;       // the frames are I420; the drawing happens in band_
    std::vector<BYTE> band_;  // I420 only: the stamp's rows as 24-bit RGB, grown as needed

    // The last text drawn and what was made of it.
    std::optional<std::string> text_;
    int cellWidth_ = 0, cellHeight_ = 0, ascent_ = 0;
    std::unique_ptr<QTextLayout> layout_;  // shaped once, drawn every frame
    qreal lineAscent_ = 0;                 // the laid-out line's ascent (its baseline below its top)
    QRect glyphs_;                         // the glyphs' bounds, from the cell's top-left corner
};

// The font of the stamp: its cell (ascent + descent) is FontSize pixels, as the platform's font
// mapper picks it for a positive height; a negative height asks for the character height instead.
// Needs a QGuiApplication.
QFont stampFont(const TStampSettings& settings);
// A COLORREF (0x00BBGGRR) as the stamp paints it in pictures of `format` (grey in 8-bit ones).
QColor stampColor(uint32_t colorRef, QImage::Format format);
// The QImage format that reads BI_RGB bitmap memory of `bitCount` bits as it is laid out
// (Format_Invalid for counts Qt cannot paint on).
QImage::Format stampImageFormat(uint16_t bitCount, const GUID& subtype);
