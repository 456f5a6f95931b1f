// CMediaType, CMediaSample, CAMEvent and the system clock.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/ComRuntime.h"
#include "platform/media/AMEvent.h"
#include "platform/media/Allocator.h"
#include "platform/media/MediaType.h"
#include "platform/media/SystemClock.h"
#include "tests/support/TestFolders.h"

// Equality goes by the content of the format block, not by its address: the copy is equal although
// its pointer differs, and unequal as soon as one width is changed.
TEST(BaseClassesMediaType, CopyOwnsItsOwnFormatBlockAndMoveEmptiesTheSource) {
    CMediaType a = makeRgbVideoType(320, 240, 24);
    CMediaType b = a;
    // With a shared block, the edit of b below would change a as well.
    ASSERT_NE(a.pbFormat, b.pbFormat);
    EXPECT_EQ(a, b);
    b.videoInfo()->bmiHeader.biWidth = 640;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.videoInfo()->bmiHeader.biWidth, 320);

    // The address is noted before the move, so the test can tell a block that was handed over from
    // one that was copied.
    BYTE* block = a.pbFormat;
    CMediaType c = std::move(a);
    EXPECT_EQ(c.pbFormat, block);
    EXPECT_EQ(a.pbFormat, nullptr);
    EXPECT_FALSE(a.IsValid());
    EXPECT_TRUE(c.IsValid());
}

TEST(BaseClassesMediaType, RgbTypeCarriesImageSizeAsSampleSize) {
    const CMediaType mt = makeRgbVideoType(321, -240, 24);
    ASSERT_NE(mt.videoInfo(), nullptr);
    // 321 pixels * 3 bytes = 963, padded to 964 per row; a top-down height counts by magnitude.
    EXPECT_EQ(mt.videoInfo()->bmiHeader.biSizeImage, 964u * 240u);
    EXPECT_EQ(mt.GetSampleSize(), 964u * 240u);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_RGB24);
    EXPECT_EQ(mt.waveFormat(), nullptr);
    EXPECT_EQ(validateVideoInfo(mt), S_OK);
}

TEST(BaseClassesMediaType, AccessorsRefuseTooShortOrForeignFormats) {
    CMediaType mt = makeRgbVideoType(16, 16, 32);
    // The format type still says video and only the length is wrong: 40 bytes against the 88 of a
    // full header. The accessor therefore has to check the length as well as the type.
    mt.SetFormat(mt.pbFormat, 40);  // shorter than a VIDEOINFOHEADER
    EXPECT_EQ(mt.videoInfo(), nullptr);
    const CMediaType audio = makePcmAudioType(44100, 2, 16);
    EXPECT_EQ(audio.videoInfo(), nullptr);
    ASSERT_NE(audio.waveFormat(), nullptr);
    // Two channels of 2 bytes make a block of 4, and 44100 blocks a second make 176400 bytes.
    EXPECT_EQ(audio.waveFormat()->nBlockAlign, 4);
    EXPECT_EQ(audio.waveFormat()->nAvgBytesPerSec, 176400u);
}

// GUID_NULL in a field means that anything matches there. One such field is enough to make a type
// partial, while the last case sets all three and must be equal in each.
TEST(BaseClassesMediaType, PartialTypesMatchOnTheFieldsTheySpecify) {
    const CMediaType rgb = makeRgbVideoType(64, 48, 24);
    struct Case {
        GUID major, sub, format;
        bool partial, matches;
    } cases[] = {
        {MEDIATYPE_Video, GUID_NULL, GUID_NULL, true, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, GUID_NULL, true, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, true, false},
        {MEDIATYPE_Audio, GUID_NULL, GUID_NULL, true, false},
        {GUID_NULL, GUID_NULL, FORMAT_VideoInfo, true, true},
        {GUID_NULL, GUID_NULL, FORMAT_WaveFormatEx, true, false},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, false, true},
    };
    for (const Case& c : cases) {
        CMediaType p;
        p.majortype = c.major;
        p.subtype = c.sub;
        p.formattype = c.format;
        EXPECT_EQ(p.IsPartiallySpecified(), c.partial) << guidToString(c.major) << guidToString(c.sub);
        // The complete type is asked and the pattern is passed in; the wildcards are those of the
        // pattern.
        EXPECT_EQ(rgb.MatchesPartial(&p), c.matches) << guidToString(c.major) << guidToString(c.sub);
    }
}

TEST(BaseClassesMediaSample, TimesFollowTheFrameworkRules) {
    CMemAllocator* raw = new CMemAllocator();
    ComPtr<IMemAllocator> allocator(raw);
    ALLOCATOR_PROPERTIES want{1, 100, 1, 0}, got{};
    ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> s;
    ASSERT_EQ(allocator->GetBuffer(s.put(), nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 400, t1 = 800;
    // A start without a stop is allowed. GetTime then returns a success code of its own, so a
    // caller that needs the stop time must look at the code and not just test for failure.
    s->SetTime(&t0, nullptr);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 400);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 800);
    // The buffer holds 100 bytes, so 101 is the first length refused and 100 the last one
    // accepted.
    EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(100), S_OK);
    // Sets the flag so that the check after the reuse has something to find cleared.
    s->SetSyncPoint(true);

    // A sample handed out again starts clean.
    s.reset();
    // The pool has one buffer, so this is the same sample again. It had to be released first, or
    // this blocking call would wait for ever.
    ASSERT_EQ(allocator->GetBuffer(s.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s.reset();
    allocator->Decommit();
}

TEST(BaseClassesEvent, AutomaticResetWakesOnceManualStaysSet) {
    CAMEvent autoEvent(false);
    autoEvent.Set();
    // A successful check uses up the signal of an automatic event, so the next one finds it unset.
    EXPECT_TRUE(autoEvent.Check());
    EXPECT_FALSE(autoEvent.Check());

    CAMEvent manual(true);
    manual.Set();
    EXPECT_TRUE(manual.Check());
    // A wait of 0 only polls. The manual event is still set after the check above and stays so
    // until Reset.
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Check());

    CAMEvent crossThread(false);
    std::thread setter([&] { crossThread.Set(); });
    // Set may run before or after this wait begins. The event remembers the signal, so both orders
    // pass.
    EXPECT_TRUE(crossThread.Wait(10000));
    setter.join();
}

TEST(BaseClassesSystemClock, IsCreatableByClassIdAndFiresAdvises) {
    TestFolders folders;
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(createInstance(CLSID_SystemClock, clock), S_OK);
    REFERENCE_TIME a = 0, b = 0;
    clock->GetTime(&a);
    clock->GetTime(&b);
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);

    // Already due: set at once. A few milliseconds ahead: set by the advise thread.
    CAMEvent past(true), soon(true);
    uintptr_t c1 = 0, c2 = 0;
    // The due time itself would be positive, a minus half of a, so it is the sign of the second
    // argument that gets the call refused.
    ASSERT_EQ(clock->AdviseTime(a, -a / 2, &past, &c1), E_INVALIDARG);  // negative stream time
    // Reference time counts in units of 100 ns, so this is due 1 microsecond before a, a moment
    // that has already passed.
    ASSERT_EQ(clock->AdviseTime(a - 10, 0, &past, &c1), S_OK);
    ASSERT_EQ(clock->AdviseTime(b, 20 * MILLISECONDS, &soon, &c2), S_OK);
    EXPECT_TRUE(past.Wait(10000));
    EXPECT_TRUE(soon.Wait(10000));

    // The event resets itself, so each of the three waits below uses up a signal and the next
    // needs a new tick.
    CAMEvent tick(false);
    uintptr_t periodic = 0;
    ASSERT_EQ(clock->AdvisePeriodic(b, 5 * MILLISECONDS, &tick, &periodic), S_OK);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tick.Wait(10000)) << i;
    // The advise is ended while tick still exists, because the clock signals that event until
    // then. The second call finds nothing under the cookie and says so with S_FALSE, which is not
    // an error.
    EXPECT_EQ(clock->Unadvise(periodic), S_OK);
    EXPECT_EQ(clock->Unadvise(periodic), S_FALSE);
}
