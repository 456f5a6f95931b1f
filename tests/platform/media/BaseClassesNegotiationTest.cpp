// CBasePin connection negotiation, through the test pins of the filter harness.
#include <gtest/gtest.h>

#include "platform/media/EnumPins.h"
#include "tests/support/FilterHarness.h"

namespace {

// A stopped, unconnected source and sink for each test. The tests steer negotiation through the
// pins: offered lists the types a pin proposes, and accept decides which types the sink takes.
struct NegotiationTest : ::testing::Test {
    ComPtr<TestPushSource> source{new TestPushSource()};
    ComPtr<TestCaptureSink> sink{new TestCaptureSink()};
    // The pins are borrowed from their filters, so they are declared after them and need no
    // release.
    TestPushPin* out = source->pin();
    TestCapturePin* in = sink->pin();

    // The call fills mt with a format block that the caller has to free. result takes its own copy
    // first, so freeing mt does not touch what is returned. A pin that is not connected yields an
    // empty type, which makes the comparison in the test fail.
    CMediaType connectionType(IPin* pin) {
        AM_MEDIA_TYPE mt{};
        if (FAILED(pin->ConnectionMediaType(&mt))) return CMediaType();
        CMediaType result(mt);
        freeMediaType(mt);
        return result;
    }
};

}  // namespace

TEST_F(NegotiationTest, CompleteTypeIsUsedAsGivenOrRefused) {
    const CMediaType rgb24 = makeRgbVideoType(32, 16, 24);
    in->accept = [](const CMediaType& mt) { return *mt.Subtype() == MEDIASUBTYPE_RGB24 ? S_OK : S_FALSE; };

    const CMediaType rgb32 = makeRgbVideoType(32, 16, 32);
    // The sink answers RGB32 with a mere S_FALSE. Connect must not take that for success, though
    // it is no failure code, and reports it as a type that was not accepted.
    EXPECT_EQ(out->Connect(in, &rgb32), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(out->IsConnected());
    EXPECT_FALSE(in->IsConnected());

    ASSERT_EQ(out->Connect(in, &rgb24), S_OK);
    EXPECT_EQ(connectionType(out), rgb24);
    EXPECT_EQ(connectionType(in), rgb24);
    ComPtr<IPin> peer;
    ASSERT_EQ(out->ConnectedTo(peer.put()), S_OK);
    // The cast gives the address of the IPin part of the pin, which is what ConnectedTo hands out.
    EXPECT_EQ(peer.get(), static_cast<IPin*>(in));
    EXPECT_EQ(out->Connect(in, &rgb24), VFW_E_ALREADY_CONNECTED);
}

TEST_F(NegotiationTest, ReceiversTypesComeBeforeTheConnectorsOwn) {
    const CMediaType a = makeRgbVideoType(32, 16, 24);
    const CMediaType b = makeRgbVideoType(32, 16, 32);
    // The two lists hold the same types in opposite order, so the result shows whose list was
    // tried first: a from the receiver, b from the connector.
    out->offered = {b, a};
    in->offered = {a, b};
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    EXPECT_EQ(connectionType(in), a);
}

TEST_F(NegotiationTest, ConnectorsTypesAreTriedWhenReceiverOffersNone) {
    const CMediaType a = makeRgbVideoType(32, 16, 24);
    const CMediaType b = makeRgbVideoType(32, 16, 32);
    out->offered = {a, b};
    // The first offer, a, is refused, so the connection can succeed only if the search goes on to
    // b.
    in->accept = [&b](const CMediaType& mt) { return mt == b ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; };
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    EXPECT_EQ(connectionType(out), b);
}

TEST_F(NegotiationTest, PartialTypeFiltersTheCandidates) {
    const CMediaType rgb24 = makeRgbVideoType(32, 16, 24);
    const CMediaType rgb32 = makeRgbVideoType(32, 16, 32);
    const CMediaType pcm = makePcmAudioType(8000, 1, 16);
    // The partial type below rules out the audio type by its major type and RGB24 by its subtype,
    // which leaves the last entry.
    out->offered = {pcm, rgb24, rgb32};

    CMediaType partial(MEDIATYPE_Video);
    partial.SetSubtype(&MEDIASUBTYPE_RGB32);
    ASSERT_EQ(out->Connect(in, &partial), S_OK);
    EXPECT_EQ(connectionType(in), rgb32);
    // Each pin is disconnected separately. Both have to be free before Connect can be tried again.
    ASSERT_EQ(out->Disconnect(), S_OK);
    ASSERT_EQ(in->Disconnect(), S_OK);

    CMediaType nothing(MEDIATYPE_Video);
    nothing.SetSubtype(&MEDIASUBTYPE_YUY2);
    // No candidate gets past the filter, which has its own code, distinct from the one for a
    // complete type that the receiver turns down.
    EXPECT_EQ(out->Connect(in, &nothing), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(out->IsConnected());
}

TEST_F(NegotiationTest, ReportsAMeaningfulFailureOverPlainRefusals) {
    out->offered = {makeRgbVideoType(32, 16, 24), makeRgbVideoType(32, 16, 32)};
    in->accept = [](const CMediaType& mt) {
        return *mt.Subtype() == MEDIASUBTYPE_RGB24 ? VFW_E_INVALIDMEDIATYPE : VFW_E_TYPE_NOT_ACCEPTED;
    };
    // RGB24 comes first and fails with the specific code, then RGB32 with the plain refusal. The
    // later, less telling code must not replace the earlier one.
    EXPECT_EQ(out->Connect(in, nullptr), VFW_E_INVALIDMEDIATYPE);
}

TEST_F(NegotiationTest, SameDirectionIsRefused) {
    ComPtr<TestPushSource> other(new TestPushSource());
    const CMediaType rgb = makeRgbVideoType(8, 8, 24);
    EXPECT_EQ(out->Connect(other->pin(), &rgb), VFW_E_INVALID_DIRECTION);
    EXPECT_FALSE(out->IsConnected());
}

TEST_F(NegotiationTest, DisconnectOnlyWhenStoppedAndOnce) {
    const CMediaType rgb = makeRgbVideoType(32, 16, 24);
    ASSERT_EQ(out->Connect(in, &rgb), S_OK);
    ASSERT_EQ(pauseAll({sink.get(), source.get()}), S_OK);
    // A paused filter counts as active, so the connection has to stay until both filters are
    // stopped.
    EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(stopAll({sink.get(), source.get()}), S_OK);
    EXPECT_EQ(out->Disconnect(), S_OK);
    // Disconnecting a pin that is already free is harmless and gives S_FALSE, a success code.
    EXPECT_EQ(out->Disconnect(), S_FALSE);
    EXPECT_EQ(out->PeekAllocator(), nullptr);
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(out->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
}

TEST_F(NegotiationTest, AllocatorIsAgreedAtConnectionAndCommittedWhileActive) {
    const CMediaType rgb = makeRgbVideoType(32, 16, 24);
    in->hasRequirements = true;
    // Asks for five buffers aligned to 16 and leaves the size at 0. The size then comes from the
    // media type: 32 * 3 = 96 bytes a row, times 16 rows, makes 1536.
    in->requirements = {5, 0, 16, 0};
    ASSERT_EQ(out->Connect(in, &rgb), S_OK);
    ASSERT_NE(out->PeekAllocator(), nullptr);
    EXPECT_EQ(out->PeekAllocator(), in->PeekAllocator());
    ALLOCATOR_PROPERTIES props{};
    out->PeekAllocator()->GetProperties(&props);
    EXPECT_EQ(props.cBuffers, 5);
    EXPECT_EQ(props.cbBuffer, int32_t(rgb.GetSampleSize()));
    EXPECT_EQ(props.cbAlign, 16);

    // The allocator was agreed on at connection but is not committed while the filters are
    // stopped, so there is no buffer to fill. Pausing commits it.
    EXPECT_EQ(out->push(filledFrame(16, 1), 0, 1), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(pauseAll({sink.get(), source.get()}), S_OK);
    EXPECT_EQ(out->push(filledFrame(16, 1), 0, 1), S_OK);
    stopAll({sink.get(), source.get()});
    // Only the push made while paused arrived; the refused one left no trace in the sink.
    EXPECT_EQ(in->receivedCount(), 1u);
}

TEST_F(NegotiationTest, PinInfoAndEnumerators) {
    PIN_INFO info{};
    ASSERT_EQ(in->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, "In");
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sink.get()));
    // QueryPinInfo hands out the filter with a reference added, so it must be released here or the
    // sink would never be freed.
    info.pFilter->Release();

    out->offered = {makeRgbVideoType(8, 8, 24), makeRgbVideoType(8, 8, 32)};
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(out->EnumMediaTypes(types.put()), S_OK);
    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    // Three types are asked for and two exist: S_FALSE tells of the shortfall, and only the first
    // two entries may be used.
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(CMediaType(*got[0]), out->offered[0]);
    EXPECT_EQ(CMediaType(*got[1]), out->offered[1]);
    // Each returned type was allocated for the caller, who has to delete it together with its
    // format block.
    deleteMediaType(got[0]);
    deleteMediaType(got[1]);
    // A new version makes existing enumerators refuse to go on. Reset takes them back to the start
    // under the new version, and after Skip(1) the next type is the second one offered.
    out->IncrementTypeVersion();
    EXPECT_EQ(types->Next(1, got, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    EXPECT_EQ(types->Reset(), S_OK);
    EXPECT_EQ(types->Skip(1), S_OK);
    ASSERT_EQ(types->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(CMediaType(*got[0]), out->offered[1]);
    deleteMediaType(got[0]);

    ComPtr<IPin> found;
    EXPECT_EQ(source->FindPin("Out", found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IPin*>(out));
    EXPECT_EQ(source->FindPin("Nope", found.put()), VFW_E_NOT_FOUND);
}

// A pin has no count of its own: a reference to it counts on its filter, so holding a pin is
// enough to keep the whole filter alive.
TEST_F(NegotiationTest, PinsShareTheirFiltersReferenceCount) {
    const ULONG before = source->refCount();
    {
        ComPtr<IPin> pin(static_cast<IPin*>(out));
        EXPECT_EQ(source->refCount(), before + 1);
    }
    EXPECT_EQ(source->refCount(), before);
}
