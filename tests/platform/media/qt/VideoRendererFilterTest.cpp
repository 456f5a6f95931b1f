// The video renderer filter fed by a test source: registration, formats, the current-image grab,
// the picture in its window, the source-rectangle zoom and dropping of late frames.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>

#include "VideoRendererTestSupport.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "platform/media/qt/VideoFormat.h"
#include "platform/media/qt/VideoFrameStore.h"
#include "platform/media/qt/VideoRendererWidget.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

using namespace rendertest;

namespace {

// A renderer in a stand-in graph, fed by a push source, its window in a shown panel.
class RendererRig {
public:
    RendererRig()
        : graph(new TestEventGraph()),
          renderer(new CQtVideoRenderer(nullptr, CLSID_VideoRenderer)),
          source(new TestPushSource()) {
        graph->AddFilter(renderer.get(), "Video Renderer");
        panel.resize(200, 200);
        panel.show();
    }
    ~RendererRig() {
        stopAll({renderer.get(), source.get()});
        graph->RemoveFilter(renderer.get());
    }

    // Connects with `mt`, places the window over the panel's top-left 160 x 120 and runs.
    void start(const CMediaType& mt) {
        ASSERT_EQ(source->pin()->Connect(renderer->InputPin(), &mt), S_OK);
        renderer->put_Owner(reinterpret_cast<OAHWND>(&panel));
        renderer->put_WindowStyle(0x56000000);
        renderer->SetWindowPosition(0, 0, 160, 120);
        ASSERT_EQ(runAll({renderer.get(), source.get()}), S_OK);
    }
    HRESULT push(const std::vector<uint8_t>& data) {
        TestPushPin::Frame f;
        f.data = data;
        return source->pin()->push(f);
    }
    VideoRendererWidget* widget() { return renderer->videoWidget(); }
    // The window's picture once the GUI has taken at least `frames` frames.
    QImage shownPicture(long frames = 1) {
        EXPECT_TRUE(pumpUntil([&] { return widget()->framesTaken() >= frames; }));
        return widget()->grab().toImage();
    }

    QWidget panel;
    ComPtr<TestEventGraph> graph;
    ComPtr<CQtVideoRenderer> renderer;
    ComPtr<TestPushSource> source;
};

std::vector<uint8_t> currentImage(IBasicVideo* video, HRESULT* hr) {
    long size = 0;
    *hr = video->GetCurrentImage(&size, nullptr);
    if (FAILED(*hr)) return {};
    std::vector<uint8_t> dib(size_t(size), 0);
    *hr = video->GetCurrentImage(&size, reinterpret_cast<long*>(dib.data()));
    return dib;
}

}  // namespace

TEST(QtVideoRenderer, IsBuiltInUnderTheThreeRendererClasses) {
    TestFolders folders;
    struct Case {
        CLSID clsid;
        bool vmr;
        DWORD merit;
    } cases[] = {
        {CLSID_VideoRenderer, false, MERIT_NORMAL},
        {CLSID_VideoRendererDefault, false, MERIT_DO_NOT_USE},
        {CLSID_VideoMixingRenderer9, true, MERIT_DO_NOT_USE},
    };
    const auto all = builtinFilters();
    for (const Case& c : cases) {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(createInstance(c.clsid, filter), S_OK) << guidToString(c.clsid);
        CLSID clsid{};
        filter->GetClassID(&clsid);
        EXPECT_EQ(clsid, c.clsid);
        EXPECT_TRUE(filter.as<IVideoWindow>());
        EXPECT_TRUE(filter.as<IBasicVideo>());
        EXPECT_TRUE(filter.as<IAMFilterMiscFlags>());
        auto config = filter.as<IVMRFilterConfig9>();
        EXPECT_EQ(bool(config), c.vmr) << guidToString(c.clsid);
        if (config) {
            EXPECT_EQ(config->SetNumberOfStreams(1), S_OK);
            DWORD n = 0;
            config->GetNumberOfStreams(&n);
            EXPECT_EQ(n, 1u);
            EXPECT_EQ(config->SetNumberOfStreams(0), E_INVALIDARG);
        }
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.clsid == c.clsid; });
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->merit, c.merit);
        ASSERT_EQ(it->pins.size(), 1u);
        EXPECT_TRUE(it->pins[0].rendered);
    }
}

TEST(QtVideoRenderer, ConnectsOnlyToUncompressedRgbAndI420) {
    struct Case {
        const char* what;
        CMediaType type;
        bool accepted;
    };
    CMediaType yuy2, nv12, iyuv, mjpg, i420Odd, i420Short;
    makeVideoMediaType(MEDIASUBTYPE_YUY2, 64, 48, 0, &yuy2);
    makeVideoMediaType(MEDIASUBTYPE_NV12, 64, 48, 0, &nv12);
    makeVideoMediaType(MEDIASUBTYPE_IYUV, 64, 48, 0, &iyuv);
    makeVideoMediaType(MEDIASUBTYPE_MJPG, 64, 48, 0, &mjpg);
    makeVideoMediaType(MEDIASUBTYPE_I420, 63, 48, 0, &i420Odd);
    i420Short = rgbType(MEDIASUBTYPE_I420, 64, 48);
    i420Short.videoInfo()->bmiHeader.biSizeImage = 64 * 48;  // the Y plane only
    const Case cases[] = {
        {"rgb32", rgbType(MEDIASUBTYPE_RGB32, 64, 48), true},
        {"rgb24 top-down", rgbType(MEDIASUBTYPE_RGB24, 64, -48), true},
        {"rgb565", rgbType(MEDIASUBTYPE_RGB565, 64, 48), true},
        {"i420", rgbType(MEDIASUBTYPE_I420, 64, 48), true},
        {"i420 odd width", i420Odd, false},
        {"i420 image too small", i420Short, false},
        {"yuy2", yuy2, false},
        {"nv12", nv12, false},
        {"iyuv", iyuv, false},
        {"mjpg", mjpg, false},
        {"audio", makePcmAudioType(44100, 2, 16), false},
    };
    for (const Case& c : cases) {
        ComPtr<CQtVideoRenderer> renderer(new CQtVideoRenderer(nullptr, CLSID_VideoRenderer));
        ComPtr<TestPushSource> source(new TestPushSource());
        const HRESULT hr = source->pin()->Connect(renderer->InputPin(), &c.type);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << c.what;
        long w = 0, h = 0;
        EXPECT_EQ(renderer->GetVideoSize(&w, &h), c.accepted ? S_OK : VFW_E_NOT_CONNECTED) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(w == 64 && h == 48) << c.what;
        }
    }
}

// The grab is the latest frame as a DIB: an RGB frame as it came, an I420 frame as the 24-bit
// bottom-up bitmap of its picture.
TEST(QtVideoRenderer, CurrentImageIsThePackedLatestFrame) {
    for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_I420}) {
        const bool i420 = subtype == MEDIASUBTYPE_I420;
        SCOPED_TRACE(i420 ? "i420" : "rgb24");
        RendererRig rig;
        const CMediaType mt = rgbType(subtype, 160, 120);
        HRESULT hr;
        currentImage(rig.renderer.get(), &hr);
        EXPECT_EQ(hr, VFW_E_NOT_CONNECTED);
        rig.start(mt);
        currentImage(rig.renderer.get(), &hr);
        EXPECT_EQ(hr, E_UNEXPECTED);  // connected, but no picture yet

        const std::vector<uint8_t> frame = twoColourFrame(mt);
        // What the grab holds: the frame itself, or for I420 the RGB24 bottom-up picture it was made from.
        const std::vector<uint8_t> picture = twoColourFrame(rgbType(MEDIASUBTYPE_RGB24, 160, 120));
        ASSERT_EQ(rig.push(frame), S_OK);
        long size = 0;
        ASSERT_EQ(rig.renderer->GetCurrentImage(&size, nullptr), S_OK);
        EXPECT_EQ(size, long(40 + picture.size()));
        std::vector<uint8_t> small(size_t(size) - 1);
        long smallSize = size - 1;
        EXPECT_EQ(rig.renderer->GetCurrentImage(&smallSize, reinterpret_cast<long*>(small.data())), E_OUTOFMEMORY);

        const std::vector<uint8_t> dib = currentImage(rig.renderer.get(), &hr);
        ASSERT_EQ(hr, S_OK);
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib.data(), sizeof h);
        EXPECT_EQ(h.biWidth, 160);
        EXPECT_EQ(h.biHeight, 120);
        EXPECT_EQ(h.biBitCount, 24);
        EXPECT_EQ(h.biCompression, BI_RGB);
        EXPECT_EQ(h.biSizeImage, picture.size());
        ASSERT_EQ(dib.size(), 40 + picture.size());
        if (!i420) {
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), dib.begin() + 40));
            continue;
        }
        int far = 0;  // colour components off by more than the 4:2:0 round trip allows
        for (size_t i = 0; i < picture.size(); ++i)
            if (std::abs(int(dib[40 + i]) - int(picture[i])) > 8) ++far;
        EXPECT_EQ(far, 0);
    }
}

// Each layout and row order ends up the right way round and in the right colours on screen.
TEST(QtVideoRenderer, PaintsEveryLayoutUprightIntoItsWindow) {
    struct Case {
        const char* what;
        GUID subtype;
        int32_t height;
    } cases[] = {
        {"rgb32 bottom-up", MEDIASUBTYPE_RGB32, 120},
        {"rgb32 top-down", MEDIASUBTYPE_RGB32, -120},
        {"rgb24 bottom-up", MEDIASUBTYPE_RGB24, 120},
        {"rgb24 top-down", MEDIASUBTYPE_RGB24, -120},
        {"rgb565", MEDIASUBTYPE_RGB565, 120},
        {"rgb555", MEDIASUBTYPE_RGB555, 120},
        {"i420", MEDIASUBTYPE_I420, 120},
    };
    for (const Case& c : cases) {
        RendererRig rig;
        const CMediaType mt = rgbType(c.subtype, 80, c.height);
        rig.start(mt);
        ASSERT_EQ(rig.push(twoColourFrame(mt)), S_OK) << c.what;
        const QImage shot = rig.shownPicture();
        ASSERT_EQ(shot.size(), QSize(160, 120)) << c.what;
        EXPECT_TRUE(near(shot.pixelColor(80, 10), Qt::red))
            << c.what << " top " << shot.pixelColor(80, 10).name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(80, 110), Qt::blue))
            << c.what << " bottom " << shot.pixelColor(80, 110).name().toStdString();
        EXPECT_TRUE(near(shot.pixelColor(0, 0), Qt::red)) << c.what;
        EXPECT_TRUE(near(shot.pixelColor(159, 119), Qt::blue)) << c.what;
    }
}

// A picture is filtered when scaled, not blown up into blocks: across the edge between the two
// colours an enlarged picture's rows blend. Enlarged or reduced, it stays upright.
TEST(QtVideoRenderer, AScaledPictureIsFilteredAndUpright) {
    struct Case {
        const char* what;
        GUID subtype;
        int32_t width, height;  // shown at 160 x 120
        bool enlarged;
    } cases[] = {
        {"rgb24 enlarged", MEDIASUBTYPE_RGB24, 16, 12, true},
        {"rgb32 enlarged", MEDIASUBTYPE_RGB32, 16, 12, true},
        {"rgb24 reduced", MEDIASUBTYPE_RGB24, 320, 240, false},
        {"rgb24 reduced top-down", MEDIASUBTYPE_RGB24, 320, -240, false},
        {"rgb32 reduced", MEDIASUBTYPE_RGB32, 320, 240, false},
        {"i420 enlarged", MEDIASUBTYPE_I420, 16, 12, true},
        {"i420 reduced", MEDIASUBTYPE_I420, 320, 240, false},
    };
    for (const Case& c : cases) {
        RendererRig rig;
        const CMediaType mt = rgbType(c.subtype, c.width, c.height);
        rig.start(mt);
        ASSERT_EQ(rig.push(twoColourFrame(mt)), S_OK) << c.what;
        const QImage shot = rig.shownPicture();
        ASSERT_EQ(shot.size(), QSize(160, 120)) << c.what;
        EXPECT_TRUE(near(shot.pixelColor(80, 5), Qt::red)) << c.what;
        EXPECT_TRUE(near(shot.pixelColor(80, 115), Qt::blue)) << c.what;
        if (!c.enlarged) continue;
        int blended = 0;
        for (int y = 40; y < 80; ++y) {
            const QColor colour = shot.pixelColor(80, y);
            if (colour.red() > 40 && colour.blue() > 40) ++blended;
        }
        // Nearest-neighbour scaling leaves no such row; bilinear filtering a band of them.
        EXPECT_GE(blended, 4) << c.what;
    }
}

// On screen the frame is scaled straight into the window's memory, and only where Qt asked for
// paint: the part of the picture under an opaque widget above it stays that widget's. What it
// draws is the picture the widget makes when it scales into a picture of its own (a paint onto
// an image Qt has to convert, here a premultiplied one).
TEST(QtVideoRenderer, PaintsInPlaceOnlyWhereItIsVisible) {
    for (const GUID& subtype : {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_I420}) {
        const char* what = subtype == MEDIASUBTYPE_RGB24 ? "rgb24" : subtype == MEDIASUBTYPE_RGB32 ? "rgb32" : "i420";
        RendererRig rig;
        const CMediaType mt = rgbType(subtype, 16, 12);
        rig.start(mt);
        QWidget cover(&rig.panel);
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, Qt::green);
        cover.setPalette(palette);
        cover.setGeometry(100, 80, 40, 30);
        cover.show();
        cover.raise();
        ASSERT_EQ(rig.push(twoColourFrame(mt)), S_OK);
        VideoRendererWidget* widget = rig.widget();
        ASSERT_TRUE(pumpUntil([&] { return widget->framesTaken() >= 1 && widget->framesPainted() >= 1; }));

        const long inPlace = widget->framesPaintedInPlace();
        widget->repaint();  // the video window alone
        EXPECT_EQ(widget->framesPaintedInPlace(), inPlace + 1) << what;
        const QImage screen = rig.panel.screen()->grabWindow(rig.panel.winId()).toImage();
        ASSERT_GE(screen.width(), 160);

        QImage own(160, 120, QImage::Format_ARGB32_Premultiplied);
        own.fill(Qt::black);
        widget->render(&own);
        EXPECT_EQ(widget->framesPaintedInPlace(), inPlace + 1) << what;

        int differing = 0, blended = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                const QRgb shown = screen.pixel(x, y);
                if (QRect(100, 80, 40, 30).contains(x, y)) {
                    EXPECT_EQ(QColor(shown), QColor(Qt::green)) << what << " at " << x << "," << y;
                    continue;
                }
                if (qRed(shown) != qRed(own.pixel(x, y)) || qGreen(shown) != qGreen(own.pixel(x, y)) ||
                    qBlue(shown) != qBlue(own.pixel(x, y)))
                    ++differing;
                if (qRed(shown) > 40 && qBlue(shown) > 40) ++blended;
            }
        }
        EXPECT_EQ(differing, 0) << what;
        EXPECT_GE(blended, 4 * 100) << what;  // bilinear rows between red and blue, not blocks
        EXPECT_TRUE(near(screen.pixelColor(80, 5), Qt::red)) << what;
        EXPECT_TRUE(near(screen.pixelColor(80, 115), Qt::blue)) << what;
    }
}

TEST(QtVideoRenderer, SourceRectangleZoomsIntoPartOfThePicture) {
    for (const GUID& subtype : {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_I420}) {
        SCOPED_TRACE(subtype == MEDIASUBTYPE_I420 ? "i420" : "rgb32");
        RendererRig rig;
        const CMediaType mt = rgbType(subtype, 160, 120);
        rig.start(mt);
        ASSERT_EQ(rig.push(twoColourFrame(mt)), S_OK);
        QImage shot = rig.shownPicture();
        ASSERT_TRUE(near(shot.pixelColor(80, 110), Qt::blue));

        // The top half fills the window: all red.
        ASSERT_EQ(rig.renderer->SetSourcePosition(0, 0, 160, 60), S_OK);
        shot = rig.widget()->grab().toImage();
        EXPECT_TRUE(near(shot.pixelColor(80, 10), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(80, 110), Qt::red));
        // A rectangle straddling the middle, shifted down: the boundary moves up in the window.
        ASSERT_EQ(rig.renderer->SetSourcePosition(40, 30, 80, 60), S_OK);
        shot = rig.widget()->grab().toImage();
        EXPECT_TRUE(near(shot.pixelColor(80, 50), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(80, 70), Qt::blue));
        // An odd corner (inside a chroma sample of I420), four times enlarged: rows 31..60 of
        // the picture, of which the last is blue, fill the window, so the boundary lies at 116.
        // Starting a row early or late would move it by four window rows.
        ASSERT_EQ(rig.renderer->SetSourcePosition(41, 31, 80, 30), S_OK);
        shot = rig.widget()->grab().toImage();
        EXPECT_TRUE(near(shot.pixelColor(80, 110), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(80, 113), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(80, 119), Qt::blue)) << shot.pixelColor(80, 119).name().toStdString();

        long l, t, w, h;
        EXPECT_EQ(rig.renderer->SetSourcePosition(100, 0, 80, 60), E_INVALIDARG);  // past the right edge
        ASSERT_EQ(rig.renderer->GetSourcePosition(&l, &t, &w, &h), S_OK);
        EXPECT_TRUE(l == 41 && t == 31 && w == 80 && h == 30);

        ASSERT_EQ(rig.renderer->SetDefaultSourcePosition(), S_OK);
        ASSERT_EQ(rig.renderer->GetSourcePosition(&l, &t, &w, &h), S_OK);
        EXPECT_TRUE(l == 0 && t == 0 && w == 160 && h == 120);
        shot = rig.widget()->grab().toImage();
        EXPECT_TRUE(near(shot.pixelColor(80, 10), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(80, 110), Qt::blue));
    }
}

// While the GUI thread does not run its events, the streaming thread goes on: every frame is
// accepted at once, each replaces the untaken one, and one repaint is waiting, for the last.
TEST(QtVideoRenderer, LateFramesAreDroppedNotQueued) {
    RendererRig rig;
    const CMediaType mt = rgbType(MEDIASUBTYPE_RGB32, 160, 120);
    rig.start(mt);
    VideoRendererWidget* widget = rig.widget();
    const std::vector<uint8_t> redBlue = twoColourFrame(mt);
    const std::vector<uint8_t> green = twoColourFrame(mt, Qt::green, Qt::green);
    constexpr int kFrames = 20;
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(rig.push(i == kFrames - 1 ? green : redBlue), S_OK);
    EXPECT_EQ(rig.renderer->RenderedCount(), kFrames);
    EXPECT_EQ(rig.renderer->receivedFrames(), kFrames);
    EXPECT_EQ(rig.renderer->droppedFrames(), kFrames - 1);
    EXPECT_EQ(widget->framesTaken(), 0);

    const QImage shot = rig.shownPicture();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(widget->framesTaken(), 1);  // one coalesced delivery, not one per frame
    EXPECT_TRUE(near(shot.pixelColor(80, 60), Qt::green));

    // Once taken, the next frame is delivered again rather than dropped.
    ASSERT_EQ(rig.push(redBlue), S_OK);
    EXPECT_EQ(rig.renderer->droppedFrames(), kFrames - 1);
    EXPECT_TRUE(near(rig.shownPicture(2).pixelColor(80, 10), Qt::red));
}

// A frame that arrives while paused (the poster frame) is shown and grabbed as well.
TEST(QtVideoRenderer, ShowsTheFirstFrameWhilePaused) {
    RendererRig rig;
    const CMediaType mt = rgbType(MEDIASUBTYPE_RGB32, 160, 120);
    ASSERT_EQ(rig.source->pin()->Connect(rig.renderer->InputPin(), &mt), S_OK);
    rig.renderer->put_Owner(reinterpret_cast<OAHWND>(&rig.panel));
    ASSERT_EQ(rig.renderer->Pause(), S_OK);
    ASSERT_EQ(rig.source->Pause(), S_OK);
    ASSERT_EQ(rig.push(twoColourFrame(mt)), S_OK);
    long size = 0;
    EXPECT_EQ(rig.renderer->GetCurrentImage(&size, nullptr), S_OK);
    long visible = 0;
    rig.renderer->get_Visible(&visible);
    EXPECT_EQ(visible, OATRUE);  // auto-show is on by default
    EXPECT_TRUE(near(rig.shownPicture().pixelColor(80, 10), Qt::red));
    EXPECT_TRUE(rig.widget()->isVisible());
}

// A shown window holds a frame only while it paints it: the buffer of a painted frame goes back
// to the streaming side, so frames keep being copied into the latest and the one before it
// instead of a third buffer being made while the window still holds the frame it showed last.
// A repaint without a new frame shows the latest one from the store.
TEST(QtVideoRenderer, AShownWindowLetsItsFrameGoOnceItIsPainted) {
    auto store = std::make_shared<VideoFrameStore>();
    const CMediaType mt = rgbType(MEDIASUBTYPE_RGB32, 160, 120);
    VideoFormat format;
    ASSERT_EQ(videoFormatFromMediaType(mt, &format), S_OK);
    store->setFormat(format);
    QWidget panel;
    panel.resize(200, 200);
    auto* widget = new VideoRendererWidget(store, &panel);
    widget->setGeometry(0, 0, 160, 120);
    panel.show();
    ASSERT_TRUE(pumpUntil([&] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
    const std::vector<uint8_t> redBlue = twoColourFrame(mt), green = twoColourFrame(mt, Qt::green, Qt::green);

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(store->put(redBlue.data(), redBlue.size()));
        const VideoFrame* painted = store->latest().get();
        widget->takeFrame();
        const long before = widget->framesPainted();
        widget->repaint();  // painted at once
        ASSERT_EQ(widget->framesPainted(), before + 1) << round;
        // Two more frames, not taken by the window: the second is copied into the painted one's buffer.
        store->put(redBlue.data(), redBlue.size());
        store->put(green.data(), green.size());
        EXPECT_EQ(store->latest().get(), painted) << round;
        EXPECT_TRUE(near(widget->grab().toImage().pixelColor(80, 60), Qt::green)) << round;
        store->take();
    }
}

// An I420 frame shown at less than half its size is averaged over 2x2 blocks before it is scaled:
// a one-pixel checkerboard comes out as an even grey, where scaling from the full frame, which
// reads two rows and columns per pixel, would show a pattern of light and dark pixels.
TEST(QtVideoRenderer, AFrameShrunkToLessThanHalfIsAveragedFirst) {
    constexpr int w = 640, h = 480;
    const CMediaType mt = rgbType(MEDIASUBTYPE_I420, w, h);
    VideoFormat format;
    ASSERT_EQ(videoFormatFromMediaType(mt, &format), S_OK);
    auto store = std::make_shared<VideoFrameStore>();
    store->setFormat(format);
    std::vector<uint8_t> frame(size_t(w) * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[size_t(y) * w + size_t(x)] = (x + y) % 2 ? 235 : 16;
    ASSERT_TRUE(store->put(frame.data(), frame.size()));
    QWidget panel;
    panel.resize(300, 300);
    auto* widget = new VideoRendererWidget(store, &panel);
    widget->setGeometry(0, 0, 267, 200);  // 2.4 times smaller
    panel.show();
    widget->takeFrame();
    const QImage shot = widget->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(267, 200));
    int lowest = 255, highest = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const int g = qGreen(shot.pixel(x, y));
            lowest = std::min(lowest, g), highest = std::max(highest, g);
        }
    EXPECT_LE(highest - lowest, 4);
    EXPECT_NEAR((highest + lowest) / 2, 128, 8);
}
