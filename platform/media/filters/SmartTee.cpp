/*
 * Splits one input stream into a capture branch, served on the caller's thread, and a preview
 * branch with a thread of its own. Receive posts the frame to the preview pin first, then hands
 * the same sample to the capture pin and returns that pin's result. Post wraps or copies the frame
 * into a one-slot mailbox, from which threadProc takes and delivers it. mailLock_ guards the slot
 * and its flags, and is not held while a frame is copied or delivered. Active chooses sharing or
 * copying and clears quit_ before it starts the thread; Inactive or the destructor joins it.
 */
#include "SmartTee.h"

#include <algorithm>
#include <cstring>

#include "NullRenderer.h"
#include "platform/media/BuiltinFilters.h"
#include "platform/media/MediaSample.h"

namespace {

// A preview sample over the memory of an input sample: it keeps that sample alive (its buffer goes
// back to the upstream allocator when the preview is done with it) and has times and flags of its
// own, so the capture branch never sees what the preview sets.
class CSharedPreviewSample final : public CMediaSample {
public:
    // The data pointer lies inside the frame's own buffer, so the reference held in frame_ is what
    // keeps it valid for as long as this view lives.
    CSharedPreviewSample(IMediaSample* frame, BYTE* data, long size)
        : CMediaSample(nullptr, data, size), frame_(frame) {}

    // The last release deletes the view and with it the reference in frame_. The count is returned
    // from a local because no member may be read after the delete.
    ULONG Release() override {
        const ULONG left = CMediaSample::Release();
        if (left == 0) delete this;
        return left;
    }

private:
    ComPtr<IMediaSample> frame_;
};

}  // namespace

// --- input pin -------------------------------------------------------------------------------------

CSmartTeeInputPin::CSmartTeeInputPin(CSmartTee* tee, HRESULT* result)
    : CBaseInputPin("Smart tee input pin", tee, &tee->filterLock(), result, "Input"), tee_(tee) {}

// The outputs offer only the input's type, so a new type is put to the peer of each connected
// output, and one refusal rejects it. With no output connected, being well formed is enough.
HRESULT CSmartTeeInputPin::CheckMediaType(const CMediaType* type) {
    HRESULT hr = checkWellFormedType(*type);
    if (hr != S_OK) return hr;
    for (CBaseOutputPin* out :
         {static_cast<CBaseOutputPin*>(tee_->capture_.get()), static_cast<CBaseOutputPin*>(tee_->preview_.get())})
        if (out->IsConnected() && out->GetConnected()->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Sets only the buffer count and alignment; the zero buffer size leaves the size to the upstream
// pin.
HRESULT CSmartTeeInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    *props = {};
    props->cBuffers = CSmartTee::kSharedInputBuffers;
    props->cbAlign = 1;
    return S_OK;
}

// Any base result other than S_OK, success codes included, ends the call before either branch sees
// the sample. A failed preview is not reported upstream, and without a capture connection the
// answer is S_OK, so a preview-only graph keeps running.
HRESULT CSmartTeeInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    // The preview is posted first and never waits; the capture branch's speed never depends on
    // the preview's. The capture branch only reads the sample, which the preview may share.
    if (tee_->preview_->IsConnected()) tee_->preview_->Post(sample);
    if (tee_->capture_->IsConnected()) return tee_->capture_->Deliver(sample);
    return S_OK;
}

HRESULT CSmartTeeInputPin::EndOfStream() {
    HRESULT hr = CBaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    // Only queued here: the preview thread sends it after a frame still waiting, while the capture
    // branch gets it on this thread.
    if (tee_->preview_->IsConnected()) tee_->preview_->PostEndOfStream();
    if (tee_->capture_->IsConnected()) tee_->capture_->DeliverEndOfStream();
    return S_OK;
}

HRESULT CSmartTeeInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    if (tee_->preview_->IsConnected()) {
        // Emptied before the flush goes downstream, so that the thread finds no old frame to
        // deliver afterwards. A frame it has already taken is not called back.
        tee_->preview_->ClearMailbox();
        tee_->preview_->DeliverBeginFlush();
    }
    if (tee_->capture_->IsConnected()) tee_->capture_->DeliverBeginFlush();
    return S_OK;
}

HRESULT CSmartTeeInputPin::EndFlush() {
    if (tee_->preview_->IsConnected()) tee_->preview_->DeliverEndFlush();
    if (tee_->capture_->IsConnected()) tee_->capture_->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

// --- output pins -----------------------------------------------------------------------------------

CSmartTeeOutputPin::CSmartTeeOutputPin(CSmartTee* tee, HRESULT* result, const char* name, const GUID& category)
    : CBaseOutputPin("Smart tee output pin", tee, &tee->filterLock(), result, name), tee_(tee) {
    SetPinCategory(category);
}

HRESULT CSmartTeeOutputPin::CheckConnect(IPin* pin) {
    if (!tee_->input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CSmartTeeOutputPin::CheckMediaType(const CMediaType* type) {
    if (!tee_->input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    return *type == tee_->input_->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers exactly one type, at position 0. Position 1 and above give VFW_S_NO_MORE_ITEMS, which is
// a success code, so callers must compare with S_OK.
HRESULT CSmartTeeOutputPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (!tee_->input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = tee_->input_->CurrentMediaType();
    return S_OK;
}

HRESULT CSmartTeeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES want = *request;
    // A request of zeros becomes one buffer of one byte, which is enough for a branch that passes
    // samples on instead of filling buffers.
    want.cbAlign = std::max(1, want.cbAlign);
    want.cBuffers = std::max(1, want.cBuffers);
    want.cbBuffer = std::max(1, want.cbBuffer);
    if (this == tee_->preview_.get()) {
        int32_t frame = int32_t(tee_->input_->CurrentMediaType().GetSampleSize());
        ALLOCATOR_PROPERTIES upstream{};
        if (IMemAllocator* in = tee_->input_->PeekAllocator(); in && SUCCEEDED(in->GetProperties(&upstream)))
            frame = std::max(frame, upstream.cbBuffer);
        // Frames shared with the input need no memory here; copies need two buffers: one being
        // shown downstream while the next frame is copied.
        if (upstream.cBuffers < CSmartTee::kSharedInputBuffers) {
            // With an upstream pool of 2 buffers of 921600 bytes, this asks for at least 2 buffers
            // of 921600. With a pool of 3 the branch is skipped and the small request stands.
            want.cBuffers = std::max(2, want.cBuffers);
            want.cbBuffer = std::max(want.cbBuffer, frame);
        }
    }
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed yet grant less than was asked; the connection is refused then, as a
    // copied frame might not fit.
    if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer) return E_FAIL;
    *request = actual;
    return S_OK;
}

CSmartTeePreviewPin::CSmartTeePreviewPin(CSmartTee* tee, HRESULT* result)
    : CSmartTeeOutputPin(tee, result, "Preview", PIN_CATEGORY_PREVIEW) {}

// Joins while the mailbox members still exist; destroying a std::thread that is still joinable
// would end the program.
CSmartTeePreviewPin::~CSmartTeePreviewPin() { stopThread(); }

HRESULT CSmartTeePreviewPin::Active() {
    HRESULT hr = CSmartTeeOutputPin::Active();
    if (FAILED(hr)) return hr;
    // Shared when the upstream pool is large enough, or when this pin's buffers cannot hold a
    // copy (the pool changed after this pin was connected).
    ALLOCATOR_PROPERTIES upstream{}, own{};
    bool share = true;
    if (IMemAllocator* in = tee_->InputPin()->PeekAllocator(); in && SUCCEEDED(in->GetProperties(&upstream)))
        share = upstream.cBuffers >= CSmartTee::kSharedInputBuffers;
    const int32_t frame = std::max(int32_t(tee_->InputPin()->CurrentMediaType().GetSampleSize()), upstream.cbBuffer);
    // Example: the pin connected while the pool had 3 buffers, so its own hold 1 byte. If the pool
    // now has 2 and a frame is 921600 bytes, 1 < 921600 and the frames are shared after all.
    if (!share && (!allocator_ || FAILED(allocator_->GetProperties(&own)) || own.cbBuffer < frame)) share = true;
    sharesInput_ = share;
    {
        // The flags are reset before the thread starts: with quit_ still true from the last stop,
        // threadProc would return at once.
        std::lock_guard guard(mailLock_);
        quit_ = false;
        running_ = true;
        hasPending_ = false;
        eosPending_ = false;
        dropSinceLast_ = false;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { threadProc(); });
    return S_OK;
}

HRESULT CSmartTeePreviewPin::Inactive() {
    ComPtr<IMediaSample> released;  // the waiting frame goes back to the allocator before it decommits
    {
        // quit_ changes under the lock so that the thread cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard guard(mailLock_);
        quit_ = true;
        running_ = false;
        released = std::move(pending_);
        hasPending_ = false;
    }
    released = nullptr;
    mailCv_.notify_all();
    // Decommitting wakes the thread if it waits for a buffer.
    const HRESULT hr = CSmartTeeOutputPin::Inactive();
    // Joined only after the decommit, since a thread still waiting for a buffer would never
    // finish. The join also lets the next Active start a new thread.
    if (thread_.joinable()) thread_.join();
    return hr;
}

// Does the work of Inactive for a pin destroyed while its thread runs; after a normal stop the
// thread is already joined and this returns at once.
void CSmartTeePreviewPin::stopThread() {
    if (!thread_.joinable()) return;
    ComPtr<IMediaSample> released;
    {
        std::lock_guard guard(mailLock_);
        quit_ = true;
        running_ = false;
        released = std::move(pending_);
        hasPending_ = false;
    }
    released = nullptr;
    mailCv_.notify_all();
    if (allocator_) allocator_->Decommit();
    thread_.join();
}

// The lock is dropped before the frame is copied, so the pin may stop meanwhile; postPreview
// therefore tests the flags again.
void CSmartTeePreviewPin::Post(IMediaSample* sample) {
    {
        std::lock_guard guard(mailLock_);
        if (quit_ || !running_) return;
    }
    bool replaced = false;
    ComPtr<IMediaSample> out = previewSample(sample, &replaced);
    if (out) postPreview(std::move(out), replaced);
}

ComPtr<IMediaSample> CSmartTeePreviewPin::previewSample(IMediaSample* sample, bool* replaced) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return nullptr;
    const long length = std::max(0L, sample->GetActualDataLength());
    if (sharesInput_) {
        ComPtr<IMediaSample> view(new CSharedPreviewSample(sample, data, sample->GetSize()));
        view->SetActualDataLength(std::min(length, view->GetSize()));
        view->SetSyncPoint(sample->IsSyncPoint() == S_OK);
        return view;
    }
    // A free buffer of the preview's allocator, or else the one of the frame still waiting: the
    // newest frame is the one shown.
    ComPtr<IMediaSample> out;
    if (FAILED(GetDeliveryBuffer(out.put(), nullptr, nullptr, AM_GBF_NOWAIT))) {
        std::lock_guard guard(mailLock_);
        // No buffer is free and none waits in the mailbox, so the others are in use downstream or
        // by the thread: the new frame itself is dropped.
        if (!hasPending_) {
            ++dropped_;
            dropSinceLast_ = true;
            return nullptr;
        }
        // Taking the waiting frame empties the slot, so postPreview could not see that one was
        // lost; the replaced flag tells it to count the drop.
        out = std::move(pending_);
        hasPending_ = false;
        *replaced = true;
    }
    BYTE* to = nullptr;
    out->GetPointer(&to);
    const long copied = std::min(length, out->GetSize());
    if (copied > 0) std::memcpy(to, data, size_t(copied));
    out->SetActualDataLength(copied);
    // The buffer is reused, so times left from an earlier frame are cleared.
    out->SetTime(nullptr, nullptr);
    out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    return out;
}

void CSmartTeePreviewPin::postPreview(ComPtr<IMediaSample> out, bool replaced) {
    ComPtr<IMediaSample> released;  // given back outside the lock
    {
        std::lock_guard guard(mailLock_);
        if (quit_ || !running_) return;
        // Example: frame 2 waits when frame 3 arrives. Frame 2 is released, dropped_ rises by one,
        // and frame 3 goes out marked as a discontinuity.
        if (hasPending_ || replaced) {
            ++dropped_;
            dropSinceLast_ = true;
        }
        released = std::move(pending_);
        pending_ = std::move(out);
        hasPending_ = true;
    }
    mailCv_.notify_one();
}

void CSmartTeePreviewPin::PostEndOfStream() {
    {
        std::lock_guard guard(mailLock_);
        if (quit_) return;
        eosPending_ = true;
    }
    mailCv_.notify_one();
}

void CSmartTeePreviewPin::ClearMailbox() {
    ComPtr<IMediaSample> released;
    // Locked after the declaration of released, so the lock is given up first and the frame's
    // release runs outside it. A flushed frame is not counted as dropped.
    std::lock_guard guard(mailLock_);
    released = std::move(pending_);
    hasPending_ = false;
    eosPending_ = false;
}

void CSmartTeePreviewPin::threadProc() {
    for (;;) {
        ComPtr<IMediaSample> sample;
        bool discontinuity = false, endOfStream = false;
        {
            std::unique_lock guard(mailLock_);
            // The condition is tested before sleeping and after each wakeup, so a notification
            // sent while the thread was delivering is not lost.
            mailCv_.wait(guard, [this] { return quit_ || hasPending_ || eosPending_; });
            if (quit_) return;
            // A waiting frame goes before the end of the stream; eosPending_ stays set and is
            // handled on the next pass.
            if (hasPending_) {
                sample = std::move(pending_);
                discontinuity = dropSinceLast_;
                dropSinceLast_ = false;
                hasPending_ = false;
            } else {
                eosPending_ = false;
                endOfStream = true;
            }
        }
        if (endOfStream) {
            DeliverEndOfStream();
            continue;
        }
        sample->SetDiscontinuity(discontinuity);
        // A failed delivery is just not counted; the thread carries on with the next frame.
        if (Deliver(sample.get()) == S_OK) ++delivered_;
    }
}

// --- filter ----------------------------------------------------------------------------------------

CSmartTee::CSmartTee(IUnknown* outer) : CBaseFilter("Smart Tee", outer, CLSID_SmartTee) {
    HRESULT hr = S_OK;
    input_ = std::make_unique<CSmartTeeInputPin>(this, &hr);
    capture_ = std::make_unique<CSmartTeeOutputPin>(this, &hr, "Capture", PIN_CATEGORY_CAPTURE);
    preview_ = std::make_unique<CSmartTeePreviewPin>(this, &hr);
}

// Members are destroyed in reverse order, so the preview pin joins its thread while the input pin,
// declared first, still exists.
CSmartTee::~CSmartTee() = default;

CUnknown* CSmartTee::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CSmartTee(outer);
}

CBasePin* CSmartTee::GetPin(int n) {
    switch (n) {
        case 0:
            return input_.get();
        case 1:
            return capture_.get();
        case 2:
            return preview_.get();
        default:
            return nullptr;
    }
}

namespace {

// The null GUID pairs stand for any media type, and the merit keeps automatic graph building from
// inserting the tee.
BuiltinFilterInfo smartTeeInfo() {
    BuiltinFilterInfo info;
    info.clsid = CLSID_SmartTee;
    info.name = "Smart Tee";
    info.category = CLSID_LegacyAmFilterCategory;
    info.merit = MERIT_DO_NOT_USE;
    BuiltinFilterInfo::Pin in;
    in.output = false;
    in.types = {{GUID_NULL, GUID_NULL}};
    BuiltinFilterInfo::Pin capture;
    capture.output = true;
    capture.types = {{GUID_NULL, GUID_NULL}};
    capture.category = PIN_CATEGORY_CAPTURE;
    BuiltinFilterInfo::Pin preview = capture;
    preview.category = PIN_CATEGORY_PREVIEW;
    info.pins = {in, capture, preview};
    return info;
}

[[maybe_unused]] const bool registered = registerBuiltinFilter(smartTeeInfo(), &CSmartTee::CreateInstance);

}  // namespace
