// The capture object on the synthetic test devices: state changes, graph tear-down, topology,
// events and their messages, snapshots, formats.
#include <QWidget>
#include <cstring>

#include "CaptureFixture.h"
#include "app/capture/TKavroCCTVCrossBarBuilder.h"
#include "app/capture/uKvExceptions.h"
#include "app/capture/uKvTagName.h"
#include "platform/com/ComRuntime.h"
#include "platform/media/MediaTypes.h"

namespace {

bool hasFilter(TKvAsfCap& cap, const std::string& name) {
    ComPtr<IBaseFilter> f;
    return SUCCEEDED(cap.Graph()->FindFilterByName(name.c_str(), f.put()));
}

int filterCount(TKvAsfCap& cap) {
    ComPtr<IEnumFilters> e;
    cap.Graph()->EnumFilters(e.put());
    int n = 0;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.put(), nullptr) == S_OK) ++n;
    return n;
}

// ConnectedTo fails on a pin without a peer, so the first success settles the answer. A filter
// without pins counts as unconnected.
bool anyPinConnected(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.put());
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(peer.put()))) return true;
    }
    return false;
}

}  // namespace

// Only leaving state 0 builds the graph. The count goes to 1 on the first start, stays there
// through 2, 1, 2, and reaches 2 after a stop and a new start.
TEST_F(CaptureTest, SetStateBuildsOnceAndSameStateIsNoOp) {
    auto cap = makeCapture();
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetState(0);  // same state: nothing
    EXPECT_EQ(cap->BuildCount(), 0);
    cap->SetState(2);
    EXPECT_EQ(cap->BuildCount(), 1);
    cap->SetState(2);
    cap->SetState(1);
    cap->SetState(2);
    EXPECT_EQ(cap->BuildCount(), 1);
    EXPECT_EQ(cap->State(), 2);
    cap->SetState(0);
    cap->SetState(2);
    EXPECT_EQ(cap->BuildCount(), 2);
    cap->SetState(0);
}

// Clearing drops connections and helper filters but keeps the tagged ones, so the chosen devices
// survive a rebuild. The ids handed to ClearGraph name tagged filters that must go as well.
TEST_F(CaptureTest, ClearGraphKeepsTaggedFiltersUnconnected) {
    auto cap = makeCapture();
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetState(1);
    cap->SetState(0);
    // Built: source, detector, Smart Tee, renderer (and any converter the graph inserted); one
    // foreign filter added as the graph would add one.
    EXPECT_TRUE(hasFilter(*cap, "-ManIns-SmartTee(REMOVE)"));
    ComPtr<IBaseFilter> foreign;
    ASSERT_EQ(createInstance(CLSID_NullRenderer, foreign), S_OK);
    ASSERT_EQ(cap->Graph()->AddFilter(foreign.get(), "Null Renderer"), S_OK);
    // Source, detector, tee, renderer and the foreign filter make five; an inserted converter
    // would raise the count, hence a lower bound.
    EXPECT_GE(filterCount(*cap), 5);
    cap->ClearGraph({});
    // The tee and the foreign filter are gone, along with any converter, which leaves source,
    // detector and renderer.
    EXPECT_EQ(filterCount(*cap), 3);
    for (const GUID& id : {CLSID_VideoInputDeviceCategory, CLSID_KavroCCTVVF, CLSID_VideoRendererDefault}) {
        ComPtr<IBaseFilter> f;
        ASSERT_EQ(cap->FindTaggedFilter(id, f), S_OK) << TagName(id);
        EXPECT_FALSE(anyPinConnected(f.get())) << TagName(id);
    }
    // Naming the source's category takes it out too: 3 - 1 = 2.
    cap->ClearGraph({CLSID_VideoInputDeviceCategory});
    EXPECT_FALSE(hasFilter(*cap, "-ManIns-VS"));
    EXPECT_EQ(filterCount(*cap), 2);
}

TEST_F(CaptureTest, SourcesByNameAndErrors) {
    auto cap = makeCapture();
    try {
        cap->SetVideoDevice("Brak Takiej Kamery");
        FAIL() << "no error";
    } catch (const EKvDevEnumDevNotFound& e) {
        EXPECT_STREQ(e.what(), "Urządzenie Brak Takiej Kamery nie jest podłączone");
    }
    cap->SetVideoDevice("kavro test pattern");  // names compare ignoring case
    EXPECT_TRUE(hasFilter(*cap, "-ManIns-VS"));
    EXPECT_FALSE(cap->IsBridgeChannel());
    // An empty name is no lookup error: it takes the current source out of the graph.
    cap->SetVideoDevice("");
    EXPECT_FALSE(hasFilter(*cap, "-ManIns-VS"));
    // Without a video source the chain is not built; an audio chain alone is.
    cap->SetAudioDevice("Kavro Test Tone");
    cap->SetState(2);
    EXPECT_TRUE(hasFilter(*cap, "-ManIns-KvCCTTVAF"));
    EXPECT_FALSE(hasFilter(*cap, "-ManIns-KvCCTTVVF"));
    cap->SetState(0);
}

TEST_F(CaptureTest, MissingVideoSourceFailsWithTheVideoText) {
    auto cap = makeCapture();
    cap->SetVideoDevice("Kavro Test Pattern");
    // Clearing with the category removes the filter but leaves the device name set. The next start
    // therefore still expects video and has to fail, unlike a start with no video device named.
    cap->ClearGraph({CLSID_VideoInputDeviceCategory});  // named, but its source is gone from the graph
    ASSERT_EQ(cap->VideoDevice(), "Kavro Test Pattern");
    try {
        cap->SetState(2);
        FAIL() << "no error";
    } catch (const EKvASF& e) {
        // Finding the prefix at position 0 means the message starts with it; the rest of the text
        // is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Nie można zrenderować strumienia wideo: ", 0), 0u) << e.what();
    }
    // A failed start must leave the object stopped, not halfway between states.
    EXPECT_EQ(cap->State(), 0);
}

// With preview off the writer hangs on the tee's first output, with preview on it moves to the
// second. Both passes build a fresh capture object, so no pins carry over.
TEST_F(CaptureTest, WriterAudioComesFromTheTeeOutputForThePreviewSetting) {
    for (bool preview : {false, true}) {
        auto cap = makeCapture();
        cap->SetVideoDevice("Kavro Test Pattern");
        cap->SetAudioDevice("Kavro Test Silence");
        cap->SetAudioPreview(preview);
        cap->SetStreamPort(0);
        cap->SetRecordToFile(true);
        cap->SetRecordOnDetection(true);  // no file without detection
        cap->SetOutputFolder(recordingsFolder());
        cap->SetProfileText(storedProfile(0));
        try {
            cap->SetState(1);
        } catch (const EKvASF& e) {
            // The machine has no sound output for the audio renderer.
            if (preview) GTEST_SKIP() << e.what();
            throw;
        }
        ComPtr<IBaseFilter> tee;
        ASSERT_EQ(cap->Graph()->FindFilterByName("-ManIns-InfTee(REMOVE)", tee.put()), S_OK);
        ComPtr<IPin> out = TKvAsfCap::FindPin(tee.get(), PINDIR_OUTPUT, preview ? PIN_SECOND : PIN_FIRST);
        ComPtr<IPin> peer;
        ASSERT_EQ(out->ConnectedTo(peer.put()), S_OK) << "preview " << preview;
        PIN_INFO info{};
        peer->QueryPinInfo(&info);
        // QueryPinInfo returns the owning filter with a reference already added. attach takes that
        // reference over, so it is released once when owner goes out of scope.
        ComPtr<IBaseFilter> owner = ComPtr<IBaseFilter>::attach(info.pFilter);
        EXPECT_TRUE(isSameObject(owner.get(), cap->AsfWriter().get())) << "preview " << preview;
        EXPECT_TRUE(recordings().empty());
        cap->SetState(0);
    }
}

TEST_F(CaptureTest, NoWriterWithoutRecordingOrStreaming) {
    auto cap = makeCapture();
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetState(2);
    EXPECT_FALSE(cap->AsfWriter());
    EXPECT_FALSE(hasFilter(*cap, "-ManIns-WMVWriter"));
    cap->SetState(0);
}

// The cases run in order on one object, and detection state carries over between them, so
// reordering the table changes the expected texts.
TEST_F(CaptureTest, EventMessagesOfTheTable) {
    auto cap = makeCapture(4);
    struct Case {
        long code;
        LONG_PTR p1, p2;
        std::vector<std::string> expected;
    };
    // The connect and disconnect events carry this structure's address in their second parameter,
    // so it has to outlive the loop.
    WM_CLIENT_PROPERTIES_EX client{sizeof(WM_CLIENT_PROPERTIES_EX), "10.0.0.7", "5000", ""};
    // For detection events the first parameter selects the text, 2 for motion and 1 for sound, and
    // the second switches it on or off. Sound starting while motion is active logs nothing,
    // because detection is already on; after motion ends, the same event logs its line.
    const Case cases[] = {
        {EC_FRAMES_LATE, 40, 100, {"Nie wszystkie klatki są renderowane lub zapisywane z powodu małej wydajności systemu."}},
        {EC_DETECTION_CHANGED, 2, 1, {"Detekcja ruchu."}},
        {EC_DETECTION_CHANGED, 1, 1, {}},  // same state: nothing
        {EC_DETECTION_CHANGED, 2, 0, {"Brak ruchu od 5 sek."}},
        {EC_DETECTION_CHANGED, 1, 1, {"Detekcja dźwięku."}},
        {EC_DETECTION_CHANGED, 1, 0, {"Brak dźwięku od 5 sek."}},
        {EC_WRITER_STATUS, WMT_CLIENT_CONNECT_EX, LONG_PTR(&client),
         {"Podłączenie komputera 10.0.0.7 do strumienia podglądu zdalnego"}},
        {EC_WRITER_STATUS, WMT_CLIENT_DISCONNECT_EX, LONG_PTR(&client),
         {"Rozłączenie komputera 10.0.0.7 od strumienia podglądu zdalnego"}},
        {EC_COMPLETE, 0, 0, {}},  // not recording
        {EC_TIMER_TICK, 0, 0, {}},
        {0x1234, 0, 0, {}},
    };
    for (const auto& c : cases) {
        // The log keeps growing across cases, so only lines past this index belong to the current
        // one.
        const size_t before = lines().size();
        cap->HandleGraphEvent(c.code, c.p1, c.p2);
        std::vector<std::string> got;
        for (size_t i = before; i < lines().size(); ++i) got.push_back(lines()[i].text);
        EXPECT_EQ(got, c.expected) << std::hex << c.code;
    }
    // One connect and one disconnect cancel out.
    EXPECT_EQ(cap->ClientCount(), 0);
    cap->SetRecordToFile(true);
    cap->HandleGraphEvent(EC_ERRORABORT, 0x80004005, 0);
    // The 3 before the code is not the camera number, which is 4 here.
    EXPECT_EQ(lines().back().text, "Nagrywanie przerwane. Kod błędu: 3-80004005");
    EXPECT_EQ(lines().back().level, 3000);
}

// No event is passed in by hand here: the line can only appear if the running graph's own events
// reach the object while waitLogged pumps the loop.
TEST_F(CaptureTest, GraphEventsArriveThroughTheEventLoop) {
    auto cap = makeCapture();
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetState(1);
    // State 1 has already built the graph, so the detector exists and gets its threshold before
    // the object goes to state 2.
    setDetectorThreshold(*cap, 2);
    cap->SetState(2);
    EXPECT_TRUE(waitLogged("Detekcja ruchu.", 10000));
    EXPECT_TRUE(cap->DetectionActive());
    cap->SetState(0);
}

TEST_F(CaptureTest, SnapshotJpegThenNoPicture) {
    auto cap = makeCapture(5);
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetState(1);
    setDetectorThreshold(*cap, 2);
    cap->SetState(2);
    ASSERT_TRUE(waitLogged("Detekcja ruchu.", 10000));
    QByteArray jpeg;
    // A detection line does not guarantee that a picture is ready. The snapshot error means "not
    // yet" and leads to another try, while any other exception ends the test.
    ASSERT_TRUE(spinUntil([&] {
        try {
            cap->TakeSnapshotJPEG(jpeg);
            return true;
        } catch (const EKvASFSnapshot&) {
            return false;
        }
    }, 10000));
    cap->SetState(0);
    ASSERT_GT(jpeg.size(), 100);
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_EQ(uint8_t(jpeg[0]), 0xFF);
    EXPECT_EQ(uint8_t(jpeg[1]), 0xD8);
    // The description is stored as plain text inside the JPEG and carries the camera number given
    // to makeCapture.
    EXPECT_TRUE(jpeg.contains("Kavro CCTV 3 Kamera 5, Sekwencja "));
    EXPECT_TRUE(jpeg.contains(QByteArray("\xFF\xC0", 2)));  // baseline frame header
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg, "JPG"));
    // A picture is handed out once. This call uses up a frame that may be left over, so the next
    // one must find nothing.
    try {
        cap->TakeSnapshotJPEG(jpeg);
    } catch (const EKvASFSnapshot&) {
    }  // a frame kept while stopping may still be pending
    try {
        cap->TakeSnapshotJPEG(jpeg);
        FAIL() << "second snapshot without a new frame";
    } catch (const EKvASFSnapshot& e) {
        EXPECT_STREQ(e.what(), "Brak obrazu.");
    }
}

TEST_F(CaptureTest, DigitalZoomAndLiveSnapshotOnTheRenderer) {
    auto cap = makeCapture(3);
    cap->SetVideoDevice("Kavro Test Pattern");
    cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, "640x480 YUYV", "");
    ASSERT_EQ(cap->GetVideoInfo().biWidth, 640);
    cap->SetState(2);
    // Until the renderer holds a picture the snapshot throws, so it is retried for up to ten
    // seconds.
    ASSERT_TRUE(spinUntil([&] {
        try {
            cap->SaveLiveSnapshot();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }, 10000));

    auto video = cap->Graph().as<IBasicVideo>();
    ASSERT_TRUE(video);
    cap->DigitalZoom(VK_LEFT);  // at L = 0: nothing
    long sl, st, sw, sh;
    video->GetSourcePosition(&sl, &st, &sw, &sh);
    EXPECT_EQ(TKvRect({sl, st, sw, sh}), TKvRect({0, 0, 640, 480}));
    // Each step moves the left edge by 8 and the top by 6 and takes 16 and 12 off the size. From
    // 640x480 that gives 8,6 624x468, then 16,12 608x456, so the centre and the 4:3 shape stay.
    cap->DigitalZoom(VK_ADD);
    cap->DigitalZoom(VK_ADD);
    video->GetSourcePosition(&sl, &st, &sw, &sh);
    EXPECT_EQ(TKvRect({sl, st, sw, sh}), TKvRect({16, 12, 608, 456}));
    cap->DigitalZoom(VK_HOME);
    video->GetSourcePosition(&sl, &st, &sw, &sh);
    EXPECT_EQ(TKvRect({sl, st, sw, sh}), TKvRect({0, 0, 640, 480}));

    const std::string file = cap->SaveLiveSnapshot();
    EXPECT_NE(file.find("-[Kamera_3]-"), std::string::npos);
    // The last ".bmp" sitting four characters before the end means the name ends with it.
    EXPECT_EQ(file.rfind(".bmp"), file.size() - 4);
    QFile bmp(QString::fromStdString(file));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    const QByteArray data = bmp.readAll();
    // The 14-byte file header and the 40-byte info header make 54 bytes, so anything beyond that
    // is picture data.
    ASSERT_GT(data.size(), 54);
    EXPECT_EQ(data.left(2), "BM");
    uint16_t bits = 0;
    // The bit count lies 14 bytes into the info header, at offset 14 + 14 = 28. Copying it avoids
    // reading through a pointer that may be misaligned.
    std::memcpy(&bits, data.constData() + 28, 2);
    EXPECT_EQ(bits, 24);
    bmp.remove();
    cap->SetState(0);
}

TEST_F(CaptureTest, VideoFormatsListCacheWalkAndFrameRate) {
    auto cap = makeCapture();
    cap->SetVideoDevice("Kavro Test Pattern");
    const std::string formats = cap->ListVideoFormats(PIN_CATEGORY_CAPTURE, true, "");
    EXPECT_EQ(formats.rfind("\"320x240 YUYV 16 bit\"", 0), 0u) << formats;  // the current format first
    EXPECT_NE(formats.find("\"160x120 RGB 24 bit\""), std::string::npos) << formats;
    EXPECT_NE(formats.find("\"640x480 RGB 24 bit\""), std::string::npos) << formats;
    cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, "640x480 RGB", "");
    // With false as the second argument the result must equal the cached list, even though a YUYV
    // filter is given and the current format is now RGB.
    EXPECT_EQ(cap->ListVideoFormats(PIN_CATEGORY_CAPTURE, false, "YUYV"), cap->FormatListCache());
    const BITMAPINFOHEADER info = cap->GetVideoInfo();
    EXPECT_EQ(info.biWidth, 640);
    EXPECT_EQ(info.biBitCount, 24);
    // A size the device does not offer is refused, not replaced by a near one.
    EXPECT_THROW(cap->SetVideoFormat(PIN_CATEGORY_CAPTURE, "1920x1080", ""), EKvASFInvalidParameter);
    cap->SetFrameRate(10);
    EXPECT_NEAR(cap->GetFrameRate(), 10.0, 0.01);
    try {
        cap->SetFrameRate(100);
        FAIL() << "100 fps accepted";
    } catch (const EDirectShowException& e) {
        // The rejected rate surfaces as a media type error, so callers have to expect a DirectShow
        // exception here, not the parameter error of SetVideoFormat.
        EXPECT_EQ(e.ErrorCode, VFW_E_INVALIDMEDIATYPE);
    }
    EXPECT_FALSE(cap->ShowFilterSettings(CLSID_VideoInputDeviceCategory, 0));
    try {
        cap->GetCameraControl();
        FAIL();
    } catch (const EDirectShowException& e) {
        // The test pattern has no camera control of its own, and asking for it throws instead of
        // returning null.
        EXPECT_EQ(e.ErrorCode, E_NOTIMPL);
    }
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(cap->FindTaggedFilter(CLSID_VideoInputDeviceCategory, source), S_OK);
    try {
        // The builder examines the source filter itself, so it needs the real filter from the
        // graph and not the device name.
        CreateKavroCCTVCrossBar(cap->Graph().get(), source.get());
        FAIL() << "the test pattern is no multi-input card";
    } catch (const EKavroCCTVCrossBar& e) {
        EXPECT_STREQ(e.what(), "To nie jest wielokanałowe urządzenie przechwytujące");
    }
}
