// The kept picture of the video motion detector and the drawing resources of its time stamp:
// one frame's pixels in the stream's own layout (bottom-up rows of a BI_RGB bitmap, no colour
// table), a QImage over that memory, and the font.
//
// Text is drawn by Qt (QPainter on the QImage), so the font and its metrics need the process's
// QGuiApplication: the program has one (it is a Qt GUI program). Where none exists the picture
// is still kept and handed out, only without a stamp. 8-bit pictures carry no colour table
// here; the stamp is drawn into them as grey levels (index = grey value).
//
// Not thread-safe: the filter guards every call with its picture lock.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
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

class TKeptPicture {
public:
    // The background colour that means "draw the text on a transparent background" (silver).
    static constexpr uint32_t kTransparentBack = 0xC0C0C0;

    // Makes the pixel memory and its image for `header` (`subtype` tells RGB565 from RGB555) and
    // the font and colours from `settings`. E_FAIL when the header describes no drawable bitmap
    // or the memory cannot be had; then nothing is kept.
    HRESULT Create(const BITMAPINFOHEADER& header, const GUID& subtype, const TStampSettings& settings);
    // Gives everything back; IsCreated is false afterwards.
    void Free();
    bool IsCreated() const { return imageSize_ > 0; }

    // Bytes of one picture: biSizeImage (or the computed image size when the header leaves it 0).
    uint32_t ImageSize() const { return imageSize_; }
    const BYTE* Bits() const { return bits_.data(); }
    // Copy at most ImageSize bytes into the picture.
    void CopyFrom(const BYTE* data, size_t size);

    // Draws `text` (UTF-8) with the top-left corner of its cell at (x, y), counted from the
    // picture's top-left corner: the cell filled with the background colour unless transparent,
    // the glyphs in the text colour. False when nothing could be drawn (no font).
    bool DrawText(int x, int y, const std::string& text);
    // Copies into `data` (a frame equal to the picture before DrawText) the rows the last
    // DrawText may have changed, which makes it equal to the stamped picture.
    void CopyStampTo(BYTE* data, size_t size) const;

private:
    std::vector<BYTE> bits_;  // at least ImageSize bytes, and every row the image addresses
    uint32_t imageSize_ = 0;
    std::unique_ptr<QImage> image_;  // over bits_ (top row of memory = bottom row of the picture)
    size_t rowBytes_ = 0;
    size_t stampFirstByte_ = 0, stampEndByte_ = 0;  // memory rows the last DrawText may have changed
    std::optional<QFont> font_;                     // empty without a QGuiApplication
    QColor textColor_;
    QColor backColor_;
    bool opaque_ = false;
};

// COLORREF (0x00BBGGRR) as a Qt colour.
QColor colorFromColorRef(uint32_t colorRef);
