// The synthetic capture devices: listing, the capture pin's category and stream configuration,
// and what they deliver (moving vs still pictures, tone vs silence, time stamps).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "GraphTestFilters.h"
#include "platform/media/BaseRenderer.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/filters/FrameConverter.h"
#include "platform/media/filters/TestDvrSource.h"
#include "platform/media/filters/TestPatternSource.h"
#include "platform/media/filters/TestToneSource.h"
#include "tests/support/TestFolders.h"

namespace {

// Keeps a copy of every sample it renders.
class SampleCatcher : public CBaseRenderer {
public:
    // One rendered sample, copied out so that it stays valid after the source has reused the
    // buffer.
    struct Sample {
        std::vector<uint8_t> data;
        REFERENCE_TIME start = 0, stop = 0;
        bool hasTimes = false;
        bool syncPoint = false;
    };

    // Takes any valid type, or only types of `major` (and `subtype`) when one is given.
    explicit SampleCatcher(const GUID& major = GUID_NULL, const GUID& subtype = GUID_NULL)
        : CBaseRenderer("Sample catcher", nullptr, GUID_NULL, "In"), major_(major), subtype_(subtype) {}

    // GUID_NULL stands for "any" in both filters. The subtype is compared even when no major type
    // was given.
    HRESULT CheckMediaType(const CMediaType* type) override {
        if (!type->IsValid()) return S_FALSE;
        if (subtype_ != GUID_NULL && !(type->subtype == subtype_)) return S_FALSE;
        return major_ == GUID_NULL || type->majortype == major_ ? S_OK : S_FALSE;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        Sample s;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        s.data.assign(p, p + sample->GetActualDataLength());
        // S_OK means that both times are set; a sample with just a start time answers another
        // success code and counts as having none.
        s.hasTimes = sample->GetTime(&s.start, &s.stop) == S_OK;
        s.syncPoint = sample->IsSyncPoint() == S_OK;
        // Taken after the bytes have been copied, so a waiting test holds up the streaming thread
        // as little as possible.
        std::lock_guard g(lock_);
        samples_.push_back(std::move(s));
        arrived_.notify_all();
        return S_OK;
    }
    // The first `count` samples (fewer if they do not come within a generous bound).
    std::vector<Sample> waitFor(size_t count) {
        std::unique_lock g(lock_);
        // The condition is checked before sleeping and after each wake-up, so samples that came
        // early are seen and stray wake-ups do no harm. After 10 seconds it gives up and the
        // caller sees too few samples.
        arrived_.wait_for(g, std::chrono::seconds(10), [&] { return samples_.size() >= count; });
        // A source running without a clock may have delivered more than was asked for; the extra
        // samples are left out.
        return {samples_.begin(), samples_.begin() + long(std::min(count, samples_.size()))};
    }

private:
    const GUID major_;
    const GUID subtype_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Sample> samples_;  // guarded by lock_
};

// An unknown name gives an empty pointer, because the result of FindPin is not looked at.
ComPtr<IPin> pinOf(IBaseFilter* filter, const char* name) {
    ComPtr<IPin> pin;
    filter->FindPin(name, pin.put());
    return pin;
}

// Connects source "Capture" -> catcher, runs both without a clock (as fast as the catcher takes
// samples), collects `count` samples and stops.
std::vector<SampleCatcher::Sample> capture(IBaseFilter* source, size_t count, CMediaType* connected = nullptr) {
    ComPtr<SampleCatcher> catcher(new SampleCatcher());
    ComPtr<IPin> out = pinOf(source, "Capture");
    ComPtr<IPin> in = pinOf(catcher.get(), "In");
    // EXPECT and not ASSERT, since a fatal check needs a function that returns void.
    EXPECT_EQ(out->Connect(in.get(), nullptr), S_OK);
    // Has to be read now: the type is gone once the pins are disconnected below.
    if (connected) out->ConnectionMediaType(connected);
    source->SetSyncSource(nullptr);
    // The catcher runs before the source starts, so the first frame finds it ready.
    catcher->Run(0);
    source->Run(0);
    // The samples are copies, so they stay valid after both filters have stopped.
    std::vector<SampleCatcher::Sample> samples = catcher->waitFor(count);
    source->Stop();
    catcher->Stop();
    // Each pin drops its own side of the link. This lets the same device be connected again
    // afterwards.
    out->Disconnect();
    in->Disconnect();
    return samples;
}

// Sets KAVRO_TEST_DEVICES for the life of the object and restores what was there.
class TestDevicesVariable {
public:
    // A null value removes the variable, which is a different case from setting it to an empty or
    // "0" value.
    explicit TestDevicesVariable(const char* value) {
        // The old text is copied because the pointer from getenv may not survive the setenv below.
        if (const char* old = std::getenv("KAVRO_TEST_DEVICES")) saved_ = old, had_ = true;
        if (value) {
            setenv("KAVRO_TEST_DEVICES", value, 1);
        } else {
            unsetenv("KAVRO_TEST_DEVICES");
        }
    }
    // Objects must go away in the reverse order of their making, as scopes do by themselves, or an
    // older value would be restored too early.
    ~TestDevicesVariable() {
        if (had_) {
            setenv("KAVRO_TEST_DEVICES", saved_.c_str(), 1);
        } else {
            unsetenv("KAVRO_TEST_DEVICES");
        }
    }

private:
    std::string saved_;
    // Tells "was not set" from "was set to an empty string", which saved_ alone cannot.
    bool had_ = false;
};

// The devices are switched on just for the lookup and the creation; the old setting is back when
// this returns, and the filter is used without it.
ComPtr<IBaseFilter> openDevice(REFCLSID category, const std::string& path) {
    TestDevicesVariable on("1");
    for (const DeviceEntry& d : providedDevices(category)) {
        if (d.devicePath != path) continue;
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(d.create(filter.put()), S_OK);
        return filter;
    }
    // Records the failure but still returns, with an empty pointer, so callers check the device
    // before using it.
    ADD_FAILURE() << "no device " << path;
    return {};
}

// The returned interface holds its own reference, so it stays usable after the temporary pin
// pointer is gone.
ComPtr<IAMStreamConfig> streamConfigOf(IBaseFilter* filter) {
    ComPtr<IAMStreamConfig> config;
    EXPECT_EQ(pinOf(filter, "Capture").as(config), S_OK);
    return config;
}

// The types the pin enumerates, in order.
std::vector<CMediaType> offeredTypes(IPin* pin) {
    std::vector<CMediaType> out;
    ComPtr<IEnumMediaTypes> types;
    EXPECT_EQ(pin->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    // Next answers S_FALSE at the end of the list. Each type is allocated for the caller, so it is
    // copied into the vector first and then freed.
    while (types && types->Next(1, &mt, nullptr) == S_OK) {
        out.emplace_back(*mt);
        deleteMediaType(mt);
    }
    return out;
}

// The interval is in units of 100 ns, so 400000 means 25 frames a second and 10000000 means one.
CMediaType videoType(const GUID& subtype, int w, int h, REFERENCE_TIME interval) {
    CMediaType mt;
    EXPECT_EQ(makeVideoMediaType(subtype, w, h, interval, &mt), S_OK);
    return mt;
}

class TestDevices : public ::testing::Test {
protected:
    TestFolders folders_;
};

}  // namespace

TEST_F(TestDevices, AreListedOnlyWhenEnabled) {
    struct Expected {
        const GUID* category;
        std::vector<std::pair<std::string, std::string>> devices;  // name, path
        // The class shared by the devices of the category, apart from the DVR, which has a class
        // of its own and is handled in the loop below.
        CLSID clsid;
    };
    const Expected expected[] = {
        {&CLSID_VideoInputDeviceCategory,
         {{"Kavro Test Pattern", "test:pattern"}, {"Kavro Still Pattern", "test:still"}, {"Kavro Test DVR", "test:/pci/dvr4"}},
         CLSID_KavroTestPatternSource},
        {&CLSID_AudioInputDeviceCategory,
         {{"Kavro Test Tone", "test:tone"}, {"Kavro Test Silence", "test:silence"}},
         CLSID_KavroTestToneSource},
    };
    for (const Expected& e : expected) {
        auto testDevices = [&] {
            std::vector<std::pair<std::string, std::string>> found;
            for (const DeviceEntry& d : providedDevices(*e.category)) {
                // rfind from position 0 is a "starts with" test. It skips other devices listed in
                // the same category.
                if (d.devicePath.rfind("test:", 0) != 0) continue;
                EXPECT_EQ(d.clsid, d.friendlyName == "Kavro Test DVR" ? CLSID_KavroTestDvrSource : e.clsid)
                    << d.friendlyName;
                found.emplace_back(d.friendlyName, d.devicePath);
            }
            return found;
        };
        {
            // The braces end this setting before the next one begins, so each check starts from
            // the surrounding environment.
            TestDevicesVariable off(nullptr);
            EXPECT_TRUE(testDevices().empty());
        }
        {
            // The value "0" must count as off, just like a variable that is not set.
            TestDevicesVariable off("0");
            EXPECT_TRUE(testDevices().empty());
        }
        TestDevicesVariable on("1");
        // Compares the order of the devices as well as their names and paths.
        EXPECT_EQ(testDevices(), e.devices);
    }
}

TEST_F(TestDevices, ClassIdCreatesTheMovingPatternAndTheTone) {
    for (const CLSID* clsid : {&CLSID_KavroTestPatternSource, &CLSID_KavroTestToneSource}) {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(createInstance(*clsid, filter), S_OK);
        CLSID got{};
        EXPECT_EQ(filter->GetClassID(&got), S_OK);
        EXPECT_EQ(got, *clsid);
        EXPECT_TRUE(pinOf(filter.get(), "Capture"));
    }
    ComPtr<IBaseFilter> pattern;
    ASSERT_EQ(createInstance(CLSID_KavroTestPatternSource, pattern), S_OK);
    // Two differing frames show that the plain class id gives the moving picture and not the still
    // one.
    const auto frames = capture(pattern.get(), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[0].data, frames[1].data);
}

TEST_F(TestDevices, CapturePinReportsItsCategory) {
    for (const char* path : {"test:pattern", "test:tone"}) {
        ComPtr<IBaseFilter> device = openDevice(
            path == std::string("test:tone") ? CLSID_AudioInputDeviceCategory : CLSID_VideoInputDeviceCategory, path);
        ASSERT_TRUE(device);
        ComPtr<IKsPropertySet> props;
        ASSERT_EQ(pinOf(device.get(), "Capture").as(props), S_OK) << path;
        GUID category{};
        DWORD returned = 0;
        EXPECT_EQ(
            props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &returned),
            S_OK);
        EXPECT_EQ(category, PIN_CATEGORY_CAPTURE) << path;
        EXPECT_EQ(returned, sizeof(GUID));
        // Eight bytes cannot hold a 16-byte GUID, so the pin must refuse and not write a part of
        // it.
        EXPECT_EQ(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned),
                  E_UNEXPECTED);
        // The right property set with a property number it does not have.
        EXPECT_EQ(props->Get(AMPROPSETID_Pin, 7, nullptr, 0, &category, sizeof category, &returned),
                  E_PROP_ID_UNSUPPORTED);
        // Here a category GUID is passed where a property set belongs, to get the error for an
        // unknown set and not the one for an unknown property.
        EXPECT_EQ(props->Get(PIN_CATEGORY_PREVIEW, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                             &returned),
                  E_PROP_SET_UNSUPPORTED);
    }
}

TEST_F(TestDevices, VideoStreamCapsListThreeSizesInYuyvThenRgb24) {
    ComPtr<IBaseFilter> device = openDevice(CLSID_VideoInputDeviceCategory, "test:pattern");
    ASSERT_TRUE(device);
    ComPtr<IAMStreamConfig> config = streamConfigOf(device.get());
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // Three sizes in each of two subtypes. The expected tables below depend on this order, with
    // all the YUYV sizes first.
    EXPECT_EQ(count, 6);
    EXPECT_EQ(size, 128);
    const GUID* subtypes[] = {&MEDIASUBTYPE_YUYV,  &MEDIASUBTYPE_YUYV,  &MEDIASUBTYPE_YUYV,
                              &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB24};
    const SIZE sizes[] = {{160, 120}, {320, 240}, {640, 480}, {160, 120}, {320, 240}, {640, 480}};
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        BYTE raw[128];
        ASSERT_EQ(config->GetStreamCaps(i, &mt, raw), S_OK);
        VIDEO_STREAM_CONFIG_CAPS caps;
        // Copied out of the byte array, which need not be aligned for the structure.
        std::memcpy(&caps, raw, sizeof caps);
        EXPECT_EQ(mt->subtype, *subtypes[i]) << i;
        EXPECT_EQ(validateVideoInfo(*mt), S_OK) << i;
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        EXPECT_EQ(vih->bmiHeader.biWidth, sizes[i].cx) << i;
        EXPECT_EQ(vih->bmiHeader.biHeight, sizes[i].cy) << i;
        // Rows include padding. At 160 x 120, YUYV takes 320 * 120 = 38400 bytes and RGB24 480 *
        // 120 = 57600.
        EXPECT_EQ(vih->bmiHeader.biSizeImage, dibRowBytes(sizes[i].cx, vih->bmiHeader.biBitCount) * sizes[i].cy);
        EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
        EXPECT_EQ(caps.MinOutputSize.cx, sizes[i].cx);
        EXPECT_EQ(caps.MaxOutputSize.cy, sizes[i].cy);
        // From 1/30 of a second to one whole second, in 100 ns units.
        EXPECT_EQ(caps.MinFrameInterval, 333333);
        EXPECT_EQ(caps.MaxFrameInterval, 10000000);
        // Each call allocates a new type for the caller, so it is freed inside the loop.
        deleteMediaType(mt);
    }
    AM_MEDIA_TYPE* mt = nullptr;
    BYTE raw[128];
    // The first index past the end is a normal end of the list, while a negative one is a caller's
    // mistake, so the codes differ.
    EXPECT_EQ(config->GetStreamCaps(count, &mt, raw), S_FALSE);
    EXPECT_EQ(config->GetStreamCaps(-1, &mt, raw), E_INVALIDARG);
}

TEST_F(TestDevices, SetFormatTakesOfferedSizesAndRatesOnly) {
    ComPtr<IBaseFilter> device = openDevice(CLSID_VideoInputDeviceCategory, "test:pattern");
    ASSERT_TRUE(device);
    ComPtr<IAMStreamConfig> config = streamConfigOf(device.get());

    AM_MEDIA_TYPE* current = nullptr;
    // Before any SetFormat the pin reports its default: YUYV, 320 x 240, 25 frames a second.
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_EQ(current->subtype, MEDIASUBTYPE_YUYV);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(current->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 320);
    EXPECT_EQ(vih->bmiHeader.biHeight, 240);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    deleteMediaType(current);

    struct Case {
        const char* what;
        GUID subtype;
        int w, h;
        REFERENCE_TIME interval;
        HRESULT expected;
    };
    const Case cases[] = {
        {"RGB24 640x480 30 fps", MEDIASUBTYPE_RGB24, 640, 480, 333333, S_OK},
        {"YUYV 160x120 1 fps", MEDIASUBTYPE_YUYV, 160, 120, 10000000, S_OK},
        {"YUYV 320x240 15 fps", MEDIASUBTYPE_YUYV, 320, 240, 666667, S_OK},
        {"size not offered", MEDIASUBTYPE_YUYV, 800, 600, 400000, VFW_E_INVALIDMEDIATYPE},
        {"faster than 30 fps", MEDIASUBTYPE_YUYV, 320, 240, 200000, VFW_E_INVALIDMEDIATYPE},
        {"slower than 1 fps", MEDIASUBTYPE_RGB24, 160, 120, 20000000, VFW_E_INVALIDMEDIATYPE},
        {"subtype not offered", MEDIASUBTYPE_RGB32, 320, 240, 400000, VFW_E_INVALIDMEDIATYPE},
    };
    // The interval of the last accepted case. The refused cases come after it in the table, so
    // this must be changed along with the order or the values there.
    REFERENCE_TIME lastInterval = 666667;
    for (const Case& k : cases) {
        CMediaType wanted = videoType(k.subtype, k.w, k.h, k.interval);
        EXPECT_EQ(config->SetFormat(&wanted), k.expected) << k.what;
        // A refused format has nothing to read back; the check after the loop covers what it
        // leaves behind.
        if (k.expected != S_OK) continue;
        ASSERT_EQ(config->GetFormat(&current), S_OK);
        vih = reinterpret_cast<VIDEOINFOHEADER*>(current->pbFormat);
        EXPECT_EQ(current->subtype, k.subtype) << k.what;
        EXPECT_EQ(vih->bmiHeader.biWidth, k.w) << k.what;
        EXPECT_EQ(vih->bmiHeader.biHeight, k.h) << k.what;
        EXPECT_EQ(vih->AvgTimePerFrame, k.interval) << k.what;
        deleteMediaType(current);
    }
    // A refused format leaves the last good one in place.
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(current->pbFormat)->AvgTimePerFrame, lastInterval);
    deleteMediaType(current);
    // A null pointer is refused, not taken as a request for the default format.
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
}

TEST_F(TestDevices, SetFormatWhileConnectedAcceptsOnlyTheConnectionType) {
    ComPtr<IBaseFilter> device = openDevice(CLSID_VideoInputDeviceCategory, "test:still");
    ASSERT_TRUE(device);
    ComPtr<IAMStreamConfig> config = streamConfigOf(device.get());
    CMediaType small = videoType(MEDIASUBTYPE_RGB24, 160, 120, 1000000);
    // Set before connecting, so the connection has to come out with this format and not the
    // default one.
    ASSERT_EQ(config->SetFormat(&small), S_OK);

    ComPtr<SampleCatcher> catcher(new SampleCatcher());
    ComPtr<IPin> out = pinOf(device.get(), "Capture");
    ComPtr<IPin> in = pinOf(catcher.get(), "In");
    ASSERT_EQ(out->Connect(in.get(), nullptr), S_OK);
    CMediaType connected;
    ASSERT_EQ(out->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(connected.videoInfo()->bmiHeader.biWidth, 160);

    CMediaType other = videoType(MEDIASUBTYPE_YUYV, 640, 480, 400000);
    // This format is one the pin offers, so the refusal is due to the connection alone. The same
    // call succeeds at the end, once both pins have been disconnected.
    EXPECT_EQ(config->SetFormat(&other), VFW_E_WRONG_STATE);
    // Asking for the type already in use changes nothing, so it is allowed while connected.
    EXPECT_EQ(config->SetFormat(&small), S_OK);
    out->Disconnect();
    in->Disconnect();
    EXPECT_EQ(config->SetFormat(&other), S_OK);
}

TEST_F(TestDevices, AfterSetFormatOnlyThatFormatIsOfferedAndConnects) {
    ComPtr<IBaseFilter> device = openDevice(CLSID_VideoInputDeviceCategory, "test:pattern");
    ASSERT_TRUE(device);
    ComPtr<IPin> out = pinOf(device.get(), "Capture");
    // Never configured: the current format, then every capability.
    EXPECT_EQ(offeredTypes(out.get()).size(), 7u);
    {
        // A renderer that takes RGB24 alone gets a direct connection here, since the pin may still
        // go through all its types. The same kind of renderer is refused after SetFormat below.
        ComPtr<SampleCatcher> rgbOnly(new SampleCatcher(MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
        ComPtr<IPin> in = pinOf(rgbOnly.get(), "In");
        ASSERT_EQ(out->Connect(in.get(), nullptr), S_OK);
        out->Disconnect();
        in->Disconnect();
    }

    CMediaType wanted = videoType(MEDIASUBTYPE_YUYV, 640, 480, 400000);
    ASSERT_EQ(streamConfigOf(device.get())->SetFormat(&wanted), S_OK);
    const std::vector<CMediaType> offered = offeredTypes(out.get());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].subtype, MEDIASUBTYPE_YUYV);
    EXPECT_EQ(offered[0].videoInfo()->bmiHeader.biWidth, 640);
    // A negative height just means that the top row comes first, so the sign is ignored.
    EXPECT_EQ(std::abs(offered[0].videoInfo()->bmiHeader.biHeight), 480);

    // Another type is refused even when asked for by name; a new frame rate is not another type.
    ComPtr<SampleCatcher> rgbOnly(new SampleCatcher(MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
    ComPtr<IPin> rgbIn = pinOf(rgbOnly.get(), "In");
    // With no type given, the pins try what the source offers, and that is now YUYV alone.
    EXPECT_TRUE(FAILED(out->Connect(rgbIn.get(), nullptr)));
    CMediaType rgb = videoType(MEDIASUBTYPE_RGB24, 640, 480, 400000);
    EXPECT_TRUE(FAILED(out->Connect(rgbIn.get(), &rgb)));
    ComPtr<SampleCatcher> any(new SampleCatcher());
    ComPtr<IPin> anyIn = pinOf(any.get(), "In");
    CMediaType smaller = videoType(MEDIASUBTYPE_YUYV, 320, 240, 400000);
    // This catcher takes any valid type, so the refusal must come from the source pin.
    EXPECT_TRUE(FAILED(out->Connect(anyIn.get(), &smaller)));
    // Same subtype and size at 10 frames a second where 25 was set.
    CMediaType slower = videoType(MEDIASUBTYPE_YUYV, 640, 480, 1000000);
    ASSERT_EQ(out->Connect(anyIn.get(), &slower), S_OK);
    out->Disconnect();
    anyIn->Disconnect();

    // Intelligent connect to an RGB-only renderer now goes through the colour converter at the set size.
    auto graph = graphtest::newGraph();
    ASSERT_EQ(graph->AddFilter(device.get(), "source"), S_OK);
    ASSERT_EQ(graph->AddFilter(rgbOnly.get(), "renderer"), S_OK);
    ASSERT_EQ(graph->Connect(out.get(), rgbIn.get()), S_OK);
    // A filter must sit between the two pins, because the direct connection has just been shown to
    // fail.
    ComPtr<IBaseFilter> middle = graphtest::downstreamOf(out.get());
    ASSERT_TRUE(middle);
    EXPECT_EQ(graphtest::classOf(middle.get()), CLSID_Colour);
    CMediaType atRenderer;
    ASSERT_EQ(rgbIn->ConnectionMediaType(&atRenderer), S_OK);
    EXPECT_EQ(atRenderer.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(atRenderer.videoInfo()->bmiHeader.biWidth, 640);
    // The converter changes the colour format but must keep the configured 640 x 480.
    EXPECT_EQ(std::abs(atRenderer.videoInfo()->bmiHeader.biHeight), 480);
    // Both filters leave the graph while the test still holds its own pointers to them.
    graph->RemoveFilter(device.get());
    graph->RemoveFilter(rgbOnly.get());
}

TEST_F(TestDevices, RefusedConnectionLeavesTheFormatAlone) {
    ComPtr<IBaseFilter> device = openDevice(CLSID_VideoInputDeviceCategory, "test:pattern");
    ASSERT_TRUE(device);
    ComPtr<SampleCatcher> audioOnly(new SampleCatcher(MEDIATYPE_Audio));
    // No video type can suit an audio renderer, so the source goes through its types in vain.
    EXPECT_TRUE(FAILED(pinOf(device.get(), "Capture")->Connect(pinOf(audioOnly.get(), "In").get(), nullptr)));
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(streamConfigOf(device.get())->GetFormat(&current), S_OK);
    EXPECT_EQ(current->subtype, MEDIASUBTYPE_YUYV);
    // Still the default width, so a type tried during the failed connection was not kept as the
    // current one.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(current->pbFormat)->bmiHeader.biWidth, 320);
    deleteMediaType(current);
}

TEST_F(TestDevices, MovingPatternChangesEveryFrameAndStillPatternNever) {
    struct Case {
        const char* path;
        GUID subtype;
        bool moving;
    };
    const Case cases[] = {{"test:pattern", MEDIASUBTYPE_YUYV, true},
                          {"test:pattern", MEDIASUBTYPE_RGB24, true},
                          {"test:still", MEDIASUBTYPE_YUYV, false},
                          {"test:still", MEDIASUBTYPE_RGB24, false}};
    for (const Case& k : cases) {
        ComPtr<IBaseFilter> device = openDevice(CLSID_VideoInputDeviceCategory, k.path);
        ASSERT_TRUE(device);
        CMediaType format = videoType(k.subtype, 160, 120, 500000);
        // Setting the format leaves one type to connect with, so capture() is sure to test the
        // subtype of this case.
        ASSERT_EQ(streamConfigOf(device.get())->SetFormat(&format), S_OK);
        const std::string what = std::string(k.path) + (k.subtype == MEDIASUBTYPE_YUYV ? " YUYV" : " RGB24");
        const auto frames = capture(device.get(), 4);
        ASSERT_EQ(frames.size(), 4u) << what;
        for (size_t n = 0; n < frames.size(); ++n) {
            // Each frame fills the whole image, with neither a short nor a padded buffer.
            EXPECT_EQ(frames[n].data.size(), format.videoInfo()->bmiHeader.biSizeImage) << what;
            ASSERT_TRUE(frames[n].hasTimes) << what;
            // Frames follow each other without gaps, starting at 0. At 20 frames a second, frame 3
            // runs from 1500000 to 2000000.
            EXPECT_EQ(frames[n].start, REFERENCE_TIME(n) * 500000) << what << " frame " << n;
            EXPECT_EQ(frames[n].stop, REFERENCE_TIME(n + 1) * 500000) << what << " frame " << n;
            EXPECT_TRUE(frames[n].syncPoint) << what;
            if (n > 0) {
                // Each frame is compared with the one before it: neighbours must differ for the
                // moving pattern and be identical for the still one.
                EXPECT_EQ(frames[n].data != frames[n - 1].data, k.moving) << what << " frame " << n;
            }
        }
    }
}

TEST_F(TestDevices, ToneIsASineAndSilenceIsZero) {
    struct Case {
        const char* path;
        bool tone;
    };
    for (const Case& k : {Case{"test:tone", true}, Case{"test:silence", false}}) {
        ComPtr<IBaseFilter> device = openDevice(CLSID_AudioInputDeviceCategory, k.path);
        ASSERT_TRUE(device);
        CMediaType connected;
        // The type comes back through the last argument, since the pins are already disconnected
        // when capture() returns.
        const auto buffers = capture(device.get(), 2, &connected);
        ASSERT_EQ(buffers.size(), 2u) << k.path;
        // Points into the format block of connected, so it must not be used after that object is
        // gone.
        const WAVEFORMATEX* w = connected.waveFormat();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->nSamplesPerSec, 44100u);
        EXPECT_EQ(w->wBitsPerSample, 16);
        EXPECT_EQ(w->nChannels, 1);
        for (size_t n = 0; n < buffers.size(); ++n) {
            // A quarter of a second: 11025 samples of 2 bytes.
            ASSERT_EQ(buffers[n].data.size(), 22050u) << k.path;
            // A quarter of a second is 2500000 units of 100 ns, so the second buffer starts
            // exactly where the first one stops.
            EXPECT_EQ(buffers[n].start, REFERENCE_TIME(n) * 2500000) << k.path;
            EXPECT_EQ(buffers[n].stop, REFERENCE_TIME(n + 1) * 2500000) << k.path;
            int peak = 0, signChanges = 0, last = 0;
            for (size_t i = 0; i + 1 < buffers[n].data.size(); i += 2) {
                // Low byte first. The shift is done before the OR, and the cast to int16_t
                // restores the sign: bytes 0x00 and 0x80 give -32768.
                const int v = int16_t(buffers[n].data[i] | buffers[n].data[i + 1] << 8);
                peak = std::max(peak, std::abs(v));
                // last keeps the latest non-zero sample, so a sample of exactly zero does not hide
                // a crossing: 5, 0, -5 counts as one.
                if ((v > 0 && last < 0) || (v < 0 && last > 0)) ++signChanges;
                if (v != 0) last = v;
            }
            if (k.tone) {
                EXPECT_GT(peak, 8000) << k.path;
                // 1 kHz for a quarter of a second crosses zero about 500 times.
                EXPECT_NEAR(signChanges, 500, 4) << k.path;
            } else {
                // The peak is an absolute value, so 0 means that each sample in the buffer is
                // zero.
                EXPECT_EQ(peak, 0) << k.path;
            }
        }
    }
}

TEST_F(TestDevices, AudioFormatsCanBeChosen) {
    ComPtr<IBaseFilter> device = openDevice(CLSID_AudioInputDeviceCategory, "test:tone");
    ASSERT_TRUE(device);
    ComPtr<IAMStreamConfig> config = streamConfigOf(device.get());
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // A lower bound, so the device may offer more formats without a change here.
    EXPECT_GE(count, 2);
    EXPECT_EQ(size, int(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    CMediaType eightBit = makePcmAudioType(22050, 1, 8);
    ASSERT_EQ(config->SetFormat(&eightBit), S_OK);
    CMediaType stereo = makePcmAudioType(44100, 2, 16);
    // The tone is mono; a stereo type is refused and the 8-bit format set just before stays in
    // force, as the connection below shows.
    EXPECT_EQ(config->SetFormat(&stereo), VFW_E_INVALIDMEDIATYPE);

    CMediaType connected;
    const auto buffers = capture(device.get(), 1, &connected);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(connected.waveFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(connected.waveFormat()->wBitsPerSample, 8);
    // One byte a sample for a quarter of a second: 22050 / 4 is 5512 in whole numbers, so the half
    // sample is dropped.
    EXPECT_EQ(buffers[0].data.size(), 22050u / 4);
    // Unsigned 8-bit samples swing around 128.
    const auto [lo, hi] = std::minmax_element(buffers[0].data.begin(), buffers[0].data.end());
    // Silence would sit at 128, so these limits ask for a swing of more than 28 to either side.
    EXPECT_LT(*lo, 100);
    EXPECT_GT(*hi, 156);
}
