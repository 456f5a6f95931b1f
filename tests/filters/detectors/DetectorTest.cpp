// TDetector's sampling schedule and decision, driven with real media samples whose time stamps
// the test chooses and a detector whose levels the test scripts; and TAudioDetector's level.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "filters/detectors/Detectors.h"
#include "platform/com/ComPtr.h"
#include "platform/media/Allocator.h"

namespace {

// One second in the 100-ns units of media time.
constexpr int64_t kSecond = 10000000;

// Returns the scripted levels in turn and records what it was asked to analyse.
class ScriptedDetector : public TDetector {
public:
    std::vector<int32_t> levels;
    size_t next = 0;
    std::vector<int32_t> analysedSizes;

    // Each call uses up one scripted level, and an exhausted script gives 0. The recorded sizes
    // also serve as the count of calls, which is how the tests tell an analysed sample from a
    // skipped one.
    int32_t Compute(const BYTE*, int32_t size) override {
        analysedSizes.push_back(size);
        return next < levels.size() ? levels[next++] : 0;
    }
};

// Samples of one 64-byte buffer from a real allocator.
class Samples {
public:
    Samples() {
        // One buffer of 64 bytes, so only one sample can be out at a time. Tests pass
        // make(...).get() inside a single expression, which releases the sample before the next
        // one is requested.
        ALLOCATOR_PROPERTIES want{1, 64, 1, 0}, got{};
        EXPECT_EQ(allocator_->SetProperties(&want, &got), S_OK);
        EXPECT_EQ(allocator_->Commit(), S_OK);
    }
    ~Samples() { allocator_->Decommit(); }

    // A sample with start time `start` (no time when empty), stop = start + 1 ms unless
    // `withStop` is false, and `actual` valid bytes.
    ComPtr<IMediaSample> make(std::optional<int64_t> start, bool withStop = true, long actual = 64) {
        ComPtr<IMediaSample> s;
        EXPECT_EQ(allocator_->GetBuffer(s.put(), nullptr, nullptr, 0), S_OK);
        if (start) {
            // 10000 units of 100 ns are the 1 ms duration.
            REFERENCE_TIME a = *start, b = *start + 10000;
            s->SetTime(&a, withStop ? &b : nullptr);
        }
        s->SetActualDataLength(actual);
        return s;
    }

private:
    ComPtr<CMemAllocator> allocator_{new CMemAllocator()};
};

struct Step {
    int64_t start;  // 100-ns units
    int32_t level;  // returned by Compute if the sample is analysed
    bool analysed;  // expected
    bool detected;  // expected result of Process
};

// The steps run in order on one detector, so each expectation depends on the steps before it.
struct ScheduleCase {
    const char* name;
    int32_t threshold;
    std::vector<Step> steps;
};

std::vector<Step> everyTwoTenths() {
    // Stamps every 0.2 s from 0 to 4 s: after Reset nothing up to 2.25 s is analysed, then every
    // second frame (each analysed frame more than 0.25 s after the one before).
    std::vector<Step> steps;
    for (int64_t t = 0; t <= 20; ++t) {
        const int64_t start = t * kSecond / 5;
        // 12/5 s is 2.4 s, the first stamp past 2.25 s. The stamp at 2.6 s is only 0.2 s later and
        // is skipped, while 2.8 s is 0.4 s later and is analysed, so the even values of t remain.
        const bool analysed = start >= 12 * kSecond / 5 && (t % 2 == 0);
        steps.push_back({start, 0, analysed, false});
    }
    return steps;
}

// Two limits are probed to the single unit. A sample is due only when it is more than 0.25 s after
// the last analysed one, counted from 2 s after Reset, so 2.25 s is skipped and one unit later is
// analysed. The hold, in contrast, includes its end: a level above at 3 s still counts at exactly
// 8 s. The drop then shows one unit past 8.25 s, because that is the next moment a sample is due.
const ScheduleCase kScheduleCases[] = {
    {"first analysed sample is the first after 2.25 s",
     0,
     {{0, 9, false, false},
      {kSecond, 9, false, false},
      {2 * kSecond + 2500000, 9, false, false},
      {2 * kSecond + 2500001, 9, true, true}}},
    {"stamps 0.2 s apart: every second frame is analysed", 0, everyTwoTenths()},
    {"a level equal to the threshold is not above it",
     10,
     {{3 * kSecond, 10, true, false}, {4 * kSecond, 11, true, true}}},
    {"held up to and including exactly 5 s after the last level above, falls after",
     10,
     {{3 * kSecond, 20, true, true},
      {3 * kSecond + kSecond / 2, 0, true, true},
      {6 * kSecond, 0, true, true},
      {7 * kSecond + kSecond / 2, 0, true, true},
      {8 * kSecond, 0, true, true},  // exactly 5 s after the level above
      {8 * kSecond + 2500001, 0, true, false},
      {9 * kSecond, 0, true, false}}},
    {"a new level above restarts the hold",
     10,
     {{3 * kSecond, 20, true, true},
      {7 * kSecond, 50, true, true},
      {8 * kSecond + kSecond / 2, 0, true, true},
      {12 * kSecond, 0, true, true},
      {12 * kSecond + 1, 0, false, true},  // not due: the state cannot change between analysed samples
      {12 * kSecond + 2500001, 0, true, false}}},
    {"state changes only at analysed samples",
     10,
     {{3 * kSecond, 20, true, true}, {3 * kSecond + 2500000, 0, false, true}, {20 * kSecond, 0, true, false}}},
    {"threshold 0: any change is detected, none is not",
     0,
     {{3 * kSecond, 1, true, true}, {9 * kSecond, 0, true, false}}},
};

class DetectorSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(DetectorSchedule, FollowsTheSamplesTimes) {
    const ScheduleCase& c = GetParam();
    Samples samples;
    ScriptedDetector d;
    d.Threshold = c.threshold;
    d.Reset(24);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // The script is reloaded for each step, so a level left unused by a skipped sample cannot
        // slip into the next step.
        d.levels = {s.level};
        d.next = 0;
        const size_t before = d.analysedSizes.size();
        const bool state = d.Process(samples.make(s.start).get());
        EXPECT_EQ(d.analysedSizes.size() > before, s.analysed) << c.name << ", step " << i;
        EXPECT_EQ(state, s.detected) << c.name << ", step " << i;
        EXPECT_EQ(d.Detected, s.detected) << c.name << ", step " << i;
        // A skipped sample never returns its scripted level, so Level has nothing from this step
        // to match. The first case scripts 9 for three such samples.
        if (s.analysed) {
            EXPECT_EQ(d.Level, s.level) << c.name << ", step " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DetectorSchedule, ::testing::ValuesIn(kScheduleCases));

// The level of 50 at 3 s turns detection on. The start-only sample at 20 s is well past the hold,
// so analysing it would consume the scripted 0 and drop the state. Only the last sample, with the
// same start but a stop time as well, may do that.
TEST(Detector, SamplesWithoutStartAndStopTimeLeaveTheStateAlone) {
    Samples samples;
    ScriptedDetector d;
    d.Threshold = 10;
    d.Reset(16);
    d.levels = {50, 0};
    ASSERT_TRUE(d.Process(samples.make(3 * kSecond).get()));
    EXPECT_TRUE(d.Process(samples.make(std::nullopt).get()));
    EXPECT_TRUE(d.Process(samples.make(20 * kSecond, false).get()));  // start only
    EXPECT_EQ(d.analysedSizes.size(), 1u);
    EXPECT_EQ(d.LastSampleTime, 3 * kSecond);  // the unanalysed samples did not move the schedule
    EXPECT_FALSE(d.Process(samples.make(20 * kSecond).get()));
}

TEST(Detector, AnalysesTheWholeBufferNotOnlyItsValidBytes) {
    Samples samples;
    ScriptedDetector d;
    d.Reset(16);
    d.Process(samples.make(3 * kSecond, true, 10).get());
    ASSERT_EQ(d.analysedSizes.size(), 1u);
    EXPECT_EQ(d.analysedSizes[0], 64);
}

// The second sample comes 1 s after the level of 50, inside the five-second hold, so it would
// still be detected if Reset kept the old hold.
TEST(Detector, ResetRestartsTheScheduleAndForgetsTheHold) {
    Samples samples;
    ScriptedDetector d;
    d.Threshold = 10;
    d.Reset(8);
    d.levels = {50, 0, 0};
    ASSERT_TRUE(d.Process(samples.make(30 * kSecond).get()));
    d.Reset(8);
    EXPECT_EQ(d.BytesPerUnit, 1);
    EXPECT_EQ(d.Level, 0);
    EXPECT_FALSE(d.Detected);
    EXPECT_EQ(d.LastAboveTime, 0);
    EXPECT_EQ(d.LastSampleTime, 2 * kSecond);
    EXPECT_EQ(d.Threshold, 10);
    // The next sample is analysed (it is long after 2 s) and, with no level above since the
    // Reset, nothing is held.
    EXPECT_FALSE(d.Process(samples.make(31 * kSecond).get()));
}

// --- TAudioDetector ------------------------------------------------------------------------------------

struct SoundCase {
    const char* name;
    int32_t bitsPerSample;
    std::vector<uint8_t> bytes;
    int32_t expected;
};

std::vector<uint8_t> silence16(size_t bytes) { return std::vector<uint8_t>(bytes, 0); }
// Writes the value low byte first at a byte offset, so -256 (0xFF00) becomes 00 FF. Both offset
// and offset + 1 must lie inside the buffer.
std::vector<uint8_t> with16(std::vector<uint8_t> b, size_t offset, int16_t value) {
    b[offset] = uint8_t(uint16_t(value) & 0xFF);
    b[offset + 1] = uint8_t(uint16_t(value) >> 8);
    return b;
}
std::vector<uint8_t> with8(std::vector<uint8_t> b, size_t offset, uint8_t value) {
    b[offset] = value;
    return b;
}

// The 16-bit level is the peak magnitude divided by 256: 32767 gives 127, -32768 gives 128, and
// -255 gives 0 where an arithmetic shift would have given -1. Reading advances 4 bytes at a time,
// so offset 60 is the last one seen in 64 bytes and a 3-byte buffer has none. The 8-bit level is
// the distance from 127, which is why silence at 128 gives 1, and every second byte is read.
const SoundCase kSoundCases[] = {
    {"16-bit -32768 at an offset divisible by 4", 16, with16(silence16(64), 8, -32768), 128},
    {"16-bit -255 rounds toward zero", 16, with16(silence16(64), 8, -255), 0},
    {"16-bit -256", 16, with16(silence16(64), 8, -256), 1},
    {"16-bit 32767", 16, with16(silence16(64), 60, 32767), 127},
    {"16-bit loud sample at offset 2 (second channel) is not seen", 16, with16(silence16(64), 2, -32768), 0},
    {"16-bit silence", 16, silence16(64), 0},
    {"16-bit buffer shorter than one frame", 16, with16(silence16(3), 0, -32768), 0},
    {"8-bit silence (all 128) gives 1", 8, std::vector<uint8_t>(64, 128), 1},
    {"8-bit all 127 gives 0", 8, std::vector<uint8_t>(64, 127), 0},
    {"8-bit byte 0", 8, with8(std::vector<uint8_t>(64, 127), 10, 0), 127},
    {"8-bit byte 255", 8, with8(std::vector<uint8_t>(64, 127), 10, 255), 128},
    {"8-bit loud byte at an odd offset is not seen", 8, with8(std::vector<uint8_t>(64, 127), 11, 0), 0},
    {"24-bit samples give 0", 24, std::vector<uint8_t>(64, 0x80), 0},
    {"empty buffer", 16, {}, 0},
};

class SoundLevel : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundLevel, IsThePeakOfEverySecondSample) {
    const SoundCase& c = GetParam();
    TAudioDetector d;
    d.Reset(c.bitsPerSample);
    // An empty vector may return a null pointer from data(), so Compute has to accept size 0
    // without reading.
    EXPECT_EQ(d.Compute(c.bytes.data(), int32_t(c.bytes.size())), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, SoundLevel, ::testing::ValuesIn(kSoundCases));

TEST(AudioDetector, LevelElevenAboveThresholdTenIsDetectedAndHeldFiveSeconds) {
    Samples samples;
    TAudioDetector d;
    d.Threshold = 10;
    d.Reset(16);
    // Puts the peak in the first 16-bit sample, a position the detector reads. Since a level is
    // the magnitude divided by 256, a peak of 10 * 256 gives exactly 10 and 11 * 256 gives 11.
    auto withPeak = [&](int64_t start, int16_t peak) {
        ComPtr<IMediaSample> s = samples.make(start);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // The whole buffer is analysed, so everything beyond the peak has to be silent or it could
        // set the level itself.
        std::fill(p, p + s->GetSize(), 0);
        p[0] = uint8_t(uint16_t(peak) & 0xFF);
        p[1] = uint8_t(uint16_t(peak) >> 8);
        return s;
    };
    EXPECT_FALSE(d.Process(withPeak(3 * kSecond, 10 * 256).get()));
    EXPECT_EQ(d.Level, 10);
    EXPECT_TRUE(d.Process(withPeak(4 * kSecond, 11 * 256).get()));
    EXPECT_EQ(d.Level, 11);
    // 9 s is exactly five seconds after the level of 11 at 4 s, still inside the hold. The next
    // sample is one unit past the quarter second needed for it to be analysed, and it ends the
    // detection.
    EXPECT_TRUE(d.Process(withPeak(9 * kSecond, 0).get()));
    EXPECT_FALSE(d.Process(withPeak(9 * kSecond + 2500001, 0).get()));
}

}  // namespace
