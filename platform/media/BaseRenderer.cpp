/*
 * Plays samples from one input pin at their due time and reports the end of the stream once. The
 * pin forwards its calls to the renderer, whose Receive holds receiveLock_ for the whole sample,
 * clock wait included. Stop, Pause and flushing come from other threads and cut that wait short
 * through abort_ and renderEvent_; Run clears abort_ again. The end-of-stream and first-sample
 * flags are shared under renderLock_.
 */
#include "BaseRenderer.h"

// --- input pin -------------------------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, const char* name)
    : CBaseInputPin("Renderer input pin", renderer, &renderer->filterLock(), result, name), renderer_(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type) { return renderer_->CheckMediaType(type); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return renderer_->SetMediaType(type);
}

HRESULT CRendererInputPin::CheckConnect(IPin* pin) {
    // The renderer is asked before the direction is checked, so its hook may see a pin of the
    // wrong direction.
    HRESULT hr = renderer_->CheckConnect(pin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pin);
}

HRESULT CRendererInputPin::BreakConnect() {
    // The renderer's result is dropped, so a failing hook cannot keep the pin from undoing its own
    // part.
    renderer_->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = renderer_->CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Compares with S_OK, not SUCCEEDED: S_FALSE from the base pin also keeps the sample from the
    // renderer.
    if (hr != S_OK) return hr;
    return renderer_->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream() {
    HRESULT hr = CBaseInputPin::EndOfStream();
    if (hr != S_OK) return hr;
    return renderer_->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    return renderer_->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
    // The reverse order of BeginFlush: the renderer forgets the old end of stream before the pin
    // leaves its flush, so new samples do not meet a stale eos_.
    renderer_->EndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::Active() { return CBaseInputPin::Active(); }
HRESULT CRendererInputPin::Inactive() { return CBaseInputPin::Inactive(); }

// --- filter ----------------------------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(const char* objectName, IUnknown* outer, const CLSID& clsid, const char* pinName)
    : CBaseFilter(objectName, outer, clsid) {
    HRESULT hr = S_OK;
    input_ = std::make_unique<CRendererInputPin>(this, &hr, pinName);
}

CBaseRenderer::~CBaseRenderer() = default;

HRESULT CBaseRenderer::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMFilterMiscFlags) return getInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::nonDelegatingQueryInterface(riid, ppv);
}

ULONG CBaseRenderer::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? input_.get() : nullptr; }

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) { return S_OK; }
void CBaseRenderer::OnReceiveFirstSample(IMediaSample*) {}
HRESULT CBaseRenderer::OnStartStreaming() { return S_OK; }
HRESULT CBaseRenderer::OnStopStreaming() { return S_OK; }
HRESULT CBaseRenderer::CheckConnect(IPin*) { return S_OK; }
HRESULT CBaseRenderer::BreakConnect() { return S_OK; }
HRESULT CBaseRenderer::CompleteConnect(IPin*) { return S_OK; }

void CBaseRenderer::AbortWait() {
    // The flag goes first: a thread woken by the event reads abort_ to learn whether the clock or
    // an abort woke it.
    abort_ = true;
    renderEvent_.Set();
}

HRESULT CBaseRenderer::Stop() {
    std::lock_guard guard(filterLock_);
    if (state_.load() == State_Stopped) return S_OK;
    // Must precede taking receiveLock_, which Receive holds while waiting; otherwise Stop would
    // block until the sample was due.
    AbortWait();
    HRESULT hr = CBaseFilter::Stop();
    {
        // Any sample being rendered finishes before streaming is declared stopped.
        std::lock_guard receive(receiveLock_);
        const HRESULT stopHr = OnStopStreaming();
        // The first failure wins, but OnStopStreaming runs even when the base Stop failed.
        if (SUCCEEDED(hr)) hr = stopHr;
    }
    std::lock_guard render(renderLock_);
    // Resets the end of stream, so that the next run accepts samples and can send EC_COMPLETE
    // again.
    eos_ = false;
    completeSent_ = false;
    firstSampleSeen_ = false;
    return hr;
}

HRESULT CBaseRenderer::Pause() {
    std::lock_guard guard(filterLock_);
    const FILTER_STATE old = state_.load();
    if (old == State_Paused) return S_OK;
    AbortWait();
    // Only a start from Stopped resets the count and calls OnStartStreaming; pausing a running
    // renderer keeps both streaming and count. A failing hook returns before the base Pause, so
    // the state stays Stopped.
    if (old == State_Stopped) {
        rendered_ = 0;
        const HRESULT hr = OnStartStreaming();
        if (FAILED(hr)) return hr;
    }
    {
        std::lock_guard render(renderLock_);
        firstSampleSeen_ = false;
    }
    return CBaseFilter::Pause();
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
    HRESULT hr;
    {
        std::lock_guard guard(filterLock_);
        if (state_.load() == State_Stopped) {
            // Going through Pause makes OnStartStreaming run. The filter lock is recursive, so
            // Pause can take it again.
            hr = Pause();
            if (FAILED(hr)) return hr;
        }
        // Cleared before the base Run: a sample that saw the running state with abort_ still set
        // would be dropped.
        abort_ = false;
        hr = CBaseFilter::Run(start);
    }
    // Covers an end of stream that arrived while paused. The filter lock is released first, as the
    // event's receiver may call back into the filter.
    SendCompleteIfDue();
    return hr;
}

void CBaseRenderer::SendCompleteIfDue() {
    {
        std::lock_guard render(renderLock_);
        if (!eos_ || completeSent_ || state_.load() != State_Running) return;
        // Marked under the lock before sending, so Run and EndOfStream on different threads cannot
        // both send the event.
        completeSent_ = true;
    }
    // Param2 names this renderer, so the graph counts each renderer's completion once.
    NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

bool CBaseRenderer::WaitForRenderTime(IMediaSample* sample) {
    ComPtr<IReferenceClock> c = clock();
    if (!c) return true;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) return true;
    // Reset comes before the abort_ check. An abort before the reset is seen in the flag; one
    // after it leaves the event set, so Wait returns at once. Checking first could lose an abort
    // and wait on.
    renderEvent_.Reset();
    if (abort_.load()) return false;
    uintptr_t cookie = 0;
    // A time the clock cannot schedule (before the clock's origin) is due now.
    if (FAILED(c->AdviseTime(StartTime(), start, &renderEvent_, &cookie))) return !abort_.load();
    // The advise is due at StartTime() plus start: with 50,000,000 and 10,000,000 the event is set
    // at reference time 60,000,000.
    renderEvent_.Wait();
    // After an abort the advise may still be pending and could otherwise signal the event during a
    // later sample's wait.
    c->Unadvise(cookie);
    return !abort_.load();
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
    std::lock_guard receive(receiveLock_);
    {
        std::lock_guard render(renderLock_);
        if (eos_) return VFW_E_SAMPLE_REJECTED_EOS;
    }
    const FILTER_STATE st = state_.load();
    if (st == State_Stopped) return VFW_E_WRONG_STATE;
    if (st == State_Paused) {
        bool first;
        {
            // renderLock_ is held just for the flag, not during OnReceiveFirstSample.
            std::lock_guard render(renderLock_);
            first = !firstSampleSeen_;
            firstSampleSeen_ = true;
        }
        if (first) OnReceiveFirstSample(sample);
        return S_OK;
    }
    if (!WaitForRenderTime(sample)) return S_OK;  // stopped, paused or flushed meanwhile: dropped
    // Without a clock or sample time the wait returns true without looking at abort_, so a state
    // change is caught here.
    if (state_.load() != State_Running) return S_OK;
    const HRESULT hr = DoRenderSample(sample);
    // Counts failed renders too.
    ++rendered_;
    if (FAILED(hr)) {
        input_->SetRuntimeError();
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }
    return S_OK;
}

HRESULT CBaseRenderer::EndOfStream() {
    {
        std::lock_guard render(renderLock_);
        eos_ = true;
    }
    SendCompleteIfDue();
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    AbortWait();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    {
        std::lock_guard render(renderLock_);
        eos_ = false;
        completeSent_ = false;
        // A seek while paused shows the first sample from the new position, as a pause does.
        firstSampleSeen_ = false;
    }
    // While paused abort_ stays set; Run clears it later.
    if (state_.load() == State_Running) abort_ = false;
    return S_OK;
}
