// The motion level: the edge cases of the grouping rule, every vector kernel (SSE2, AVX2) against
// the plain loop on many frames, frames that end at an unreadable page, and the video detector's
// kept frame.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "filters/detectors/Detectors.h"
#include "filters/detectors/MotionLevel.h"

namespace {

using motion::Isa;

using Kernel = int32_t (*)(const uint8_t*, const uint8_t*, int32_t, int32_t);
using KeepKernel = int32_t (*)(uint8_t*, const uint8_t*, int32_t, int32_t);

const Isa kAllIsas[] = {Isa::Plain, Isa::Sse2, Isa::Avx2};
const Isa kVectorIsas[] = {Isa::Sse2, Isa::Avx2};

#define SKIP_UNLESS_SUPPORTED(isa)  \
    if (!motion::isaSupported(isa)) \
    GTEST_SKIP() << motion::isaName(isa) << " is not supported by this build or CPU, so its kernel cannot run here"

std::string isaParamName(Isa isa) { return isa == Isa::Plain ? "plain" : motion::isaName(isa); }

struct LevelCase {
    const char* name;
    int32_t bytesPerUnit;
    int32_t size;
    int32_t firstByte;  // bytes [firstByte, lastByte) go from black (0) to white (255)
    int32_t lastByte;
    int32_t expected;
};

// Frames of 64 pixels unless a case needs another size.
const LevelCase kLevelCases[] = {
    {"identical frames", 3, 192, 0, 0, 0},
    {"pixels 1 to 4 (one whole group)", 3, 192, 3, 15, 255},
    {"pixels 0 to 3", 3, 192, 0, 12, 191},
    {"pixel 0 alone (its sum still divided by 4)", 3, 192, 0, 3, 63},
    {"pixels 1 to 3", 3, 192, 3, 12, 191},
    {"8-bit pixels 1 to 4", 1, 64, 1, 5, 255},
    {"16-bit pixels 1 to 4, both raw bytes", 2, 128, 2, 10, 255},
    {"32-bit pixels 1 to 4, all four bytes", 4, 256, 4, 20, 255},
    {"32-bit group 5 to 8 only", 4, 256, 20, 36, 255},
    {"one byte of a 32-bit group", 4, 256, 24, 25, 15},
    {"pixels after the last group are not evaluated", 4, 28, 20, 28, 0},
    {"last pixel cut short by the frame's end counts its bytes", 4, 17, 4, 17, 207},
    {"24-bit group deep in a 640x480 frame", 3, 640 * 480 * 3, 3 * 1001, 3 * 1005, 255},
    {"24-bit pixels 8 to 11, the last group of a 96-byte block", 3, 192, 3 * 8 + 3 * 21, 3 * 8 + 3 * 25, 255},
    {"24-bit pixels 3 to 6 (half of two groups each)", 3, 192, 9, 21, 127},
};

class MotionLevelCases : public ::testing::TestWithParam<std::tuple<LevelCase, Isa>> {};

TEST_P(MotionLevelCases, GiveTheLargestGroupMean) {
    const auto& [c, isa] = GetParam();
    SKIP_UNLESS_SUPPORTED(isa);
    std::vector<uint8_t> previous(size_t(c.size), 0);
    std::vector<uint8_t> frame(previous);
    for (int32_t i = c.firstByte; i < c.lastByte; ++i) frame[size_t(i)] = 255;
    EXPECT_EQ(motion::motionLevelOn(isa, previous.data(), frame.data(), c.size, c.bytesPerUnit), c.expected) << c.name;
    // Black to white and white to black are the same amount of change.
    EXPECT_EQ(motion::motionLevelOn(isa, frame.data(), previous.data(), c.size, c.bytesPerUnit), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, MotionLevelCases,
                         ::testing::Combine(::testing::ValuesIn(kLevelCases), ::testing::ValuesIn(kAllIsas)),
                         [](const auto& info) {
                             return std::to_string(info.index / std::size(kAllIsas)) + "_" +
                                    isaParamName(std::get<1>(info.param));
                         });

TEST(MotionLevel, InvalidArgumentsGiveZero) {
    const uint8_t a[8] = {0}, b[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    for (Isa isa : kAllIsas) {
        EXPECT_EQ(motion::motionLevelOn(isa, nullptr, b, 8, 1), 0);
        EXPECT_EQ(motion::motionLevelOn(isa, a, nullptr, 8, 1), 0);
        EXPECT_EQ(motion::motionLevelOn(isa, a, b, 0, 1), 0);
        EXPECT_EQ(motion::motionLevelOn(isa, a, b, 8, 0), 0);
        EXPECT_EQ(motion::motionLevelOn(isa, a, b, 8, 1), 255);
    }
    EXPECT_EQ(motion::motionLevelSimd(a, b, 0, 1), 0);
    EXPECT_EQ(motion::motionLevelSimd(a, b, 8, 1), 255);
}

TEST(MotionLevel, TheDetectorsKernelIsTheBestTheCpuHas) {
    EXPECT_TRUE(motion::isaSupported(Isa::Plain));
    EXPECT_TRUE(motion::isaSupported(motion::bestIsa()));
    for (Isa isa : kAllIsas) {
        if (motion::isaSupported(isa)) {
            EXPECT_GE(int(motion::bestIsa()), int(isa)) << motion::isaName(isa);
        }
    }
    EXPECT_EQ(motion::simdAvailable(), motion::bestIsa() != Isa::Plain);
}

class VectorKernel : public ::testing::TestWithParam<Isa> {};

// Random frames with changes of random strength in random places: the vector kernel and the plain
// loop agree on every size around the block boundaries and on full camera frames, and both
// keeping variants leave the frame behind as the previous one.
TEST_P(VectorKernel, MatchesThePlainLoopOnRandomFrames) {
    const Isa isa = GetParam();
    SKIP_UNLESS_SUPPORTED(isa);
    std::mt19937 random(20240611);
    std::vector<int32_t> sizes;
    for (int32_t s = 1; s <= 200; ++s) sizes.push_back(s);
    for (int32_t s : {1023, 1024, 1025, 4097, 160 * 120 * 2, 320 * 240 * 3, 640 * 480, 640 * 480 * 2, 640 * 480 * 3,
                      640 * 480 * 3 + 7, 640 * 480 * 4})
        sizes.push_back(s);
    int distinctLevels = 0;
    std::vector<bool> seen(256, false);
    for (int32_t bpu = 1; bpu <= 4; ++bpu) {
        for (int32_t size : sizes) {
            std::vector<uint8_t> previous(static_cast<size_t>(size));
            std::vector<uint8_t> frame;
            for (auto& b : previous) b = uint8_t(random());
            frame = previous;
            const int patches = 1 + int(random() % 4);
            for (int p = 0; p < patches; ++p) {
                const size_t at = random() % size_t(size);
                const size_t len = 1 + random() % 24;
                const int strength = int(random() % 256);
                for (size_t i = at; i < std::min(at + len, size_t(size)); ++i)
                    frame[i] = uint8_t(std::clamp(int(frame[i]) + (random() % 2 ? strength : -strength), 0, 255));
            }
            const int32_t plain = motion::motionLevelPlain(previous.data(), frame.data(), size, bpu);
            ASSERT_EQ(motion::motionLevelOn(isa, previous.data(), frame.data(), size, bpu), plain)
                << "size " << size << ", " << bpu << " bytes per pixel";
            for (bool vector : {false, true}) {
                std::vector<uint8_t> kept(previous);
                const int32_t level = vector ? motion::motionLevelAndKeepOn(isa, kept.data(), frame.data(), size, bpu)
                                             : motion::motionLevelPlainAndKeep(kept.data(), frame.data(), size, bpu);
                ASSERT_EQ(level, plain) << "size " << size << ", keeping, " << (vector ? "vector" : "plain");
                ASSERT_EQ(kept, frame) << "size " << size << ", " << bpu << " bytes per pixel";
            }
            if (!seen[size_t(plain)]) seen[size_t(plain)] = true, ++distinctLevels;
        }
    }
    // The frames exercise the whole range, not only a saturated or a still picture.
    EXPECT_GT(distinctLevels, 50);
}

// One group, and then the seam between two neighbouring groups, changed at every place of a
// frame a few blocks long: a kernel that splits a group or merges pieces of two groups gives
// another level than the plain loop at some place.
TEST_P(VectorKernel, SeesEveryGroupOnItsOwn) {
    const Isa isa = GetParam();
    SKIP_UNLESS_SUPPORTED(isa);
    for (int32_t bpu = 1; bpu <= 4; ++bpu) {
        const int32_t size = bpu + 4 * bpu * 40;  // pixel 0, then 40 groups
        const std::vector<uint8_t> previous(size_t(size), 0);
        for (int32_t g = 0; g < 40; ++g) {
            const int32_t from = bpu + g * 4 * bpu;
            for (auto [first, last] : {std::pair{from, from + 4 * bpu}, std::pair{from + 3 * bpu, from + 5 * bpu}}) {
                std::vector<uint8_t> frame(previous);
                for (int32_t i = first; i < std::min(last, size); ++i) frame[size_t(i)] = uint8_t(200 + i % 50);
                ASSERT_EQ(motion::motionLevelOn(isa, previous.data(), frame.data(), size, bpu),
                          motion::motionLevelPlain(previous.data(), frame.data(), size, bpu))
                    << bpu << " bytes per pixel, bytes " << first << " to " << last;
            }
        }
    }
}

// Both frames end right before a page that may not be touched: any read or write past the
// frame's last byte would crash the test.
TEST_P(VectorKernel, NeverTouchesAByteAfterTheFrame) {
    const Isa isa = GetParam();
    SKIP_UNLESS_SUPPORTED(isa);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t room = (size_t(640 * 480 * 4 + 64) + page - 1) / page * page;  // readable bytes before the guard
    auto guarded = [page, room]() {
        void* p = mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        EXPECT_EQ(mprotect(static_cast<uint8_t*>(p) + room, page, PROT_NONE), 0);
        return static_cast<uint8_t*>(p);
    };
    uint8_t* a = guarded();
    uint8_t* b = guarded();
    ASSERT_NE(a, MAP_FAILED);
    ASSERT_NE(b, MAP_FAILED);
    for (int32_t bpu = 1; bpu <= 4; ++bpu) {
        std::vector<int32_t> sizes;
        for (int32_t size = 1; size <= 300; ++size) sizes.push_back(size);
        sizes.push_back(640 * 480 * bpu);
        sizes.push_back(640 * 480 * bpu + 5);
        for (int32_t size : sizes) {
            uint8_t* previous = a + room - size_t(size);
            uint8_t* frame = b + room - size_t(size);
            std::memset(previous, 0, size_t(size));
            std::memset(frame, 255, size_t(size));
            const int32_t plain = motion::motionLevelPlain(previous, frame, size, bpu);
            EXPECT_EQ(motion::motionLevelOn(isa, previous, frame, size, bpu), plain) << "size " << size;
            EXPECT_EQ(motion::motionLevelAndKeepOn(isa, previous, frame, size, bpu), plain) << "size " << size;
            EXPECT_EQ(previous[0], 255);
            EXPECT_EQ(previous[size - 1], 255);
        }
    }
    munmap(a, room + page);
    munmap(b, room + page);
}

INSTANTIATE_TEST_SUITE_P(Isas, VectorKernel, ::testing::ValuesIn(kVectorIsas),
                         [](const auto& info) { return isaParamName(info.param); });

// --- the video detector's previous frame ---------------------------------------------------------------

TEST(VideoDetector, FrameOfAnotherSizeGivesZeroAndBecomesThePreviousFrame) {
    TVideoDetector d;
    d.Reset(24);
    const std::vector<uint8_t> black(96, 0), white(96, 255), smallBlack(48, 0), smallWhite(48, 255);
    EXPECT_EQ(d.Compute(black.data(), 96), 0);  // nothing to compare with yet
    EXPECT_EQ(d.Compute(white.data(), 96), 255);
    EXPECT_EQ(d.Compute(smallBlack.data(), 48), 0);  // size changed
    EXPECT_EQ(d.PreviousSize, 48);
    EXPECT_GE(d.Previous.size(), 96u);                 // the buffer is kept, not shrunk
    EXPECT_EQ(d.Compute(smallWhite.data(), 48), 255);  // compared with the small black frame
    EXPECT_EQ(d.Compute(white.data(), 96), 0);
    EXPECT_EQ(d.Compute(white.data(), 96), 0);  // identical frames
}

TEST(VideoDetector, ResetForgetsThePreviousFrameAndSetsThePixelWidth) {
    TVideoDetector d;
    d.Threshold = 7;
    d.Reset(32);
    const std::vector<uint8_t> black(64, 0), white(64, 255);
    d.Compute(black.data(), 64);
    d.Level = 99;
    d.Detected = true;
    d.LastAboveTime = 123;
    d.LastSampleTime = 456;
    d.Reset(24);
    EXPECT_TRUE(d.Previous.empty());
    EXPECT_EQ(d.PreviousSize, 0);
    EXPECT_EQ(d.BytesPerUnit, 3);
    EXPECT_EQ(d.Level, 0);
    EXPECT_FALSE(d.Detected);
    EXPECT_EQ(d.LastAboveTime, 0);
    EXPECT_EQ(d.LastSampleTime, 20000000);
    EXPECT_EQ(d.Threshold, 7);                  // not touched by Reset
    EXPECT_EQ(d.Compute(white.data(), 64), 0);  // no previous frame after Reset
}

}  // namespace
