/*
 * Forwards what happens on either pin to virtual hooks of the filter, so that a derived filter
 * supplies its behaviour in one class. A sample enters at the input pin, gets a matching output
 * buffer, is transformed and goes out through the output pin; quality messages take the opposite
 * way. Each pin reads the other through the filter, because a media type is judged as a pair of
 * input and output. Pause and Stop bracket the streaming and share eosDelivered_ and
 * sampleSkipped_ with the sample path. InputPin and OutputPin take the filter lock again while
 * callers already hold it, so that lock has to be recursive.
 */
#include "TransformFilter.h"

// --- input pin -------------------------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* result,
                                       const char* name)
    : CBaseInputPin(objectName, filter, &filter->filterLock(), result, name), transform_(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
    HRESULT hr = transform_->CheckInputType(type);
    // Comparing with S_OK and not with FAILED makes S_FALSE from the hook a refusal too.
    if (hr != S_OK) return hr;
    CTransformOutputPin* out = transform_->output_.get();
    if (out && out->IsConnected()) return transform_->CheckTransform(type, &out->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return transform_->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
    HRESULT hr = transform_->CheckConnect(PINDIR_INPUT, pin);
    // The hook can veto a connection before the base class sees the pin; other success codes let
    // it continue.
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
    // The hook's result is not used: a disconnect cannot be refused by the filter.
    transform_->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = transform_->CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
    // Held through Transform and delivery, so whoever takes this lock next finds no sample half
    // processed.
    std::lock_guard guard(transform_->receiveLock_);
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE also ends here and goes back to the sender without the sample being transformed.
    if (hr != S_OK) return hr;
    return transform_->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
    // The same lock as Receive, so the end of stream cannot overtake a sample still being
    // transformed.
    std::lock_guard guard(transform_->receiveLock_);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return transform_->EndOfStream();
}

// Takes the filter lock but not receiveLock_: a Receive blocked downstream holds that one, and the
// flush is what should free it.
HRESULT CTransformInputPin::BeginFlush() {
    std::lock_guard guard(*lock_);
    if (!IsConnected() || !transform_->OutputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return transform_->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
    std::lock_guard guard(*lock_);
    if (!IsConnected() || !transform_->OutputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Reverse order of BeginFlush: there this pin starts flushing before downstream, here
    // downstream finishes before this pin does.
    HRESULT hr = transform_->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    return transform_->NewSegment(start, stop, rate);
}

// --- output pin ------------------------------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* result,
                                         const char* name)
    : CBaseOutputPin(objectName, filter, &filter->filterLock(), result, name), transform_(filter) {}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
    CTransformInputPin* in = transform_->input_.get();
    if (!in || !in->IsConnected()) return E_UNEXPECTED;
    return transform_->CheckTransform(&in->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
    // Tested before the connection, so position -1 gives E_INVALIDARG even with no input. The
    // upper end of the list is left to the filter's GetMediaType.
    if (position < 0) return E_INVALIDARG;
    CTransformInputPin* in = transform_->input_.get();
    if (!in || !in->IsConnected()) return E_UNEXPECTED;
    return transform_->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return transform_->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
    CTransformInputPin* in = transform_->input_.get();
    if (!in || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = transform_->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    transform_->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = transform_->CompleteConnect(PINDIR_OUTPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return transform_->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality q) {
    HRESULT hr = transform_->AlterQuality(q);
    // Any result but S_FALSE, failures included, counts as the filter's answer and keeps the
    // message from going upstream.
    if (hr != S_FALSE) return hr;
    CTransformInputPin* in = transform_->input_.get();
    IPin* upstream = in ? in->GetConnected() : nullptr;
    if (!upstream) return VFW_E_NOT_FOUND;
    ComPtr<IQualityControl> qc;
    if (FAILED(upstream->QueryInterface(IID_IQualityControl, qc.putVoid())) || !qc) return VFW_E_NOT_FOUND;
    // The sender named to upstream is this filter, not the one that sent the message here.
    return qc->Notify(transform_, q);
}

// --- filter ----------------------------------------------------------------------------------------

CTransformFilter::CTransformFilter(const char* objectName, IUnknown* outer, const CLSID& clsid)
    : CBaseFilter(objectName, outer, clsid) {}

CTransformFilter::~CTransformFilter() = default;

CBasePin* CTransformFilter::GetPin(int n) {
    std::lock_guard guard(filterLock_);
    // Both pins are made together, so testing input_ covers output_ as well. The returned pointers
    // stay owned by the filter.
    if (!input_) {
        HRESULT hr = S_OK;
        input_ = std::make_unique<CTransformInputPin>("Transform input pin", this, &hr, "Input");
        output_ = std::make_unique<CTransformOutputPin>("Transform output pin", this, &hr, "Output");
    }
    if (n == 0) return input_.get();
    if (n == 1) return output_.get();
    return nullptr;
}

CTransformInputPin* CTransformFilter::InputPin() { return static_cast<CTransformInputPin*>(GetPin(0)); }
CTransformOutputPin* CTransformFilter::OutputPin() { return static_cast<CTransformOutputPin*>(GetPin(1)); }

// A derived filter that overrides neither this nor Receive aborts the stream at its first sample.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }
HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
HRESULT CTransformFilter::AlterQuality(const Quality&) { return S_FALSE; }
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

HRESULT CTransformFilter::Stop() {
    std::lock_guard guard(filterLock_);
    if (state_.load() == State_Stopped) return S_OK;
    CTransformInputPin* in = InputPin();
    CTransformOutputPin* out = OutputPin();
    // Pause starts no streaming unless both pins are connected, so this path leaves out
    // StopStreaming.
    if (!in->IsConnected() || !out->IsConnected()) {
        state_ = State_Stopped;
        eosDelivered_ = false;
        return S_OK;
    }
    // Decommitting first frees a Receive that waits for an output buffer, so that the receive
    // lock can be taken.
    in->Inactive();
    out->Inactive();
    HRESULT hr;
    {
        std::lock_guard receive(receiveLock_);
        hr = StopStreaming();
    }
    // Set even when StopStreaming fails: the caller gets the error, but the filter counts as
    // stopped.
    state_ = State_Stopped;
    eosDelivered_ = false;
    return hr;
}

HRESULT CTransformFilter::Pause() {
    std::lock_guard guard(filterLock_);
    if (state_.load() == State_Paused) return S_OK;
    CTransformInputPin* in = InputPin();
    CTransformOutputPin* out = OutputPin();
    if (!in->IsConnected()) {
        // Nothing will ever arrive: tell downstream at once, as the platform does.
        if (out->IsConnected() && !eosDelivered_.load()) {
            out->DeliverEndOfStream();
            eosDelivered_ = true;
        }
        state_ = State_Paused;
        return S_OK;
    }
    // Samples that arrive without an output are accepted and discarded by Receive, so there is no
    // streaming to start.
    if (!out->IsConnected()) {
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT hr = S_OK;
    // Coming from Running, streaming is already on and must not be started twice.
    if (state_.load() == State_Stopped) {
        std::lock_guard receive(receiveLock_);
        // A drop at the end of the previous run must not mark the first output of this one as a
        // discontinuity.
        sampleSkipped_ = false;
        hr = StartStreaming();
    }
    // After a failed StartStreaming the base class is not called, and the error goes to the
    // caller.
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    return hr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
    DWORD flags = sampleSkipped_.load() ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (in->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;
    REFERENCE_TIME start = 0, stop = 0;
    // The code is kept because two different successes matter below: S_OK has both times,
    // VFW_S_NO_STOP_TIME only a start.
    const HRESULT timeHr = in->GetTime(&start, &stop);
    const bool hasTime = SUCCEEDED(timeHr);
    HRESULT hr = output_->GetDeliveryBuffer(out, hasTime ? &start : nullptr, hasTime ? &stop : nullptr, flags);
    if (FAILED(hr)) return hr;
    IMediaSample* o = *out;
    // Every case sets the times, also the one without any, since allocator buffers are reused and
    // could carry the stamps of an earlier sample.
    if (timeHr == S_OK)
        o->SetTime(&start, &stop);
    else if (timeHr == VFW_S_NO_STOP_TIME)
        o->SetTime(&start, nullptr);
    else
        o->SetTime(nullptr, nullptr);
    // These queries answer no with S_FALSE, which SUCCEEDED would take for yes; hence the
    // comparisons with S_OK.
    o->SetSyncPoint(in->IsSyncPoint() == S_OK);
    o->SetDiscontinuity(in->IsDiscontinuity() == S_OK || sampleSkipped_.load());
    o->SetPreroll(in->IsPreroll() == S_OK);
    int64_t mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        o->SetMediaTime(&mediaStart, &mediaStop);
    else
        o->SetMediaTime(nullptr, nullptr);
    return S_OK;
}

void CTransformFilter::AbortStream(HRESULT hr) {
    input_->SetRuntimeError();
    NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
    // output_ is used unchecked here: the call comes from the input pin, and GetPin makes both
    // pins together.
    if (!output_->IsConnected()) return S_OK;
    ComPtr<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(sample, out.put());
    // No abort here: Stop decommits the allocator, which makes a waiting buffer request fail in
    // normal operation.
    if (FAILED(hr)) return hr;
    hr = Transform(sample, out.get());
    if (FAILED(hr)) {
        AbortStream(hr);
        return hr;
    }
    // If sample 1 gives S_FALSE and sample 2 S_OK, the buffer for sample 2 is requested with
    // AM_GBF_PREVFRAMESKIPPED and marked as a discontinuity; sample 3 is normal again. Several
    // drops in a row keep the flag set.
    if (hr == S_FALSE) {
        sampleSkipped_ = true;
        // S_OK and not S_FALSE, because upstream would read S_FALSE from Receive as a request to
        // stop sending.
        return S_OK;
    }
    sampleSkipped_ = false;
    return output_->Deliver(out.get());
}

HRESULT CTransformFilter::EndOfStream() {
    if (!output_->IsConnected()) return S_OK;
    // Keeps a later Pause with a disconnected input from sending a second end of stream; Stop
    // clears it.
    eosDelivered_ = true;
    return output_->DeliverEndOfStream();
}

// No connection test is needed for the flush calls, as the input pin has already made it.
HRESULT CTransformFilter::BeginFlush() { return output_->DeliverBeginFlush(); }
HRESULT CTransformFilter::EndFlush() { return output_->DeliverEndFlush(); }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Unlike the flush calls, the input pin forwards a new segment without testing the output.
    if (!output_->IsConnected()) return S_OK;
    return output_->DeliverNewSegment(start, stop, rate);
}
