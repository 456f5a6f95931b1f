// The time stamp drawn into the frames, checked by pixels: each stamped frame leaves the filter,
// is saved as a PNG picture in the test's folder, read back, and compared with the frame that
// went in. The text colour must appear inside the stamp's cell at (TextX, TextY) and nothing may
// change outside it. The stamp drawer, which keeps the shaped text between frames, must give
// exactly the bytes of a plain QPainter::drawText with the text measured afresh.
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <cstring>
#include <ctime>

#include "DetectorModules.h"
#include "filters/detectors/KavroCCTVVF/StampDrawer.h"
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

// A push source, a video detector and a capture sink in a stand-in graph, connected with `type`.
struct DetectorRig {
    explicit DetectorRig(const CMediaType& type) {
        EXPECT_EQ(filter.as(detector), S_OK);
        graph->AddFilter(filter.get(), kKavroCCTVVFName);
        source->pin()->offered = {type};
        EXPECT_EQ(source->pin()->Connect(DetectorModules::pin(filter.get(), "Input").get(), &type), S_OK);
        EXPECT_EQ(DetectorModules::pin(filter.get(), "Output")->Connect(sink->pin(), nullptr), S_OK);
    }

    ComPtr<TestEventGraph> graph{new TestEventGraph()};
    ComPtr<TestPushSource> source{new TestPushSource()};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ComPtr<IBaseFilter> filter = DetectorModules::createFilter(CLSID_KavroCCTVVF);
    ComPtr<IKavroCCTVVF> detector;
};

class Stamp : public DetectorModules, public ::testing::WithParamInterface<FormatCase> {
protected:
    // Pushes one grey frame through a detector with the stamp set and returns the frame that
    // came out, saved to and read back from `<test folder>/<name>`.
    QImage stamped(const FormatCase& f, uint32_t textColor, uint32_t backColor, const std::string& name,
                   QImage* before) {
        BITMAPINFOHEADER header = makeRgbVideoType(kWidth, kHeight, f.bitCount).videoInfo()->bmiHeader;
        const CMediaType type = makeVideoType(f.subtype, header);
        DetectorRig rig(type);
        auto& [graph, source, sink, filter, detector] = rig;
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

// --- the same bytes as text drawn and measured afresh ---------------------------------------------------

// A frame whose bytes all differ from their neighbours, so that blending shows.
std::vector<BYTE> patterned(const FormatCase& f) {
    std::vector<BYTE> bits(size_t(dibRowBytes(kWidth, f.bitCount)) * kHeight);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = BYTE((i * 37 + i / 101) & 0xFF);
    return bits;
}

// The stamp as a frame got it before the drawer kept its text: the font measured and the text
// laid out by QPainter::drawText on every call.
void drawAfresh(std::vector<BYTE>& bits, const FormatCase& f, const TStampSettings& s, int x, int y,
                const std::string& text) {
    QImage image(bits.data(), kWidth, kHeight, qsizetype(dibRowBytes(kWidth, f.bitCount)), f.format);
    QPainter painter(&image);
    painter.setTransform(QTransform(1, 0, 0, -1, 0, kHeight));
    const QFont font = stampFont(s);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString str = QString::fromStdString(text);
    if (s.BackColor != TStampDrawer::kTransparentBack)
        painter.fillRect(QRect(x, y, metrics.horizontalAdvance(str), metrics.height()),
                         stampColor(s.BackColor, f.format));
    painter.setPen(stampColor(s.TextColor, f.format));
    painter.drawText(QPoint(x, y + metrics.ascent()), str);
}

TStampSettings settings(int32_t fontSize, uint32_t textColor, uint32_t backColor) {
    TStampSettings s;
    s.FontName = "DejaVu Sans";
    s.FontSize = fontSize;
    s.TextColor = textColor;
    s.BackColor = backColor;
    return s;
}

BITMAPINFOHEADER headerOf(const FormatCase& f) {
    return makeRgbVideoType(kWidth, kHeight, f.bitCount).videoInfo()->bmiHeader;
}

TEST_P(Stamp, DrawerGivesTheBytesOfTextDrawnAfresh) {
    const FormatCase& f = GetParam();
    // One drawer through all cases: each settings change must forget the text kept (the first
    // text of a case is the last one of the case before), and each text change must make the
    // new text.
    const TStampSettings cases[] = {settings(20, 0xFFFFFF, 0x00FF00), settings(20, 0x0000FF, 0xC0C0C0),
                                    settings(32, 0x00FFFF, 0x000000), settings(-14, 0x202020, 0xC0C0C0)};
    const char* texts[] = {"2026-12-14 20:15:07  Kamera 1", "2026-12-14 20:15:08  Wejście główne ąęłńóśźż",
                           "Wejście główne ąęłńóśźż", "2026-12-14 20:15:07  Kamera 1"};
    // Inside, at the corners and over the edges (clipped by the picture).
    const QPoint places[] = {
        {kTextX, kTextY}, {1, 1},   {kWidth - 60, 1}, {3, kHeight - 9}, {kWidth - 40, kHeight - 12},
        {-25, 100},       {150, -8}};
    TStampDrawer drawer;
    for (const TStampSettings& s : cases) {
        ASSERT_EQ(drawer.Configure(headerOf(f), f.subtype, s), S_OK);
        for (const char* text : texts) {
            for (const QPoint& at : places) {
                SCOPED_TRACE(std::string(f.name) + " size " + std::to_string(s.FontSize) + " back " +
                             std::to_string(s.BackColor) + " \"" + text + "\" at " + std::to_string(at.x()) + "," +
                             std::to_string(at.y()));
                std::vector<BYTE> expected = patterned(f);
                drawAfresh(expected, f, s, at.x(), at.y(), text);
                std::vector<BYTE> got = patterned(f);
                ASSERT_TRUE(drawer.Draw(got.data(), got.size(), at.x(), at.y(), text));
                ASSERT_NE(got, patterned(f));  // something was drawn
                ASSERT_EQ(got, expected);
            }
        }
    }
}

// A buffer shorter than the picture holds its bottom rows: those get what the whole picture
// would, and nothing is written past the end.
TEST_P(Stamp, DrawerKeepsToAShortBuffer) {
    const FormatCase& f = GetParam();
    const TStampSettings s = settings(20, 0xFFFFFF, 0x000000);
    TStampDrawer drawer;
    ASSERT_EQ(drawer.Configure(headerOf(f), f.subtype, s), S_OK);
    std::vector<BYTE> expected = patterned(f);
    drawAfresh(expected, f, s, 5, kHeight - 15, "Wejście główne");
    const size_t rows = 10;
    const size_t stride = dibRowBytes(kWidth, f.bitCount);
    const std::vector<BYTE> frame = patterned(f);
    std::vector<BYTE> got = frame;
    ASSERT_TRUE(drawer.Draw(got.data(), rows * stride, 5, kHeight - 15, "Wejście główne"));
    const auto end = long(rows * stride);
    ASSERT_NE(std::vector<BYTE>(got.begin(), got.begin() + end), std::vector<BYTE>(frame.begin(), frame.begin() + end));
    EXPECT_EQ(std::vector<BYTE>(got.begin(), got.begin() + end),
              std::vector<BYTE>(expected.begin(), expected.begin() + end));
    EXPECT_EQ(std::vector<BYTE>(got.begin() + end, got.end()), std::vector<BYTE>(frame.begin() + end, frame.end()));
}

// The frame leaving the filter (and its snapshot) carries exactly the stamp drawn afresh for the
// second the frame went through.
TEST_P(Stamp, FilterFrameAndSnapshotHoldTheStampDrawnAfresh) {
    const FormatCase& f = GetParam();
    for (const uint32_t back : {0x00FF00u, 0xC0C0C0u}) {
        SCOPED_TRACE(std::string(f.name) + " back " + std::to_string(back));
        const BITMAPINFOHEADER header = headerOf(f);
        const CMediaType type = makeVideoType(f.subtype, header);
        DetectorRig rig(type);
        auto& [graph, source, sink, filter, detector] = rig;
        const TShortString font = makeShortString("DejaVu Sans");
        const char* caption = "Wejście główne ąęłńóśźż";
        const TShortString text = makeShortString(caption);
        ASSERT_EQ(detector->SetParams(-1, kTextX, kTextY, &font, kCell, 0xFFFFFF, back, &text), S_OK);
        ASSERT_EQ(runAll({sink.get(), filter.get(), source.get()}), S_OK);
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(source->pin()->push(patterned(f), ms(0), ms(40)), S_OK);
        const std::time_t after = std::time(nullptr);
        int32_t size = 0;
        ASSERT_EQ(detector->GetCurrentImage(&size, nullptr), S_OK);
        std::vector<BYTE> snapshot(static_cast<size_t>(size));
        ASSERT_EQ(detector->GetCurrentImage(&size, snapshot.data()), S_OK);
        stopAll({sink.get(), filter.get(), source.get()});
        graph->RemoveFilter(filter.get());
        const auto got = sink->pin()->received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::vector<BYTE>(snapshot.begin() + header.biSize, snapshot.end()), got[0].data);

        bool matched = false;
        for (std::time_t t = before; t <= after && !matched; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            char clock[32] = {};
            std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &local);
            std::vector<BYTE> expected = patterned(f);
            drawAfresh(expected, f, settings(kCell, 0xFFFFFF, back), kTextX, kTextY,
                       std::string(clock) + "  " + caption);
            matched = got[0].data == expected;
        }
        EXPECT_TRUE(matched);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Stamp, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// --- I420 frames -----------------------------------------------------------------------------------------

// An I420 frame stamped the way the drawer stamps it: `frame` with the rows [first, first + rows)
// of the stamped 24-bit picture `stampedRgb`, turned to I420 (one round trip of those rows).
std::vector<BYTE> withRowsOf(const CMediaType& type, std::vector<BYTE> frame, const std::vector<BYTE>& stampedRgb,
                             int first, int rows) {
    const std::vector<BYTE> converted = testframes::rgb24ToI420(type, stampedRgb);
    const size_t luma = size_t(kWidth) * kHeight, chroma = luma / 4;
    auto copyRows = [&](size_t plane, size_t rowBytes, int from, int count) {
        const size_t at = plane + size_t(from) * rowBytes;
        std::memcpy(frame.data() + at, converted.data() + at, size_t(count) * rowBytes);
    };
    copyRows(0, kWidth, first, rows);
    copyRows(luma, kWidth / 2, first / 2, rows / 2);
    copyRows(luma + chroma, kWidth / 2, first / 2, rows / 2);
    return frame;
}

// Rows of a bottom-up 24-bit picture outside [first, first + rows) from the top.
std::vector<BYTE> rgbRowsOutside(const std::vector<BYTE>& bitmap, int first, int rows) {
    const size_t stride = dibRowBytes(kWidth, 24);
    std::vector<BYTE> out;
    for (int row = 0; row < kHeight; ++row) {
        if (row >= first && row < first + rows) continue;
        const auto at = bitmap.begin() + long(size_t(kHeight - 1 - row) * stride);
        out.insert(out.end(), at, at + long(stride));
    }
    return out;
}

// The stamp on an I420 frame is the stamp of its 24-bit picture, in the rows it may change (even
// ones, from the drawer's extent) after one round trip to I420, and nothing else changes: the
// frame's other rows byte for byte, and the 24-bit stamp changed nothing outside those rows.
class I420Stamp : public DetectorModules {};

TEST_F(I420Stamp, DrawsAsOnTheFrameAsRgb24WithinItsRows) {
    const CMediaType type = testframes::i420(kWidth, kHeight);
    const FormatCase& rgb24 = kFormats[0];
    // Stacked accents reach far above the font's cell (on the picture, where the text starts).
    const std::string text =
        "\u1EAA\u0303\u0303\u0303\u0303\u0303\u0303 \u0105\u0328\u0328\u0328\u0328 "
        "2026-12-14 20:15:07  Wejście główne ąęłńóśźż";
    const TStampSettings cases[] = {settings(20, 0x0000FF, 0xC0C0C0), settings(20, 0xFFFFFF, 0x00FF00),
                                    settings(33, 0x00FFFF, 0x000000)};
    // Inside, even and odd rows, at the corners and over every edge.
    const QPoint places[] = {{kTextX, kTextY}, {kTextX, kTextY + 1},        {1, 1},     {0, 0},    {kWidth - 60, 1},
                             {3, kHeight - 9}, {kWidth - 40, kHeight - 12}, {-25, 101}, {150, -8}, {7, kHeight - 1}};
    const std::vector<BYTE> frame = testframes::i420Pattern(type, 1, 100, 50);
    TStampDrawer yuv, rgb;
    for (const TStampSettings& s : cases) {
        ASSERT_EQ(yuv.Configure(type.videoInfo()->bmiHeader, MEDIASUBTYPE_I420, s), S_OK);
        ASSERT_EQ(rgb.Configure(headerOf(rgb24), MEDIASUBTYPE_RGB24, s), S_OK);
        for (const QPoint& at : places) {
            SCOPED_TRACE("size " + std::to_string(s.FontSize) + " back " + std::to_string(s.BackColor) + " at " +
                         std::to_string(at.x()) + "," + std::to_string(at.y()));
            std::vector<BYTE> got = frame;
            ASSERT_TRUE(yuv.Draw(got.data(), got.size(), at.x(), at.y(), text));
            ASSERT_NE(got, frame);  // something was drawn

            const std::vector<BYTE> picture = testframes::i420ToRgb24(type, frame);
            std::vector<BYTE> stamped = picture;
            ASSERT_TRUE(rgb.Draw(stamped.data(), stamped.size(), at.x(), at.y(), text));
            const QRect extent = yuv.Extent(at.x(), at.y(), text);
            ASSERT_FALSE(extent.isEmpty());
            const int first = extent.top() & ~1;
            const int rows = ((extent.bottom() + 2) & ~1) - first;
            EXPECT_EQ(rgbRowsOutside(stamped, first, rows), rgbRowsOutside(picture, first, rows));
            EXPECT_EQ(got, withRowsOf(type, frame, stamped, first, rows));
        }
    }
    // A stamp wholly off the picture leaves the frame alone; so does a buffer short of a frame.
    std::vector<BYTE> got = frame;
    EXPECT_TRUE(yuv.Draw(got.data(), got.size(), kWidth + 5, 10, text));
    EXPECT_FALSE(yuv.Draw(got.data(), got.size() - 1, kTextX, kTextY, text));
    EXPECT_EQ(got, frame);
}

// Through the filter: the I420 frame leaving it carries the stamp of its picture drawn afresh for
// the second it went through (after the round trip of its rows), and its snapshot is that frame
// as a 24-bit picture.
TEST_F(I420Stamp, FilterFrameAndSnapshotHoldTheStampDrawnAfresh) {
    const CMediaType type = testframes::i420(kWidth, kHeight);
    const FormatCase& rgb24 = kFormats[0];
    for (const uint32_t back : {0x00FF00u, 0xC0C0C0u}) {
        SCOPED_TRACE("back " + std::to_string(back));
        DetectorRig rig(type);
        auto& [graph, source, sink, filter, detector] = rig;
        const TShortString font = makeShortString("DejaVu Sans");
        const char* caption = "Wejście główne ąęłńóśźż";
        const TShortString text = makeShortString(caption);
        ASSERT_EQ(detector->SetParams(-1, kTextX, kTextY + 1, &font, kCell, 0xFFFFFF, back, &text), S_OK);
        ASSERT_EQ(runAll({sink.get(), filter.get(), source.get()}), S_OK);
        const std::vector<BYTE> frame = testframes::i420Pattern(type, 2, 30, 45);
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(source->pin()->push(frame, ms(0), ms(40)), S_OK);
        const std::time_t after = std::time(nullptr);
        int32_t size = 0;
        ASSERT_EQ(detector->GetCurrentImage(&size, nullptr), S_OK);
        std::vector<BYTE> snapshot(static_cast<size_t>(size));
        ASSERT_EQ(detector->GetCurrentImage(&size, snapshot.data()), S_OK);
        stopAll({sink.get(), filter.get(), source.get()});
        graph->RemoveFilter(filter.get());
        const auto got = sink->pin()->received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::vector<BYTE>(snapshot.begin() + sizeof(BITMAPINFOHEADER), snapshot.end()),
                  testframes::i420ToRgb24(type, got[0].data));

        bool matched = false;
        for (std::time_t t = before; t <= after && !matched; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            char clock[32] = {};
            std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &local);
            const std::string stamp = std::string(clock) + "  " + caption;
            std::vector<BYTE> stamped = testframes::i420ToRgb24(type, frame);
            drawAfresh(stamped, rgb24, settings(kCell, 0xFFFFFF, back), kTextX, kTextY + 1, stamp);
            TStampDrawer drawer;  // for the rows only
            EXPECT_EQ(drawer.Configure(type.videoInfo()->bmiHeader, MEDIASUBTYPE_I420, settings(kCell, 0xFFFFFF, back)),
                      S_OK);
            const QRect extent = drawer.Extent(kTextX, kTextY + 1, stamp);
            const int first = extent.top() & ~1;
            const int rows = ((extent.bottom() + 2) & ~1) - first;
            matched = got[0].data == withRowsOf(type, frame, stamped, first, rows);
        }
        EXPECT_TRUE(matched);
    }
}

}  // namespace
