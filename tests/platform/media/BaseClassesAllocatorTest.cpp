// CMemAllocator: properties, commit, blocking GetBuffer and decommit.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/media/Allocator.h"

namespace {

// Polls a condition the code under test reaches on another thread; the limit is a safety net.
template <class Pred>
bool eventually(Pred pred) {
    // Each round sleeps for at least 1 ms, so the limit is reached after 10 s at the earliest.
    for (int i = 0; i < 10000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Each test gets a fresh allocator with no properties set. It is seen twice: through the
// interface, and through the class pointer that gives the tests the outstanding and waiting
// counts.
struct AllocatorTest : ::testing::Test {
    CMemAllocator* raw = new CMemAllocator();
    // This pointer holds the reference. raw is only borrowed and must be declared first, because
    // it initialises this member.
    ComPtr<IMemAllocator> allocator{raw};

    // Checks that the allocator grants exactly the count and size asked for. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    void setUp(int count, int size, int align = 1) {
        ALLOCATOR_PROPERTIES want{count, size, align, 0}, got{};
        ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
        ASSERT_EQ(got.cBuffers, count);
        ASSERT_EQ(got.cbBuffer, size);
    }
};

}  // namespace

TEST_F(AllocatorTest, RefusesBadPropertiesAndUseBeforeCommit) {
    ComPtr<IMediaSample> s;
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    // An alignment of 3 is not a power of two.
    ALLOCATOR_PROPERTIES badAlign{1, 16, 3, 0}, got{};
    EXPECT_EQ(allocator->SetProperties(&badAlign, &got), VFW_E_BADALIGN);
    // Valid properties alone do not make buffers available; GetBuffer is still refused until
    // Commit.
    setUp(2, 16);
    EXPECT_EQ(allocator->GetBuffer(s.put(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ALLOCATOR_PROPERTIES again{4, 16, 1, 0};
    EXPECT_EQ(allocator->SetProperties(&again, &got), VFW_E_ALREADY_COMMITTED);
    allocator->Decommit();
}

TEST_F(AllocatorTest, BuffersAreAlignedAndDistinct) {
    setUp(3, 100, 64);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> s[3];
    BYTE* p[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(allocator->GetBuffer(s[i].put(), nullptr, nullptr, 0), S_OK);
        s[i]->GetPointer(&p[i]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p[i]) % 64, 0u);
        EXPECT_EQ(s[i]->GetSize(), 100);
    }
    EXPECT_NE(p[0], p[1]);
    EXPECT_NE(p[1], p[2]);
    // Buffers of 100 bytes that start on multiples of 64 must lie at least 128 bytes apart. A gap
    // under 100 would mean that they overlap.
    EXPECT_GE(std::abs(p[1] - p[0]), 100);
    ComPtr<IMediaSample> none;
    // All three buffers are held by this thread, so a blocking call would never return. With
    // AM_GBF_NOWAIT the empty pool is reported as a timeout instead.
    EXPECT_EQ(allocator->GetBuffer(none.put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(raw->OutstandingCount(), 3);
}

TEST_F(AllocatorTest, BlockedGetBufferTakesTheReleasedSample) {
    setUp(1, 32);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);
    BYTE* heldPtr = nullptr;
    held->GetPointer(&heldPtr);

    HRESULT waiterResult = E_FAIL;
    BYTE* waiterPtr = nullptr;
    std::thread waiter([&] {
        ComPtr<IMediaSample> s;
        waiterResult = allocator->GetBuffer(s.put(), nullptr, nullptr, 0);
        if (s) s->GetPointer(&waiterPtr);
    });
    // The sample may be released only once the other thread is known to be waiting. Otherwise
    // GetBuffer could find it free and the blocking path would go untested.
    ASSERT_TRUE(eventually([&] { return raw->WaitingCount() == 1; }));
    held.reset();
    // The results are plain variables written by the other thread, so they may be read only after
    // the join.
    waiter.join();
    EXPECT_EQ(waiterResult, S_OK);
    // The pool has a single buffer, so the waiter must get the very memory that was just given
    // back.
    EXPECT_EQ(waiterPtr, heldPtr);
    allocator->Decommit();
}

TEST_F(AllocatorTest, DecommitWakesBlockedGetBuffer) {
    setUp(1, 32);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);
    // Starts as success, so the check for VFW_E_NOT_COMMITTED can pass only if the thread has
    // stored its own result.
    HRESULT waiterResult = S_OK;
    std::thread waiter([&] {
        ComPtr<IMediaSample> s;
        waiterResult = allocator->GetBuffer(s.put(), nullptr, nullptr, 0);
    });
    ASSERT_TRUE(eventually([&] { return raw->WaitingCount() == 1; }));
    EXPECT_EQ(allocator->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(waiterResult, VFW_E_NOT_COMMITTED);

    // The held sample stays usable after decommit; once it is back the allocator can start again.
    BYTE* p = nullptr;
    held->GetPointer(&p);
    p[0] = 7;
    held.reset();
    EXPECT_EQ(raw->OutstandingCount(), 0);
    // Both count and size differ from the first setup. The 64 bytes reported by the new sample
    // show that the old 32-byte buffer is not reused.
    ALLOCATOR_PROPERTIES bigger{2, 64, 1, 0}, got{};
    EXPECT_EQ(allocator->SetProperties(&bigger, &got), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> s;
    EXPECT_EQ(allocator->GetBuffer(s.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetSize(), 64);
    s.reset();
    allocator->Decommit();
}

TEST(BaseClassesAllocatorLifetime, OutstandingSampleKeepsAllocatorAlive) {
    // The count covers all live objects of the process, so the test works with differences from
    // this value.
    const long before = CUnknown::liveObjects();
    ComPtr<IMediaSample> sample;
    {
        ComPtr<IMemAllocator> allocator(new CMemAllocator());
        ALLOCATOR_PROPERTIES want{1, 8, 1, 0}, got{};
        allocator->SetProperties(&want, &got);
        allocator->Commit();
        ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
        allocator->Decommit();
    }
    // The local pointer is gone and the allocator is decommitted, yet one counted object remains
    // because the sample is still out.
    EXPECT_EQ(CUnknown::liveObjects(), before + 1);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    // Index 7 is the last byte of the 8-byte buffer.
    p[7] = 1;  // still owned memory
    sample.reset();
    EXPECT_EQ(CUnknown::liveObjects(), before);
}
