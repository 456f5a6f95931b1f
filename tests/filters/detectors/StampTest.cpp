// The time stamp drawn into the frames, checked by pixels: each stamped frame leaves the filter,
// is saved as a PNG picture in the test's folder, read back, and compared with the frame that
// went in. The text colour must appear inside the stamp's cell at (TextX, TextY) and nothing may
// change outside it.
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstring>

#include "DetectorModules.h"
#include "tests/support/FilterHarness.h"

namespace {

using testframes::ms;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kTextX = 16;
constexpr int kTextY = 40;
constexpr int kCell = 20;  // FontSize: the cell height in pixels

struct FormatCase {
    const char* name;
    GUID subtype;
    uint16_t bitCount;
    QImage::Format format;  // how the bitmap's memory reads in Qt
};

const FormatCase kFormats[] = {
    {"rgb24", MEDIASUBTYPE_RGB24, 24, QImage::Format_BGR888},
    {"rgb32", MEDIASUBTYPE_RGB32, 32, QImage::Format_RGB32},
    {"rgb565", MEDIASUBTYPE_RGB565, 16, QImage::Format_RGB16},
    {"rgb555", MEDIASUBTYPE_RGB555, 16, QImage::Format_RGB555},
    {"rgb8", MEDIASUBTYPE_RGB8, 8, QImage::Format_Grayscale8},
};

// A bottom-up bitmap as an upright picture.
QImage picture(const std::vector<BYTE>& bits, const FormatCase& f) {
    const int stride = int(dibRowBytes(kWidth, f.bitCount));
    QImage wrapped(bits.data(), kWidth, kHeight, stride, f.format);
    return wrapped.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

// The colour a pixel of `color` becomes in the format.
QRgb asStored(const QColor& color, QImage::Format format) {
    QImage one(1, 1, format);
    one.fill(color);
    return one.convertToFormat(QImage::Format_RGB32).pixel(0, 0);
}

struct StampResult {
    QRect changed;       // bounding box of the pixels the stamp changed
    int textPixels = 0;  // pixels of the text colour
    int backPixels = 0;  // pixels of the background colour, inside the box
};

// Equal within the rounding of the formats' own colour conversions.
bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

StampResult compare(const QImage& before, const QImage& after, QRgb text, QRgb back) {
    StampResult r;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (after.pixel(x, y) == before.pixel(x, y)) continue;
            r.changed |= QRect(x, y, 1, 1);
            if (near(after.pixel(x, y), text)) ++r.textPixels;
            if (near(after.pixel(x, y), back)) ++r.backPixels;
        }
    }
    return r;
}

class Stamp : public DetectorModules, public ::testing::WithParamInterface<FormatCase> {
protected:
    // Pushes one grey frame through a detector with the stamp set and returns the frame that
    // came out, saved to and read back from `<test folder>/<name>`.
    QImage stamped(const FormatCase& f, uint32_t textColor, uint32_t backColor, const std::string& name,
                   QImage* before) {
        BITMAPINFOHEADER header = makeRgbVideoType(kWidth, kHeight, f.bitCount).videoInfo()->bmiHeader;
        const CMediaType type = makeVideoType(f.subtype, header);
        ComPtr<TestEventGraph> graph(new TestEventGraph());
        ComPtr<TestPushSource> source(new TestPushSource());
        ComPtr<TestCaptureSink> sink(new TestCaptureSink());
        ComPtr<IBaseFilter> filter = createFilter(CLSID_KavroCCTVVF);
        ComPtr<IKavroCCTVVF> detector;
        EXPECT_EQ(filter.as(detector), S_OK);
        graph->AddFilter(filter.get(), kKavroCCTVVFName);
        source->pin()->offered = {type};
        EXPECT_EQ(source->pin()->Connect(pin(filter.get(), "Input").get(), &type), S_OK);
        EXPECT_EQ(pin(filter.get(), "Output")->Connect(sink->pin(), nullptr), S_OK);
        const TShortString font = makeShortString("DejaVu Sans");
        const TShortString caption = makeShortString("Kamera 1 — wejście");
        EXPECT_EQ(detector->SetParams(-1, kTextX, kTextY, &font, kCell, textColor, backColor, &caption), S_OK);
        EXPECT_EQ(runAll({sink.get(), filter.get(), source.get()}), S_OK);
        const std::vector<BYTE> grey(header.biSizeImage, 0x63);
        EXPECT_EQ(source->pin()->push(grey, ms(0), ms(40)), S_OK);
        stopAll({sink.get(), filter.get(), source.get()});
        graph->RemoveFilter(filter.get());
        *before = picture(grey, f);
        const auto got = sink->pin()->received();
        if (got.size() != 1) {
            ADD_FAILURE() << "no frame left the filter";
            return {};
        }
        const std::string path = folders_.root() + "/" + name;
        EXPECT_TRUE(picture(got[0].data, f).save(QString::fromStdString(path), "PNG"));
        if (const char* keep = std::getenv("KAVRO_TEST_KEEP_PICTURES"))
            picture(got[0].data, f).save(QString::fromStdString(std::string(keep) + "/" + name), "PNG");
        QImage saved(QString::fromStdString(path));
        EXPECT_FALSE(saved.isNull()) << path;
        return saved.convertToFormat(QImage::Format_RGB32);
    }
};

TEST_P(Stamp, TransparentTextAppearsAtItsPositionOnly) {
    const FormatCase& f = GetParam();
    QImage before;
    const QImage after = stamped(f, 0x0000FF, 0xC0C0C0, std::string("stamp-") + f.name + ".png", &before);
    ASSERT_FALSE(after.isNull());
    const StampResult r = compare(before, after, asStored(Qt::red, f.format), asStored(QColor(0xC0C0C0), f.format));
    ASSERT_FALSE(r.changed.isEmpty()) << "nothing was drawn";
    // Glyphs start at the cell's left edge and stay inside the cell's rows.
    EXPECT_LE(std::abs(r.changed.left() - kTextX), 2) << f.name;
    EXPECT_GE(r.changed.top(), kTextY) << f.name;
    EXPECT_LE(r.changed.bottom(), kTextY + kCell) << f.name;
    // Date, time and caption: far wider than tall.
    EXPECT_GT(r.changed.width(), 10 * kCell) << f.name;
    // Full-coverage glyph pixels carry the text colour; the background stays as it was.
    EXPECT_GT(r.textPixels, 100) << f.name;
    EXPECT_EQ(r.backPixels, 0) << f.name;
}

TEST_P(Stamp, OpaqueBackgroundFillsTheCell) {
    const FormatCase& f = GetParam();
    QImage before;
    const QImage after = stamped(f, 0xFFFFFF, 0x00FF00, std::string("stamp-opaque-") + f.name + ".png", &before);
    ASSERT_FALSE(after.isNull());
    const StampResult r = compare(before, after, asStored(Qt::white, f.format), asStored(Qt::green, f.format));
    // The cell is exactly where it was asked, one cell high.
    EXPECT_EQ(r.changed.left(), kTextX) << f.name;
    EXPECT_EQ(r.changed.top(), kTextY) << f.name;
    EXPECT_LE(std::abs(r.changed.height() - kCell), 1) << f.name;
    EXPECT_GT(r.textPixels, 100) << f.name;
    // Mostly background between the glyphs.
    EXPECT_GT(r.backPixels, r.changed.width() * r.changed.height() / 2) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, Stamp, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
