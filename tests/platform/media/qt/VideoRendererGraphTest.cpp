// The renderer at the end of a real capture chain: the moving test pattern, the colour
// converter put in by intelligent connect, the window in a panel, driven through the graph's
// own IVideoWindow and IBasicVideo as the capture objects drive it.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "VideoRendererTestSupport.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/Moniker.h"
#include "platform/media/qt/QtVideoRenderer.h"
#include "platform/media/qt/VideoRendererWidget.h"
#include "tests/support/TestFolders.h"

using namespace rendertest;

namespace {

ComPtr<IMoniker> findTestPattern() {
    const char* old = std::getenv("KAVRO_TEST_DEVICES");
    const std::string saved = old ? old : "";
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    ComPtr<IMoniker> found;
    ComPtr<ICreateDevEnum> devEnum;
    createInstance(CLSID_SystemDeviceEnum, devEnum);
    ComPtr<IEnumMoniker> e;
    if (devEnum && devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.put(), 0) == S_OK) {
        IMoniker* m = nullptr;
        ULONG got = 0;
        while (!found && e->Next(1, &m, &got) == S_OK) {
            ComPtr<IMoniker> mk = ComPtr<IMoniker>::attach(m);
            if (monikerProperty(m, "FriendlyName") == "Kavro Test Pattern") found = mk;
        }
    }
    if (old)
        setenv("KAVRO_TEST_DEVICES", saved.c_str(), 1);
    else
        unsetenv("KAVRO_TEST_DEVICES");
    return found;
}

ComPtr<IPin> firstPin(IBaseFilter* filter, PIN_DIRECTION want) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.put());
    IPin* p = nullptr;
    ULONG got = 0;
    while (pins && pins->Next(1, &p, &got) == S_OK) {
        ComPtr<IPin> pin = ComPtr<IPin>::attach(p);
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == want) return pin;
    }
    return nullptr;
}

// Pixels of `image` inside `area` that are not the black the window starts with.
int pictureSamples(const QImage& image, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4)
            if (image.pixelColor(x, y) != QColor(Qt::black)) ++count;
    return count;
}

class RendererGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto moniker = findTestPattern();
        ASSERT_TRUE(moniker);
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.putVoid()), S_OK);
        ASSERT_EQ(createInstance(CLSID_VideoRendererDefault, rendererFilter), S_OK);
        renderer = dynamic_cast<CQtVideoRenderer*>(rendererFilter.get());
        ASSERT_NE(renderer, nullptr);
        ASSERT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
        ASSERT_EQ(graph->AddFilter(source.get(), "-ManIns-VS"), S_OK);
        ASSERT_EQ(graph->AddFilter(rendererFilter.get(), "-ManIns-UNK{6BC1CFFA-8FC1-4261-AC22-CFB4CC38DB50}"), S_OK);
        ASSERT_EQ(graph->Connect(firstPin(source.get(), PINDIR_OUTPUT).get(),
                                 firstPin(rendererFilter.get(), PINDIR_INPUT).get()),
                  S_OK);
        ASSERT_EQ(graph.as(control), S_OK);
        ASSERT_EQ(graph.as(window), S_OK);
        ASSERT_EQ(graph.as(video), S_OK);
        panel.resize(400, 400);
        panel.show();
    }
    void TearDown() override {
        if (control) control->Stop();
    }

    TestFolders folders;
    QWidget panel;
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> rendererFilter;
    CQtVideoRenderer* renderer = nullptr;  // rendererFilter's object
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IVideoWindow> window;
    ComPtr<IBasicVideo> video;
};

}  // namespace

TEST_F(RendererGraphTest, ShowsTheMovingPatternInThePanelAndGrabsIt) {
    // As a capture object hosts its renderer in a panel and letterboxes it.
    window->put_AutoShow(OAFALSE);
    window->put_Owner(reinterpret_cast<OAHWND>(&panel));
    window->put_WindowStyle(0x56000000);
    window->put_Visible(OATRUE);
    window->put_Caption("KavroVideoRenderer");
    window->put_MessageDrain(reinterpret_cast<OAHWND>(&panel));
    long vw = 0, vh = 0;
    ASSERT_EQ(video->GetVideoSize(&vw, &vh), S_OK);
    ASSERT_GT(vw, 0);
    ASSERT_GT(vh, 0);
    const long height = 400 * vh / vw;
    window->SetWindowPosition(0, (400 - height) / 2, 400, height);

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    VideoRendererWidget* widget = renderer->videoWidget();
    ASSERT_EQ(findVideoRendererWindow(&panel, "KavroVideoRenderer"), widget);
    ASSERT_TRUE(pumpUntil([&] { return widget->framesTaken() >= 3; }));

    long size = 0;
    ASSERT_EQ(video->GetCurrentImage(&size, nullptr), S_OK);
    std::vector<uint8_t> dib(size_t(size), 0);
    ASSERT_EQ(video->GetCurrentImage(&size, reinterpret_cast<long*>(dib.data())), S_OK);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    EXPECT_EQ(h.biWidth, vw);
    EXPECT_EQ(std::abs(h.biHeight), vh);
    EXPECT_EQ(size_t(size), 40 + size_t(h.biSizeImage) + (h.biCompression == BI_BITFIELDS ? 12 : 0));
    EXPECT_TRUE(std::any_of(dib.begin() + 40, dib.end(), [](uint8_t b) { return b != 0; }));

    // The panel's screenshot shows the picture inside the window's rectangle.
    const QImage shot = panel.grab().toImage();
    const QRect area = widget->geometry();
    const int samples = ((area.width() + 3) / 4) * ((area.height() + 3) / 4);
    EXPECT_GT(pictureSamples(shot, area), samples / 2);

    // Digital zoom through the graph: a quarter of the picture, then back to all of it.
    EXPECT_EQ(video->SetSourcePosition(vw / 4, vh / 4, vw / 2, vh / 2), S_OK);
    long l, t, w, hh;
    ASSERT_EQ(video->GetSourcePosition(&l, &t, &w, &hh), S_OK);
    EXPECT_TRUE(l == vw / 4 && t == vh / 4 && w == vw / 2 && hh == vh / 2);
    EXPECT_EQ(video->SetSourcePosition(vw / 2, 0, vw, vh), E_INVALIDARG);
    EXPECT_EQ(video->SetDefaultSourcePosition(), S_OK);
    ASSERT_EQ(video->GetSourcePosition(&l, &t, &w, &hh), S_OK);
    EXPECT_TRUE(l == 0 && t == 0 && w == vw && hh == vh);
    EXPECT_EQ(control->Stop(), S_OK);
}

// A GUI thread that does not get to its events does not hold the camera up: frames keep
// arriving, the store keeps only the newest, and the drop counter grows.
TEST_F(RendererGraphTest, BusyGuiThreadMakesTheRendererDropFramesNotWait) {
    window->put_Owner(reinterpret_cast<OAHWND>(&panel));
    window->put_Visible(OATRUE);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // No events processed here: the GUI thread is "busy".
    for (int i = 0; i < 2000 && renderer->receivedFrames() < 10; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long received = renderer->receivedFrames();
    ASSERT_GE(received, 10);
    EXPECT_GE(renderer->droppedFrames(), received - 1);
    EXPECT_EQ(renderer->videoWidget()->framesTaken(), 0);

    // Back in its loop, the GUI thread shows the newest frame and the stream carries on.
    EXPECT_TRUE(pumpUntil([&] { return renderer->videoWidget()->framesTaken() >= 2; }));
    EXPECT_EQ(control->Stop(), S_OK);
}
