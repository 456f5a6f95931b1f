// The audio level detector filter, created through its module and driven through the test
// harness: the transform check, the output type and buffers, the copy, and detection events.
#include <algorithm>

#include "DetectorModules.h"
#include "tests/support/FilterHarness.h"

namespace {

using testframes::ms;

// One detector between a push source and a capture sink, driven by hand: connectInput,
// connectOutput, run, then push on the source pin. Only the detector joins the event graph, which
// collects its notifications for detections().
class AudioChain {
public:
    explicit AudioChain(const CMediaType& type) : type_(type) {
        filter = DetectorModules::createFilter(CLSID_KavroCCTVAF);
        filter.as(detector);
        graph->AddFilter(filter.get(), kKavroCCTVAFName);
    }
    ~AudioChain() {
        // Stopping comes before removal, so the detector is no longer running when it leaves the
        // graph.
        stopAll({sink.get(), filter.get(), source.get()});
        graph->RemoveFilter(filter.get());
    }

    HRESULT connectInput() {
        // The source must offer the type before Connect, which is asked for exactly the same one.
        source->pin()->offered = {type_};
        return source->pin()->Connect(DetectorModules::pin(filter.get(), "Input").get(), &type_);
    }
    // The null type leaves the choice to the two pins, so what the detector offers and accepts
    // decides the result.
    HRESULT connectOutput() { return DetectorModules::pin(filter.get(), "Output")->Connect(sink->pin(), nullptr); }
    HRESULT run() { return runAll({sink.get(), filter.get(), source.get()}); }

    // A buffer of `bytes` bytes of 16-bit silence with one sample of `peak` at offset 0.
    static std::vector<BYTE> peak16(size_t bytes, int16_t peak) {
        // Needs at least 2 bytes. The sample is stored low byte first: -11 * 256 is 0xF500 as 16
        // bits, giving the bytes 00 F5.
        std::vector<BYTE> b(bytes, 0);
        b[0] = BYTE(uint16_t(peak) & 0xFF);
        b[1] = BYTE(uint16_t(peak) >> 8);
        return b;
    }
    // Pairs in order of arrival: {1, 1} when sound starts and {1, 0} when it ends.
    std::vector<std::pair<LONG_PTR, LONG_PTR>> detections() {
        std::vector<std::pair<LONG_PTR, LONG_PTR>> out;
        for (const auto& e : graph->events())
            if (e.code == EC_DETECTION_CHANGED) out.emplace_back(e.param1, e.param2);
        return out;
    }
    int32_t level() {
        // Starts at -1 so that a call that writes nothing can't pass for a measured level of 0.
        int32_t l = -1;
        EXPECT_EQ(detector->GetSoundLevel(&l), S_OK);
        return l;
    }

    ComPtr<TestEventGraph> graph{new TestEventGraph()};
    ComPtr<TestPushSource> source{new TestPushSource()};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    ComPtr<IBaseFilter> filter;
    ComPtr<IKavroCCTVAF> detector;

private:
    CMediaType type_;
};

class AudioDetectorFilter : public DetectorModules {};

// The connects flag speaks of the output connection only; the input is expected to connect in
// every case.
struct ConnectCase {
    const char* name;
    CMediaType type;
    bool connects;
};

std::vector<ConnectCase> connectCases() {
    // Both special cases start from a type that would be accepted and change a single field, so a
    // refusal can only come from that field.
    CMediaType notPcm = makePcmAudioType(8000, 1, 16);
    notPcm.subtype = MEDIASUBTYPE_MJPG;
    CMediaType noWaveFormat = makePcmAudioType(8000, 1, 16);
    noWaveFormat.formattype = FORMAT_None;
    return {
        {"16-bit mono", makePcmAudioType(44100, 1, 16), true},
        {"16-bit stereo", makePcmAudioType(22050, 2, 16), true},
        {"8-bit mono", makePcmAudioType(8000, 1, 8), true},
        {"24-bit PCM", makePcmAudioType(44100, 1, 24), false},
        {"32-bit PCM", makePcmAudioType(44100, 2, 32), false},
        {"not PCM", notPcm, false},
        {"no WAVEFORMATEX", noWaveFormat, false},
    };
}

// Every type reaches the input; the transform check refuses what cannot be measured, so the
// connection fails at the output.
TEST_F(AudioDetectorFilter, TakesOnly8And16BitPcm) {
    for (const ConnectCase& c : connectCases()) {
        AudioChain chain(c.type);
        EXPECT_EQ(chain.connectInput(), S_OK) << c.name;
        EXPECT_EQ(SUCCEEDED(chain.connectOutput()), c.connects) << c.name;
        if (!c.connects) {
            ComPtr<IPin> out = pin(chain.filter.get(), "Output");
            EXPECT_EQ(out->QueryAccept(&c.type), S_FALSE) << c.name;
        }
    }
}

TEST_F(AudioDetectorFilter, OffersTheInputTypeAndOneSecondOfMonoBuffers) {
    const CMediaType type = makePcmAudioType(22050, 2, 16);
    AudioChain c(type);
    ASSERT_EQ(c.connectInput(), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin(c.filter.get(), "Output")->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* first = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(types->Next(1, &first, &fetched), S_OK);
    EXPECT_EQ(CMediaType(*first), type);
    // Next hands over an allocated type that the caller must free; the comparison above worked on
    // a copy.
    deleteMediaType(first);
    AM_MEDIA_TYPE* second = nullptr;
    EXPECT_EQ(types->Next(1, &second, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(c.connectOutput(), S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_TRUE(c.sink->pin()->PeekAllocator());
    ASSERT_EQ(c.sink->pin()->PeekAllocator()->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 1);
    EXPECT_EQ(props.cbBuffer, 2 * 22050);  // (bits / 8) x rate: one second of one channel
    EXPECT_EQ(props.cbAlign, 4);           // a stereo 16-bit sample frame
    EXPECT_EQ(props.cbPrefix, 0);
}

TEST_F(AudioDetectorFilter, CopiesDataTimesAndFlags) {
    AudioChain c(makePcmAudioType(8000, 1, 16));
    // Count, size, alignment and prefix for the source's buffers. It is set before connecting,
    // when the allocator is agreed, and 1000 bytes just hold the frame pushed below.
    c.source->pin()->bufferRequest = {1, 1000, 1, 0};
    ASSERT_EQ(c.connectInput(), S_OK);
    ASSERT_EQ(c.connectOutput(), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    TestPushPin::Frame f;
    // Since 7 is odd, the pattern repeats only after 256 bytes, so shifted or missing data shows
    // up in the comparison.
    for (size_t i = 0; i < 1000; ++i) f.data.push_back(BYTE(i * 7));
    f.hasTime = true;
    f.start = ms(250);
    f.stop = ms(375);
    f.syncPoint = false;
    f.discontinuity = true;
    ASSERT_EQ(c.source->pin()->push(f), S_OK);
    // This second frame differs from the first in length, time and sync point, so anything carried
    // over from the first sample would be noticed.
    TestPushPin::Frame untimed;
    untimed.data = {1, 2, 3, 4};
    ASSERT_EQ(c.source->pin()->push(untimed), S_OK);
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, f.data);
    EXPECT_TRUE(got[0].hasTime);
    EXPECT_EQ(got[0].start, f.start);
    EXPECT_EQ(got[0].stop, f.stop);
    EXPECT_FALSE(got[0].syncPoint);
    EXPECT_TRUE(got[0].discontinuity);
    EXPECT_EQ(got[1].data, untimed.data);
    EXPECT_FALSE(got[1].hasTime);
    EXPECT_TRUE(got[1].syncPoint);
}

// One second of 16-bit stereo is twice the output buffer: the copy stops at the buffer's end.
TEST_F(AudioDetectorFilter, CutsABufferLargerThanTheOutputBuffer) {
    AudioChain c(makePcmAudioType(8000, 2, 16));
    // 32000 bytes are one second of input: 8000 frames of 4 bytes. The output buffer holds 8000 *
    // 2 = 16000.
    c.source->pin()->bufferRequest = {1, 32000, 4, 0};
    ASSERT_EQ(c.connectInput(), S_OK);
    ASSERT_EQ(c.connectOutput(), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    std::vector<BYTE> second(32000);
    // The period of 251 doesn't divide 16000, so the second half of the data differs from the
    // first and copying the wrong half would fail the test.
    for (size_t i = 0; i < second.size(); ++i) second[i] = BYTE(i % 251);
    ASSERT_EQ(c.source->pin()->push(second, 0, ms(1000)), S_OK);
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, std::vector<BYTE>(second.begin(), second.begin() + 16000));
}

TEST_F(AudioDetectorFilter, ReportsSoundAboveTheThresholdAndItsEnd) {
    AudioChain c(makePcmAudioType(8000, 1, 16));
    c.source->pin()->bufferRequest = {1, 4000, 1, 0};  // the detector analyses whole buffers
    ASSERT_EQ(c.connectInput(), S_OK);
    ASSERT_EQ(c.connectOutput(), S_OK);
    ASSERT_EQ(c.detector->SetThreshold(10), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    const size_t quarter = 4000;  // 0.25 s of 16-bit mono at 8000 Hz
    // Twelve buffers whose peak of 2560 gives level 2560 / 256 = 10. That equals the threshold,
    // and only a level above it counts as sound.
    for (int64_t t = 0; t <= 2750; t += 250)
        c.source->pin()->push(AudioChain::peak16(quarter, 10 * 256), ms(t), ms(t + 250));
    EXPECT_EQ(c.level(), 10);
    EXPECT_TRUE(c.detections().empty());
    // A negative peak is measured by its size: -2816 gives level 11, one above the threshold, and
    // a single buffer is enough to start the detection.
    c.source->pin()->push(AudioChain::peak16(quarter, -11 * 256), ms(3000), ms(3250));
    EXPECT_EQ(c.level(), 11);
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{1, 1}}));
    for (int64_t t = 3250; t <= 8000; t += 250)
        c.source->pin()->push(AudioChain::peak16(quarter, 0), ms(t), ms(t + 250));
    EXPECT_EQ(c.detections().size(), 1u);  // 8000 is exactly 5 s after the last level above
    // 8500 is 5.5 s after the loud buffer at 3000, past the 5 s hold, so this silent buffer brings
    // the end event.
    c.source->pin()->push(AudioChain::peak16(quarter, 0), ms(8500), ms(8750));
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{1, 1}, {1, 0}}));
    // Every buffer is passed on whether or not it is loud: 12 + 1 + 20 + 1 = 34.
    EXPECT_EQ(c.sink->pin()->receivedCount(), 34u);
}

TEST_F(AudioDetectorFilter, ThresholdMinusOneSwitchesDetectionOff) {
    AudioChain c(makePcmAudioType(8000, 1, 8));
    c.source->pin()->bufferRequest = {1, 2000, 1, 0};
    ASSERT_EQ(c.connectInput(), S_OK);
    ASSERT_EQ(c.connectOutput(), S_OK);
    ASSERT_EQ(c.detector->SetThreshold(-1), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    // In unsigned 8-bit PCM silence is 128, so these zero bytes are loud. The absence of events is
    // therefore due to the threshold of -1 and not to quiet input.
    for (int64_t t = 0; t <= 5000; t += 500) c.source->pin()->push(std::vector<BYTE>(2000, 0), ms(t), ms(t + 250));
    EXPECT_TRUE(c.detections().empty());
    // With detection off the level isn't updated either, and stays 0 despite the loud data.
    EXPECT_EQ(c.level(), 0);
    // The threshold is changed while the chain runs, and the very next buffer is judged by it: 127
    // is above 100, so detection starts at once.
    ASSERT_EQ(c.detector->SetThreshold(100), S_OK);
    c.source->pin()->push(std::vector<BYTE>(2000, 0), ms(5500), ms(5750));
    EXPECT_EQ(c.level(), 127);  // byte 0 is 127 below the 8-bit midpoint
    EXPECT_EQ(c.detections(), (std::vector<std::pair<LONG_PTR, LONG_PTR>>{{1, 1}}));
}

}  // namespace
