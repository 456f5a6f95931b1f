// The video detectors' shared scratch buffers.
#include <gtest/gtest.h>

#include <algorithm>

#include "filters/detectors/KavroCCTVVF/ScratchPool.h"

// A buffer comes back cleared whatever the one before wrote into it and whatever size it had
// (a 24-bit bitmap's row padding is never written and must read 0), and only a few buffers are
// kept for reuse however many were out at once.
TEST(ScratchPool, GivesClearedBuffersAndKeepsOnlyAFew) {
    TScratchPool pool;
    std::vector<std::vector<uint8_t>> out;
    for (size_t size : {1000u, 300u, 5000u, 7u}) {
        out.push_back(pool.take(size));
        ASSERT_EQ(out.back().size(), size);
        EXPECT_TRUE(std::all_of(out.back().begin(), out.back().end(), [](uint8_t b) { return b == 0; }));
        std::fill(out.back().begin(), out.back().end(), uint8_t(0xEE));
    }
    for (auto& b : out) pool.give(std::move(b));
    EXPECT_EQ(pool.kept(), TScratchPool::kKept);
    for (size_t size : {104u * 18u, 640u * 480u * 3u, 12u}) {
        const std::vector<uint8_t> again = pool.take(size);
        ASSERT_EQ(again.size(), size);
        EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t b) { return b == 0; })) << size;
    }
    EXPECT_EQ(pool.kept(), 0u);
}
