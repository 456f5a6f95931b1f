// CTransformFilter (copying) and CTransInPlaceFilter, between the harness's source and sink.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/media/TransInPlaceFilter.h"
#include "platform/media/TransformFilter.h"
#include "tests/support/FilterHarness.h"

namespace {

// Checks two filters placed between a push source and a capture sink: one writes its result into a
// new buffer, the other changes the sample where it lies. Chain holds the graph and joins source,
// filter and sink; a test connects, runs, pushes byte-filled frames and compares what the sink
// recorded. The filter's input has to be connected first, because the output type is taken from
// it. A push passes through the filter and into the sink before it returns, so results can be read
// right after it. Once a transform has failed, the chain must be stopped and run again before
// frames get through.
const CLSID kInvert{0x6B1A0C01, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFE, 0x01}};
const CLSID kAddOne{0x6B1A0C01, 0x2D7E, 0x4C3A, {0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0xFE, 0x02}};

// The GUIDs are compared first, so validateVideoInfo sees just RGB24 video; types with a bad
// width, height or image size pass the comparison and are left to it.
HRESULT acceptRgb24(const CMediaType* type) {
    if (!(*type->Type() == MEDIATYPE_Video) || !(*type->Subtype() == MEDIASUBTYPE_RGB24))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return validateVideoInfo(*type);
}

// Copies each frame with every byte inverted. A frame whose first byte is 0xDD is dropped
// (S_FALSE); one whose first byte is 0xEE fails the transform.
class InvertFilter : public CTransformFilter {
public:
    InvertFilter() : CTransformFilter("Invert", nullptr, kInvert) {}
    std::atomic<int> starts{0}, stops{0};

    HRESULT CheckInputType(const CMediaType* type) override { return acceptRgb24(type); }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The one type offered is the input's current type, so the input must be connected by the time
    // this is called. Past position 0 a success code ends the list, while a negative position is
    // an error.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = InputPin()->CurrentMediaType();
        return S_OK;
    }
    // For an 8 x 4 frame at 24 bits this wants one buffer of 96 bytes, or more buffers if
    // downstream asked for them. SetProperties may succeed and still grant less, so the granted
    // size is checked; a smaller buffer could not hold a whole frame.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES want{1, int32_t(InputPin()->CurrentMediaType().GetSampleSize()), 1, 0}, got{};
        want.cBuffers = std::max(want.cBuffers, request->cBuffers);
        HRESULT hr = allocator->SetProperties(&want, &got);
        return FAILED(hr) ? hr : (got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        const long n = in->GetActualDataLength();
        if (n > 0 && src[0] == 0xDD) return S_FALSE;
        if (n > 0 && src[0] == 0xEE) return E_UNEXPECTED;
        // The ~ works on int, so the cast cuts the result back to a byte: 0x0F becomes 0xFFFFFFF0
        // and then 0xF0.
        for (long i = 0; i < n; ++i) dst[i] = BYTE(~src[i]);
        out->SetActualDataLength(n);
        return S_OK;
    }
    HRESULT StartStreaming() override {
        ++starts;
        return S_OK;
    }
    HRESULT StopStreaming() override {
        ++stops;
        return S_OK;
    }
};

class AddOneFilter : public CTransInPlaceFilter {
public:
    AddOneFilter() : CTransInPlaceFilter("Add one", nullptr, kAddOne) {}
    HRESULT CheckInputType(const CMediaType* type) override { return acceptRgb24(type); }
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // Covers the actual length, not the buffer size, and wraps at the top of a byte: 41
        // becomes 42, 255 becomes 0.
        for (long i = 0; i < sample->GetActualDataLength(); ++i) ++p[i];
        return S_OK;
    }
};

// Needs a Filter with a default constructor, InputPin and OutputPin. Connecting is left to
// connect() rather than the constructor, so that a test can first set the sink's allocator options
// or try other types.
template <class Filter>
struct Chain {
    ComPtr<TestEventGraph> graph{new TestEventGraph()};
    ComPtr<TestPushSource> source{new TestPushSource()};
    ComPtr<Filter> filter{new Filter()};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    CMediaType type = makeRgbVideoType(8, 4, 24);  // 96-byte frames

    Chain() { graph->AddFilter(filter.get(), "under test"); }
    ~Chain() {
        stop();
        graph->RemoveFilter(filter.get());
    }
    HRESULT connect() {
        source->pin()->offered = {type};
        HRESULT hr = source->pin()->Connect(filter->InputPin(), &type);
        if (FAILED(hr)) return hr;
        return filter->OutputPin()->Connect(sink->pin(), nullptr);
    }
    HRESULT run() { return runAll({sink.get(), filter.get(), source.get()}); }
    HRESULT stop() { return stopAll({sink.get(), filter.get(), source.get()}); }
    std::vector<IBaseFilter*> all() { return {sink.get(), filter.get(), source.get()}; }
};

}  // namespace

TEST(BaseClassesTransform, CopiesIntoNewBufferKeepingTimesAndFlags) {
    Chain<InvertFilter> c;
    ASSERT_EQ(c.connect(), S_OK);
    EXPECT_EQ(CMediaType(c.sink->pin()->CurrentMediaType()), c.type);
    ASSERT_EQ(c.run(), S_OK);
    TestPushPin::Frame f;
    f.data = filledFrame(96, 0x0F);
    f.hasTime = true;
    f.start = 1000;
    f.stop = 2000;
    f.syncPoint = true;
    f.discontinuity = true;
    ASSERT_EQ(c.source->pin()->push(f), S_OK);
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, filledFrame(96, 0xF0));
    // Transform copies bytes and length alone, so the times and flags must have been carried over
    // by the base class.
    EXPECT_TRUE(got[0].hasTime);
    EXPECT_EQ(got[0].start, 1000);
    EXPECT_EQ(got[0].stop, 2000);
    EXPECT_TRUE(got[0].syncPoint);
    EXPECT_TRUE(got[0].discontinuity);
    EXPECT_NE(c.source->pin()->PeekAllocator(), c.filter->OutputPin()->PeekAllocator());
}

TEST(BaseClassesTransform, OutputConnectsOnlyAfterInputAndTypesAreChecked) {
    Chain<InvertFilter> c;
    EXPECT_EQ(c.filter->OutputPin()->Connect(c.sink->pin(), nullptr), VFW_E_NOT_CONNECTED);

    struct Case {
        const char* what;
        CMediaType type;
    } refused[] = {
        {"audio", makePcmAudioType(8000, 1, 16)},
        {"rgb32", makeRgbVideoType(8, 4, 32)},
        {"negative width", makeRgbVideoType(8, 4, 24)},
        {"absurd height", makeRgbVideoType(8, 4, 24)},
        {"image size too small", makeRgbVideoType(8, 4, 24)},
    };
    // The last three cases start as valid 8 x 4 types and have one field spoilt each. A row takes
    // 24 bytes, so 1 << 30 rows would need about 25.8 billion bytes, beyond 32 bits, and 10 is
    // less than the 96 bytes of a full image.
    refused[2].type.videoInfo()->bmiHeader.biWidth = -8;
    refused[3].type.videoInfo()->bmiHeader.biHeight = 1 << 30;
    refused[4].type.videoInfo()->bmiHeader.biSizeImage = 10;
    for (const Case& k : refused) {
        c.source->pin()->offered = {k.type};
        const HRESULT hr = c.source->pin()->Connect(c.filter->InputPin(), &k.type);
        EXPECT_TRUE(FAILED(hr)) << k.what;
        // A refused attempt must leave the pin unconnected, or the next case could fail just
        // because the pin is taken.
        EXPECT_FALSE(c.filter->InputPin()->IsConnected()) << k.what;
    }
}

TEST(BaseClassesTransform, StreamingHooksFollowStateAndDroppedFramesMarkTheNext) {
    Chain<InvertFilter> c;
    ASSERT_EQ(c.connect(), S_OK);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_EQ(c.run(), S_OK);
        EXPECT_EQ(c.filter->starts.load(), round);
        // Transform's S_FALSE stays inside the filter: the source gets S_OK for a dropped frame
        // and can go on.
        ASSERT_EQ(c.source->pin()->push(filledFrame(96, 0xDD), 0, 1), S_OK);  // dropped
        ASSERT_EQ(c.source->pin()->push(filledFrame(96, 0x01), 1, 2), S_OK);
        ASSERT_EQ(c.stop(), S_OK);
        EXPECT_EQ(c.filter->stops.load(), round);
    }
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& r : got) {
        EXPECT_EQ(r.data, filledFrame(96, 0xFE));
        EXPECT_TRUE(r.discontinuity);  // follows a dropped frame
    }
}

TEST(BaseClassesTransform, FailedTransformAbortsTheStreamUntilStopped) {
    Chain<InvertFilter> c;
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    EXPECT_EQ(c.source->pin()->push(filledFrame(96, 0xEE), 0, 1), E_UNEXPECTED);
    EXPECT_TRUE(c.graph->waitForEvent(EC_ERRORABORT));
    // This frame is a good one, so the refusal comes from the earlier failure being remembered.
    EXPECT_EQ(c.source->pin()->push(filledFrame(96, 0x01), 1, 2), VFW_E_RUNTIME_ERROR);
    c.stop();
    ASSERT_EQ(c.run(), S_OK);
    EXPECT_EQ(c.source->pin()->push(filledFrame(96, 0x01), 2, 3), S_OK);
    EXPECT_EQ(c.sink->pin()->receivedCount(), 1u);
}

TEST(BaseClassesTransform, EndOfStreamAndFlushPassDownstream) {
    Chain<InvertFilter> c;
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.run(), S_OK);
    EXPECT_EQ(c.filter->InputPin()->BeginFlush(), S_OK);
    EXPECT_EQ(c.source->pin()->push(filledFrame(96, 1), 0, 1), S_FALSE);  // refused while flushing
    EXPECT_EQ(c.filter->InputPin()->EndFlush(), S_OK);
    EXPECT_EQ(c.sink->pin()->beginFlushCount(), 1);
    EXPECT_EQ(c.source->pin()->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(c.sink->pin()->endOfStreamCount(), 1);
    EXPECT_EQ(c.sink->pin()->receivedCount(), 0u);
}

TEST(BaseClassesTransInPlace, SharesOneAllocatorAndWorksOnTheSameBuffer) {
    Chain<AddOneFilter> c;
    ASSERT_EQ(c.connect(), S_OK);
    EXPECT_FALSE(c.filter->UsingDifferentAllocators());
    EXPECT_EQ(c.source->pin()->PeekAllocator(), c.filter->OutputPin()->PeekAllocator());
    EXPECT_EQ(c.sink->pin()->PeekAllocator(), c.source->pin()->PeekAllocator());
    // Output type is the input type and nothing else.
    ComPtr<IEnumMediaTypes> types;
    c.filter->OutputPin()->EnumMediaTypes(types.put());
    AM_MEDIA_TYPE* mt[2] = {};
    ULONG n = 0;
    types->Next(2, mt, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(CMediaType(*mt[0]), c.type);
    deleteMediaType(mt[0]);

    ASSERT_EQ(c.run(), S_OK);
    ASSERT_EQ(c.source->pin()->push(filledFrame(96, 41), 5, 6), S_OK);
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, filledFrame(96, 42));
    EXPECT_EQ(got[0].start, 5);
}

TEST(BaseClassesTransInPlace, CopiesWhenDownstreamInsistsOnItsOwnAllocator) {
    Chain<AddOneFilter> c;
    // Set before connect(), since the allocator is agreed while the pins connect.
    c.sink->pin()->insistOwnAllocator = true;
    ASSERT_EQ(c.connect(), S_OK);
    EXPECT_TRUE(c.filter->UsingDifferentAllocators());
    // Output samples come from the sink's allocator, so each input has to be copied into one of
    // them.
    EXPECT_EQ(c.sink->pin()->PeekAllocator(), c.filter->OutputPin()->PeekAllocator());

    ASSERT_EQ(c.run(), S_OK);
    TestPushPin::Frame f;
    f.data = filledFrame(96, 9);
    f.hasTime = true;
    f.start = 70;
    f.stop = 80;
    ASSERT_EQ(c.source->pin()->push(f), S_OK);
    ASSERT_EQ(c.source->pin()->push(filledFrame(40, 1), 80, 90), S_OK);
    const auto got = c.sink->pin()->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, filledFrame(96, 10));
    EXPECT_EQ(got[0].start, 70);
    EXPECT_EQ(got[0].stop, 80);
    EXPECT_EQ(got[1].data, filledFrame(40, 2));  // the actual length travels with the copy
}

TEST(BaseClassesTransInPlace, BufferSizeMeetsDownstreamRequirements) {
    Chain<AddOneFilter> c;
    c.sink->pin()->hasRequirements = true;
    // 200 bytes are more than the 96 of a frame, so sizing the buffers by the media type alone
    // would not pass. The checks below accept a larger grant as well.
    c.sink->pin()->requirements = {4, 200, 1, 0};
    ASSERT_EQ(c.connect(), S_OK);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(c.filter->OutputPin()->PeekAllocator()->GetProperties(&props), S_OK);
    EXPECT_GE(props.cBuffers, 4);
    EXPECT_GE(props.cbBuffer, 200);
}
