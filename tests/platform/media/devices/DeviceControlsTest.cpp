// The adjustable controls of capture devices: the picture controls of a recorded UVC webcam
// through IKavroDeviceControls and IAMVideoProcAmp, the capture level of a sound card through a
// fake mixer, and the real V4L2 and ALSA paths on this machine (a descriptor that is no video
// node, PCMs without a card).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <fstream>

#include "FakeCaptureMixer.h"
#include "RecordedFilter.h"
#include "platform/media/DeviceControlInterfaces.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/devices/AlsaCaptureFilter.h"
#include "platform/media/devices/V4l2ControlAccess.h"
#include "platform/media/devices/V4l2Kernel.h"
#include "platform/media/devices/V4l2PictureControls.h"
#include "platform/media/devices/V4l2VideoProcAmp.h"

namespace {

// Reads the full control list by count and index, and checks on the way that the index just past
// the end is refused. If the count cannot be read, n stays -1 and the list comes back empty.
std::vector<KvDeviceControl> listOf(IKavroDeviceControls* controls) {
    std::vector<KvDeviceControl> out;
    long n = -1;
    EXPECT_EQ(controls->GetControlCount(&n), S_OK);
    for (long i = 0; i < n; ++i) {
        KvDeviceControl c{};
        EXPECT_EQ(controls->GetControl(i, &c), S_OK);
        out.push_back(c);
    }
    KvDeviceControl beyond{};
    EXPECT_EQ(controls->GetControl(n, &beyond), E_INVALIDARG);
    return out;
}

// Gives the class id of the filter's single property page, or GUID_NULL when the filter has no
// page interface or names some other number of pages. The id is copied out before the array is
// released, because GetPages leaves that memory to its caller.
GUID onlyPage(IUnknown* filter) {
    ComPtr<ISpecifyPropertyPages> specify;
    if (filter->QueryInterface(IID_ISpecifyPropertyPages, specify.putVoid()) != S_OK) return GUID_NULL;
    CAUUID pages{};
    EXPECT_EQ(specify->GetPages(&pages), S_OK);
    EXPECT_EQ(pages.cElems, 1u);
    const GUID page = pages.cElems == 1 ? pages.pElems[0] : GUID_NULL;
    CoTaskMemFree(pages.pElems);
    return page;
}

}  // namespace

TEST(V4l2PictureControls, TheWebcamListsItsPictureControlsInPageOrder) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto controls = cam.as<IKavroDeviceControls>();
    ASSERT_TRUE(controls);
    EXPECT_TRUE(onlyPage(cam.filter.get()) == CLSID_KavroVideoDevicePage);
    // The field autoSwitch holds the id of the control that can take this one over, and 0 when
    // there is none. Here only the colour temperature has one, the automatic white balance.
    struct Expected {
        uint32_t id;
        int32_t kind, min, max, step, def;
        uint32_t autoSwitch;
        const char* caption;
    } const expected[] = {
        {V4L2_CID_BRIGHTNESS, KvControl_Integer, 0, 255, 1, 128, 0, "Jasność"},
        {V4L2_CID_CONTRAST, KvControl_Integer, 0, 255, 1, 32, 0, "Kontrast"},
        {V4L2_CID_SATURATION, KvControl_Integer, 0, 255, 1, 32, 0, "Nasycenie"},
        {V4L2_CID_SHARPNESS, KvControl_Integer, 0, 255, 1, 24, 0, "Wyostrzanie"},
        {V4L2_CID_GAIN, KvControl_Integer, 0, 255, 1, 0, 0, "Wzmocnienie"},
        {V4L2_CID_AUTO_WHITE_BALANCE, KvControl_Boolean, 0, 1, 1, 1, 0, "Automatyczny balans bieli"},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, KvControl_Integer, 2800, 6500, 10, 4000, V4L2_CID_AUTO_WHITE_BALANCE,
         "Balans bieli [K]"},
        {V4L2_CID_POWER_LINE_FREQUENCY, KvControl_Menu, 0, 2, 1, 2, 0, "Częstotliwość sieci"},
    };
    const std::vector<KvDeviceControl> list = listOf(controls.get());
    // The rows are compared by position, so the order matters as well as the content. The list is
    // a selection: the same recording also has a zoom control, which the next test touches and
    // which must not appear here.
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].caption);
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].kind, expected[i].kind);
        EXPECT_EQ(list[i].min, expected[i].min);
        EXPECT_EQ(list[i].max, expected[i].max);
        EXPECT_EQ(list[i].step, expected[i].step);
        EXPECT_EQ(list[i].defaultValue, expected[i].def);
        EXPECT_EQ(list[i].autoSwitch, expected[i].autoSwitch);
        EXPECT_STREQ(list[i].caption, expected[i].caption);
    }
    // The power line filter's items in Polish; a value the device does not offer is S_FALSE.
    const std::pair<long, const char*> items[] = {{0, "Wyłączona"}, {1, "50 Hz"}, {2, "60 Hz"}};
    // The menu values run from 0 to 2, matching the control's min and max in the table above.
    for (const auto& [value, caption] : items) {
        char text[64] = {};
        EXPECT_EQ(controls->GetMenuItem(V4L2_CID_POWER_LINE_FREQUENCY, value, text, sizeof text), S_OK);
        EXPECT_STREQ(text, caption);
    }
    char text[64] = {};
    EXPECT_EQ(controls->GetMenuItem(V4L2_CID_POWER_LINE_FREQUENCY, 3, text, sizeof text), S_FALSE);
    // Brightness is listed but is no menu, so asking for an item is a wrong argument, unlike the
    // S_FALSE for a missing item of a real menu.
    EXPECT_EQ(controls->GetMenuItem(V4L2_CID_BRIGHTNESS, 0, text, sizeof text), E_INVALIDARG);
}

TEST(V4l2PictureControls, ValuesAreWrittenToTheDeviceAndRefusalsReported) {
    RecordedFilter cam("usb-webcam.v4l2");
    auto controls = cam.as<IKavroDeviceControls>();
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->SetValue(V4L2_CID_BRIGHTNESS, 200), S_OK);
    // Checked on the recorded device as well as through GetValue, so a value that was merely
    // remembered by the filter would not pass.
    EXPECT_EQ(cam.device->controlValue("brightness"), 200);
    long v = 0;
    EXPECT_EQ(controls->GetValue(V4L2_CID_BRIGHTNESS, &v), S_OK);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(controls->SetValue(V4L2_CID_POWER_LINE_FREQUENCY, 1), S_OK);
    EXPECT_EQ(cam.device->controlValue("power_line_frequency"), 1);

    // Outside the range, or a control the page does not list: refused before the device is asked.
    EXPECT_EQ(controls->SetValue(V4L2_CID_BRIGHTNESS, 256), E_INVALIDARG);
    // The device does have this control, and its value stays at 100 afterwards, which shows that
    // the write never got there.
    EXPECT_EQ(controls->SetValue(V4L2_CID_ZOOM_ABSOLUTE, 200), E_INVALIDARG);
    EXPECT_EQ(cam.device->controlValue("zoom_absolute"), 100);
    // The colour temperature is the camera's while automatic white balance is on.
    EXPECT_EQ(controls->SetValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000), E_ACCESSDENIED);
    // The same write of 5000 is refused before this call and accepted after it. SetValue does not
    // turn the automatic mode off by itself, so callers of this interface have to do it first;
    // IAMVideoProcAmp::Set does it for them.
    EXPECT_EQ(controls->SetValue(V4L2_CID_AUTO_WHITE_BALANCE, 0), S_OK);
    EXPECT_EQ(controls->SetValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000), S_OK);
    EXPECT_EQ(cam.device->controlValue("white_balance_temperature"), 5000);
}

TEST(V4l2VideoProcAmp, RangesAndAutomaticModesComeFromTheControls) {
    RecordedFilter cam("usb-webcam.v4l2");
    ComPtr<IAMVideoProcAmp> amp;
    ASSERT_EQ(cam.filter->QueryInterface(IID_IAMVideoProcAmp, amp.putVoid()), S_OK);
    // White balance is the one property with both flags, because it joins two device controls: the
    // temperature and the automatic switch.
    constexpr long both = VideoProcAmp_Flags_Auto | VideoProcAmp_Flags_Manual;
    struct Case {
        long property;
        HRESULT result;
        long min, max, step, def, caps;
    } const cases[] = {
        {VideoProcAmp_Brightness, S_OK, 0, 255, 1, 128, VideoProcAmp_Flags_Manual},
        {VideoProcAmp_Contrast, S_OK, 0, 255, 1, 32, VideoProcAmp_Flags_Manual},
        {VideoProcAmp_Hue, E_NOTIMPL, 0, 0, 0, 0, 0},
        {VideoProcAmp_Saturation, S_OK, 0, 255, 1, 32, VideoProcAmp_Flags_Manual},
        {VideoProcAmp_Sharpness, S_OK, 0, 255, 1, 24, VideoProcAmp_Flags_Manual},
        {VideoProcAmp_ColorEnable, E_NOTIMPL, 0, 0, 0, 0, 0},
        {VideoProcAmp_WhiteBalance, S_OK, 2800, 6500, 10, 4000, both},
        {VideoProcAmp_Gain, S_OK, 0, 255, 1, 0, VideoProcAmp_Flags_Manual},
        {10, E_NOTIMPL, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // Starting at -1 shows that the outputs are written even on failure: for unsupported
        // properties such as hue, GetRange returns E_NOTIMPL and sets all five to 0. The last
        // case, 10, is one past VideoProcAmp_Gain.
        long min = -1, max = -1, step = -1, def = -1, caps = -1;
        EXPECT_EQ(amp->GetRange(c.property, &min, &max, &step, &def, &caps), c.result);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(def, c.def);
        EXPECT_EQ(caps, c.caps);
    }

    long value = 0, flags = 0;
    ASSERT_EQ(amp->Get(VideoProcAmp_WhiteBalance, &value, &flags), S_OK);
    // The recorded camera starts with automatic white balance on.
    EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);
    // A manual colour temperature switches automatic white balance off first.
    ASSERT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 3200, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(cam.device->controlValue("white_balance_automatic"), 0);
    EXPECT_EQ(cam.device->controlValue("white_balance_temperature"), 3200);
    ASSERT_EQ(amp->Get(VideoProcAmp_WhiteBalance, &value, &flags), S_OK);
    EXPECT_EQ(value, 3200);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
    // The value is ignored in automatic mode: 0 lies outside 2800 to 6500 and the call still
    // succeeds.
    ASSERT_EQ(amp->Set(VideoProcAmp_WhiteBalance, 0, VideoProcAmp_Flags_Auto), S_OK);
    EXPECT_EQ(cam.device->controlValue("white_balance_automatic"), 1);

    // Refusals: no automatic contrast, values outside the range, unknown flags.
    EXPECT_EQ(amp->Set(VideoProcAmp_Contrast, 0, VideoProcAmp_Flags_Auto), E_INVALIDARG);
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 300, VideoProcAmp_Flags_Manual), E_INVALIDARG);
    // Flags of 0 name neither mode, so the call is refused although 10 is a valid brightness.
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, 10, 0), E_INVALIDARG);
    EXPECT_EQ(amp->Set(VideoProcAmp_Hue, 0, VideoProcAmp_Flags_Manual), E_NOTIMPL);
    // The same value with the manual flag is accepted, so it was the flags that caused the refusal
    // above.
    ASSERT_EQ(amp->Set(VideoProcAmp_Brightness, 10, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(cam.device->controlValue("brightness"), 10);
}

// The interfaces themselves are refused when there is nothing to adjust, so a host can tell from
// QueryInterface alone. The ALSA filter differs: it still offers its controls interface and page
// with an empty list.
TEST(V4l2PictureControls, ADeviceWithoutPictureControlsOffersNoPageAndNoProcAmp) {
    RecordedFilter grabber("usb-grabber-rgb.v4l2");
    EXPECT_FALSE(grabber.as<IKavroDeviceControls>());
    EXPECT_FALSE(grabber.as<ISpecifyPropertyPages>());
    EXPECT_FALSE(grabber.as<IAMVideoProcAmp>());
    EXPECT_FALSE(grabber.as<IAMCameraControl>());
}

// The real seam over a descriptor that is no video node: every control call fails with the
// driver's "not offered" (ENOTTY -> E_NOTIMPL), so no control and no page are offered.
TEST(V4l2PictureControls, TheKernelSeamOnANonVideoDescriptorReportsNoControls) {
    // /dev/null can be opened on any Linux machine and answers no video ioctl, so the kernel path
    // runs without a camera.
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto device = std::make_shared<KernelV4l2Device>(fd);
    EXPECT_FALSE(queryV4l2Control(*device, V4L2_CID_BRIGHTNESS));
    long value = 7;
    EXPECT_EQ(getV4l2Control(*device, V4L2_CID_BRIGHTNESS, &value), E_NOTIMPL);
    EXPECT_EQ(setV4l2Control(*device, V4L2_CID_BRIGHTNESS, 1), E_NOTIMPL);
    EXPECT_TRUE(V4l2PictureControls(*device).empty());
    V4l2VideoProcAmp amp(*device);
    // Left unset because only the returned result is checked in this test.
    long min, max, step, def, caps;
    EXPECT_EQ(amp.GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), E_NOTIMPL);
    EXPECT_FALSE(amp.anySupported());

    ComPtr<IBaseFilter> filter;
    // The filter can be created even on such a descriptor; it just offers neither controls nor a
    // page.
    ASSERT_EQ(CV4l2CaptureFilter::Create(device, "not a camera", filter.put()), S_OK);
    EXPECT_FALSE(filter.as<IKavroDeviceControls>());
    EXPECT_FALSE(filter.as<ISpecifyPropertyPages>());
}

TEST(AlsaCaptureControls, TheCardsCaptureVolumeAndSwitchThroughItsMixer) {
    // The state is shared between the test and the fake mixer, so the test can see what was
    // written and change the card's condition while the filter is alive.
    auto state = std::make_shared<FakeMixerState>();
    ComPtr<IBaseFilter> filter;
    // The opener replaces the real mixer, so the named card does not have to exist.
    ASSERT_EQ(CAlsaCaptureFilter::Create("plughw:CARD=USB,DEV=0", "Mikrofon", filter.put(), fakeMixerOpener(state)),
              S_OK);
    EXPECT_TRUE(onlyPage(filter.get()) == CLSID_KavroAudioDevicePage);
    auto controls = filter.as<IKavroDeviceControls>();
    ASSERT_TRUE(controls);
    const std::vector<KvDeviceControl> list = listOf(controls.get());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, AlsaCaptureControls::kVolume);
    EXPECT_EQ(list[0].kind, KvControl_Integer);
    EXPECT_EQ(list[0].min, 0);
    EXPECT_EQ(list[0].max, 31);
    // The mixer has no default of its own to report, so the level found at the start serves as
    // one.
    EXPECT_EQ(list[0].defaultValue, 20);  // the level the card had
    EXPECT_STREQ(list[0].caption, "Głośność nagrywania");
    EXPECT_EQ(list[1].id, AlsaCaptureControls::kSwitch);
    EXPECT_EQ(list[1].kind, KvControl_Boolean);

    EXPECT_EQ(controls->SetValue(AlsaCaptureControls::kVolume, 5), S_OK);
    EXPECT_EQ(state->volume, 5);
    EXPECT_EQ(controls->SetValue(AlsaCaptureControls::kSwitch, 0), S_OK);
    EXPECT_FALSE(state->on);
    long v = -1;
    EXPECT_EQ(controls->GetValue(AlsaCaptureControls::kSwitch, &v), S_OK);
    EXPECT_EQ(v, 0);
    // One above the maximum of 31. The level stays at 5, so the refusal came before the write.
    EXPECT_EQ(controls->SetValue(AlsaCaptureControls::kVolume, 32), E_INVALIDARG);
    EXPECT_EQ(state->volume, 5);
    // An unplugged card: the failure comes back as the device's error.
    state->unplugged = true;
    // 6 is within the range, so the call gets past the range check and meets the mixer's failure.
    // Reading fails in the same way and does not return a remembered level.
    EXPECT_EQ(controls->SetValue(AlsaCaptureControls::kVolume, 6), HRESULT_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(controls->GetValue(AlsaCaptureControls::kVolume, &v), HRESULT_DEVICE_NOT_CONNECTED);
}

TEST(AlsaCaptureControls, ACardWithoutASwitchListsTheVolumeOnly) {
    auto state = std::make_shared<FakeMixerState>();
    // Set before the filter is created, so the card has no switch from the start.
    state->hasSwitch = false;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CAlsaCaptureFilter::Create("hw:1,0", "Karta", filter.put(), fakeMixerOpener(state)), S_OK);
    const std::vector<KvDeviceControl> list = listOf(filter.as<IKavroDeviceControls>().get());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, AlsaCaptureControls::kVolume);
    // A control missing from the list is refused as a wrong argument, just as the unlisted zoom is
    // for the webcam.
    EXPECT_EQ(filter.as<IKavroDeviceControls>()->SetValue(AlsaCaptureControls::kSwitch, 0), E_INVALIDARG);
}

// The card is taken from the CARD= argument or from the first field after the colon, the device
// number is dropped, and the prefix becomes hw. So "hw:1,0" gives "hw:1" and
// "dsnoop:CARD=PCH,DEV=0" gives "hw:PCH". The name "default" is kept as it is, and a PCM that
// names no card, or leaves it empty as in "hw:", gives an empty string.
TEST(AlsaCaptureMixer, TheMixerDeviceOfAPcm) {
    const std::pair<const char*, const char*> cases[] = {
        {"plughw:CARD=PCH,DEV=0", "hw:PCH"},
        {"hw:CARD=C920,DEV=0", "hw:C920"},
        {"hw:1,0", "hw:1"},
        {"plughw:2", "hw:2"},
        {"sysdefault:CARD=USB", "hw:USB"},
        {"default", "default"},
        {"null", ""},
        {"pulse", ""},
        {"dsnoop:CARD=PCH,DEV=0", "hw:PCH"},
        {"hw:", ""},
    };
    for (const auto& [pcm, mixer] : cases) EXPECT_EQ(alsaMixerDeviceOf(pcm), mixer) << pcm;
}

// The real mixer: a PCM without a card, and a card that does not exist, list no control and say
// why.
TEST(AlsaCaptureMixer, TheRealMixerOfPcmsWithoutACardListsNoControl) {
    std::string why;
    EXPECT_EQ(openAlsaCaptureMixer("null", &why), nullptr);
    EXPECT_NE(why.find("no sound card"), std::string::npos) << why;
    // Emptied so that the text searched for next cannot be left over from the first call.
    why.clear();
    EXPECT_EQ(openAlsaCaptureMixer("plughw:CARD=KavroNoSuchCard,DEV=0", &why), nullptr);
    // The message names the mixer device derived from the PCM, not the PCM name that was passed
    // in.
    EXPECT_NE(why.find("hw:KavroNoSuchCard"), std::string::npos) << why;

    ComPtr<IBaseFilter> filter;
    // Without an opener argument the filter uses the real mixer, which has no card to open for
    // "null". The controls interface is there all the same and reports a count of 0.
    ASSERT_EQ(CAlsaCaptureFilter::Create("null", "Cisza", filter.put()), S_OK);
    auto controls = filter.as<IKavroDeviceControls>();
    ASSERT_TRUE(controls);
    long n = -1;
    EXPECT_EQ(controls->GetControlCount(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(onlyPage(filter.get()) == CLSID_KavroAudioDevicePage);  // the page says there is nothing
}

TEST(AlsaCaptureMixer, TheFirstCardOfThisMachineIsReadThroughTheRealMixer) {
    std::string why;
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    // The first word of the file is the number of the first card, or "---" when there is none. A
    // missing file fails the read, and both cases skip the test, since a machine without sound
    // hardware is no error.
    if (!(cards >> first) || first == "---") GTEST_SKIP() << "no sound card on this machine";
    // With a first card of 0 this asks for "hw:0,0", whose mixer is "hw:0".
    auto mixer = openAlsaCaptureMixer("hw:" + first + ",0", &why);
    // A card may exist and still have nothing to record from, which is also a reason to skip and
    // not to fail.
    if (!mixer) GTEST_SKIP() << "card " << first << " has no capture volume: " << why;
    long min = 0, max = 0, v = 0;
    mixer->volumeRange(&min, &max);
    // The level is only read, never set, so the test leaves the machine's recording volume as it
    // was. A return of 0 means success.
    EXPECT_EQ(mixer->volume(&v), 0);
    EXPECT_LE(min, v);
    EXPECT_LE(v, max);
}
