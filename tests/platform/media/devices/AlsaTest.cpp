// ALSA: which hinted PCMs become capture devices, capture from the "null" PCM, the audio renderer
// playing to "null" in a real graph, and the software volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/com/ComRuntime.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/VideoInterfaces.h"
#include "platform/media/devices/AlsaAudioRenderer.h"
#include "platform/media/devices/AlsaCaptureFilter.h"
#include "platform/media/devices/AlsaDevices.h"
#include "platform/media/devices/AudioVolume.h"
#include "tests/support/FilterHarness.h"
#include "tests/support/TestFolders.h"

// Exercises ALSA device listing, capture, playback and software volume without needing a sound
// card, mostly by way of ALSA's "null" PCM. The listing tests give a fixed hint table and then the
// machine's real hints to alsaCaptureDevices, and compare the second result with what the system
// enumerator reports. The capture tests connect a capture filter to a collecting sink, and a
// renderer test sends the same kind of capture through a real filter graph. Formats are set before
// pins connect, and filters are stopped before their buffers are examined. Two tests change
// process-wide environment variables, so they must not share a process with parallel tests that
// read them.
TEST(AlsaDevices, CapturePcmsAreChosenAndNamedFromTheHints) {
    const std::vector<AlsaPcmHint> hints = {
        {"null", "Discard all samples (playback) or generate zero samples (capture)", ""},
        {"default", "Default ALSA Output (currently PipeWire Media Server)", ""},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect hardware device without any conversions", ""},
        {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nHardware device with all software conversions", ""},
        {"hw:CARD=C920,DEV=0", "HD Pro Webcam C920, USB Audio\nDirect hardware device without any conversions", ""},
        {"front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nFront output / input", ""},
        {"surround51:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\n5.1 Surround output", "Output"},
        {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect sample snooping device", "Input"},
    };
    struct Expected {
        std::string name, path;
    };
    const std::vector<Expected> withoutNull = {
        {"Default ALSA Output (currently PipeWire Media Server)", "default"},
        {"HDA Intel PCH, ALC892 Analog (Hardware device with all software conversions)", "plughw:CARD=PCH,DEV=0"},
        // No plughw twin: the hw PCM itself.
        {"HD Pro Webcam C920, USB Audio (Direct hardware device without any conversions)", "hw:CARD=C920,DEV=0"},
        {"HDA Intel PCH, ALC892 Analog (Front output / input)", "front:CARD=PCH,DEV=0"},
        {"HDA Intel PCH, ALC892 Analog (Direct sample snooping device)", "dsnoop:CARD=PCH,DEV=0"},
    };
    // Eight hints give five devices: the flag drops "null", the "Output" direction drops
    // surround51, and hw:CARD=PCH,DEV=0 gives way to the plughw PCM of the same card and device.
    // An empty direction counts as usable for capture. The second description line ends up in
    // brackets after the first, which keeps the entries of one card apart.
    const auto devices = alsaCaptureDevices(hints, false);
    // A wrong count ends the test here, because the loop indexes withoutNull by the position in
    // devices.
    ASSERT_EQ(devices.size(), withoutNull.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].friendlyName, withoutNull[i].name);
        EXPECT_EQ(devices[i].devicePath, withoutNull[i].path);
        EXPECT_EQ(devices[i].clsid, CLSID_KavroAlsaAudioCapture);
    }
    const auto withNull = alsaCaptureDevices(hints, true);
    // The flag lets in one more entry, six instead of five, and it keeps the first place it had
    // among the hints.
    ASSERT_EQ(withNull.size(), withoutNull.size() + 1);
    EXPECT_EQ(withNull[0].devicePath, "null");
    // The "null" PCM comes from the hints and is not added by the flag, so no hints means no
    // devices.
    EXPECT_TRUE(alsaCaptureDevices({}, true).empty());
    // With an empty description the PCM's own name is shown.
    EXPECT_EQ(alsaFriendlyName({"sysdefault", "", ""}), "sysdefault");
}

namespace {

// Counts the monikers the system enumerator gives for audio input devices. An empty category
// yields no enumerator at all, so the pointer is tested in the loop condition and the count stays
// 0.
size_t listedAudioInputs() {
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(createInstance(CLSID_SystemDeviceEnum, devEnum), S_OK);
    ComPtr<IEnumMoniker> e;
    devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, e.put(), 0);
    size_t count = 0;
    IMoniker* m = nullptr;
    ULONG got = 0;
    while (e && e->Next(1, &m, &got) == S_OK) {
        // Next hands over a reference with each moniker, which has to be given back before m is
        // overwritten.
        m->Release();
        ++count;
    }
    return count;
}

}  // namespace

TEST(AlsaDevices, SystemEnumeratorListsTheCapturePcmsAndTheNullPcmOnlyWithTestDevices) {
    TestFolders folders;
    // Copied into a string at once, since the pointer from getenv need not survive the unsetenv
    // and setenv calls below.
    const std::string saved = getenv("KAVRO_TEST_DEVICES") ? getenv("KAVRO_TEST_DEVICES") : "";
    // Read once, so that both comparisons below start from the same hints.
    const auto hints = alsaPcmHints();
    unsetenv("KAVRO_TEST_DEVICES");
    // Without a sound card (as in CI) nothing is listed, and nothing fails.
    EXPECT_EQ(listedAudioInputs(), alsaCaptureDevices(hints, false).size());
    setenv("KAVRO_TEST_DEVICES", "1", 1);
    // The test tone and silence, and the "null" PCM.
    EXPECT_EQ(listedAudioInputs(), alsaCaptureDevices(hints, true).size() + 2);
    // The checks above are EXPECTs, so a failed one still reaches this point and the variable is
    // put back for later tests.
    if (saved.empty())
        unsetenv("KAVRO_TEST_DEVICES");
    else
        setenv("KAVRO_TEST_DEVICES", saved.c_str(), 1);
}

namespace {

// Connects a capture filter on the "null" PCM to a collecting sink. ASSERT macros cannot be used
// in a constructor, so the outcome is left in connectResult for the test to check first.
struct AudioRig {
    ComPtr<IBaseFilter> source;
    ComPtr<TestEventGraph> graph{new TestEventGraph};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink};
    HRESULT connectResult = E_FAIL;

    explicit AudioRig(const AM_MEDIA_TYPE* type) {
        CAlsaCaptureFilter::Create("null", "Null capture", source.put());
        graph->AddFilter(source.get(), "Audio Capture");
        graph->AddFilter(sink.get(), "Sink");
        ComPtr<IPin> out = findPin(source.get(), "Capture");
        // The format has to be set before Connect, because the connection settles the type both
        // pins use. A null type leaves the filter's own choice in place. SetFormat takes a
        // non-const pointer, hence the cast.
        if (type) {
            auto config = out.as<IAMStreamConfig>();
            config->SetFormat(const_cast<AM_MEDIA_TYPE*>(type));
        }
        connectResult = out->Connect(findPin(sink.get(), "In").get(), nullptr);
    }
    // Also runs when an ASSERT leaves a test early with the filters still streaming, so they are
    // stopped before they leave the graph.
    ~AudioRig() {
        stopAll({sink.get(), source.get()});
        graph->RemoveFilter(source.get());
        graph->RemoveFilter(sink.get());
    }
};

}  // namespace

// Silence depends on the sample width: 16-bit samples are signed and rest at 0, 8-bit samples are
// unsigned and rest at 128.
TEST(AlsaCapture, NullPcmDeliversQuarterSecondBuffersIn8And16Bits) {
    struct Case {
        uint32_t rate;
        uint16_t channels, bits;
        uint8_t silence;
    } const cases[] = {{44100, 1, 16, 0}, {22050, 1, 8, 128}, {48000, 2, 16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << "/" << c.bits);
        const CMediaType type = makePcmAudioType(c.rate, c.channels, c.bits);
        AudioRig rig(&type);
        ASSERT_EQ(rig.connectResult, S_OK);
        // The sink is named ahead of the source, following the DirectShow order in which
        // downstream filters are started first.
        ASSERT_EQ(runAll({rig.sink.get(), rig.source.get()}), S_OK);
        ASSERT_TRUE(rig.sink->pin()->waitForSamples(3));
        ASSERT_EQ(stopAll({rig.sink.get(), rig.source.get()}), S_OK);
        // Taken after the stop, so the list no longer grows. It may hold more than the three
        // samples waited for, and the loop checks each one.
        const auto got = rig.sink->pin()->received();
        // The division by 4 comes first, so a buffer holds whole samples: 22050 / 4 = 5512, hence
        // 5512 bytes at 8 bits mono. 44100 gives 11025 samples in 22050 bytes, and 48000 stereo
        // gives 12000 frames in 48000 bytes.
        const size_t bytes = c.rate / 4 * c.channels * c.bits / 8;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(got[i].data.size(), bytes);
            EXPECT_TRUE(std::all_of(got[i].data.begin(), got[i].data.end(), [&](uint8_t b) { return b == c.silence; }));
            ASSERT_TRUE(got[i].hasTime);
            // A quarter of a second, rounded down to whole samples (each end rounded on its own).
            EXPECT_NEAR(double(got[i].stop - got[i].start), double(REFERENCE_TIME(c.rate / 4) * UNITS / c.rate), 1.0);
            if (i > 0) {
                EXPECT_EQ(got[i].start, got[i - 1].stop);  // contiguous, counted in samples
            }
            // Only the first buffer after the start is marked as a break in the stream.
            EXPECT_EQ(got[i].discontinuity, i == 0);
        }
    }
}

TEST(AlsaCapture, FormatsOutsideTheListAreRefused) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CAlsaCaptureFilter::Create("null", "Null capture", filter.put()), S_OK);
    auto config = findPin(filter.get(), "Capture").as<IAMStreamConfig>();
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(size, int(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    EXPECT_GE(count, 4);
    CMediaType bits24 = makePcmAudioType(44100, 1, 24);
    CMediaType rate = makePcmAudioType(12345, 1, 16);
    // Each refused type is wrong in one respect only: the first in its 24 bits, the second in its
    // rate.
    EXPECT_EQ(config->SetFormat(&bits24), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config->SetFormat(&rate), VFW_E_INVALIDMEDIATYPE);
    CMediaType eight = makePcmAudioType(8000, 1, 8);
    EXPECT_EQ(config->SetFormat(&eight), S_OK);
    AM_MEDIA_TYPE* now = nullptr;
    ASSERT_EQ(config->GetFormat(&now), S_OK);
    EXPECT_TRUE(CMediaType(*now) == eight);
    // GetFormat allocates the type for its caller, who has to free it.
    deleteMediaType(now);
}

// Creating the filter and connecting its pin both succeed with a name that no PCM has. The error
// surfaces at the pause, so callers must check that result.
TEST(AlsaCapture, AMissingPcmFailsThePause) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(CAlsaCaptureFilter::Create("kavro_no_such_pcm", "Missing", filter.put()), S_OK);
    ComPtr<TestCaptureSink> sink(new TestCaptureSink);
    ASSERT_EQ(findPin(filter.get(), "Capture")->Connect(findPin(sink.get(), "In").get(), nullptr), S_OK);
    EXPECT_TRUE(FAILED(pauseAll({sink.get(), filter.get()})));
    stopAll({sink.get(), filter.get()});
}

TEST(AlsaRenderer, CaptureFromNullRendersToNullInAGraph) {
    TestFolders folders;
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(createInstance(CLSID_FilterGraph, graph), S_OK);
    ComPtr<IBaseFilter> capture, renderer;
    ASSERT_EQ(CAlsaCaptureFilter::Create("null", "Null capture", capture.put()), S_OK);
    ASSERT_EQ(CAlsaAudioRenderer::Create("null", renderer.put()), S_OK);
    ASSERT_EQ(graph->AddFilter(capture.get(), "Audio Capture"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.get(), "Audio Renderer"), S_OK);
    ComPtr<IPin> in = findPin(renderer.get(), "Audio Input pin (rendered)");
    ASSERT_TRUE(in);
    ASSERT_EQ(graph->Connect(findPin(capture.get(), "Capture").get(), in.get()), S_OK);

    // The graph answers IBasicAudio for its audio renderer.
    auto audio = graph.as<IBasicAudio>();
    ASSERT_TRUE(audio);
    // Volume is in hundredths of a decibel, so -2000 is -20 dB. It is set and read back through
    // the graph, not through the renderer.
    EXPECT_EQ(audio->put_Volume(-2000), S_OK);
    long volume = 0;
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -2000);

    auto control = graph.as<IMediaControl>();
    ASSERT_EQ(control->Run(), S_OK);
    // Four quarter-second buffers pass through the renderer, then the graph stops cleanly.
    auto* impl = static_cast<CAlsaAudioRenderer*>(renderer.get());
    // Waits at most 200 * 25 ms = 5 s, so a stalled renderer fails the next check instead of
    // hanging the test.
    for (int i = 0; i < 200 && impl->RenderedCount() < 4; ++i) usleep(25000);
    EXPECT_GE(impl->RenderedCount(), 4);
    EXPECT_EQ(control->Stop(), S_OK);
    auto events = graph.as<IMediaEvent>();
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) EXPECT_NE(code, EC_ERRORABORT);
}

TEST(AlsaRenderer, VolumeAndBalanceRangesAndAMissingOutput) {
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CAlsaAudioRenderer::Create("kavro_no_such_pcm", renderer.put()), S_OK);
    auto audio = renderer.as<IBasicAudio>();
    ASSERT_TRUE(audio);
    // The values 1 and -10001 lie just outside the volume range of -10000 to 0. Balance runs from
    // -10000 to 10000. Both can be set while no PCM is open.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
    EXPECT_EQ(audio->put_Volume(-10000), S_OK);
    EXPECT_EQ(audio->put_Balance(10001), E_INVALIDARG);
    EXPECT_EQ(audio->put_Balance(-10000), S_OK);
    long v = 0;
    EXPECT_EQ(audio->get_Balance(&v), S_OK);
    EXPECT_EQ(v, -10000);

    // An output named on purpose must exist: the pause fails.
    ComPtr<TestPushSource> source(new TestPushSource);
    source->pin()->offered = {makePcmAudioType(22050, 1, 16)};
    ASSERT_EQ(source->pin()->Connect(findPin(renderer.get(), "Audio Input pin (rendered)").get(), nullptr), S_OK);
    EXPECT_TRUE(FAILED(renderer->Pause()));
    renderer->Stop();

    // Made by class id, the renderer plays to KAVRO_AUDIO_OUTPUT.
    setenv("KAVRO_AUDIO_OUTPUT", "null", 1);
    ComPtr<IBaseFilter> byClass;
    EXPECT_EQ(createInstance(CLSID_AudioRender, byClass), S_OK);
    // Cleared before the ASSERT below, so that a failed creation does not leave the variable set.
    // The renderer still reports "null" afterwards, so it took the name while being created.
    unsetenv("KAVRO_AUDIO_OUTPUT");
    ASSERT_TRUE(byClass);
    EXPECT_EQ(static_cast<CAlsaAudioRenderer*>(byClass.get())->pcmName(), "null");
}

TEST(AudioVolume, GainFollowsHundredthsOfADecibel) {
    struct Case {
        long volume;
        double gain;
    } const cases[] = {{0, 1.0}, {-600, 0.501187}, {-2000, 0.1}, {-6000, 0.001}, {-10000, 0.0}, {-20000, 0.0}};
    // The gain is 10 to the power volume / 2000: -600 gives 10^-0.3 = 0.501187. At -10000 the
    // formula would give 0.00001, but the expected value is exactly 0, and the tolerance of 1e-6
    // tells the two apart.
    for (const auto& c : cases) EXPECT_NEAR(gainOfHundredthsDb(c.volume), c.gain, 1e-6) << c.volume;

    // 16-bit stereo: -20 dB scales both channels by 0.1; balance +2000 attenuates the left by 20 dB more.
    int16_t frames[4] = {10000, -10000, 32767, -32768};
    // The buffer is scaled in place, and the first number counts frames, not samples: two stereo
    // frames are four values. 32767 * 0.1 = 3276.7, so the checks below allow a difference of 1
    // for rounding.
    applyVolume(reinterpret_cast<uint8_t*>(frames), 2, 2, 16, -2000, 0);
    EXPECT_EQ(frames[0], 1000);
    EXPECT_EQ(frames[1], -1000);
    EXPECT_NEAR(frames[2], 3277, 1);
    EXPECT_NEAR(frames[3], -3277, 1);
    int16_t balanced[2] = {10000, 10000};
    applyVolume(reinterpret_cast<uint8_t*>(balanced), 1, 2, 16, 0, 2000);
    EXPECT_EQ(balanced[0], 1000);
    EXPECT_EQ(balanced[1], 10000);
    // 8-bit unsigned: silence stays 128, -20 dB brings 228 to 138; -10000 mutes.
    uint8_t eight[3] = {128, 228, 28};
    // 8-bit samples are scaled by their distance from 128: 228 is 100 above and becomes 128 + 10 =
    // 138, 28 is 100 below and becomes 128 - 10 = 118.
    applyVolume(eight, 3, 1, 8, -2000, 0);
    EXPECT_EQ(eight[0], 128);
    EXPECT_EQ(eight[1], 138);
    EXPECT_EQ(eight[2], 118);
    // Works on the values already scaled above, so 138 falls to the resting level 128 and not to
    // 0.
    applyVolume(eight, 3, 1, 8, -10000, 0);
    EXPECT_EQ(eight[1], 128);
}
