/*
 * Runs a streaming thread for an output pin and pushes the samples it fills downstream. Active
 * starts the thread and blocks until OnThreadCreate has reported its result; the loop then repeats
 * GetDeliveryBuffer, FillBuffer and Deliver until a stop, the end of the stream or an error.
 * Inactive raises the stop flag and event, decommits the allocator and joins. The filter half owns
 * the pins and hands them out by index under the filter lock.
 */
#include "Source.h"

#include <future>
#include <memory>

// --- stream pin ------------------------------------------------------------------------------------

CSourceStream::CSourceStream(const char* objectName, HRESULT* result, CSource* filter, const char* name)
    : CBaseOutputPin(objectName, filter, &filter->filterLock(), result, name), source_(filter) {}

CSourceStream::~CSourceStream() {
    // Destroying a joinable std::thread terminates the process, so a thread still alive is ended
    // here. The subclass part is already gone, so its OnStopRequested could no longer be reached.
    if (thread_.joinable()) {
        stopRequested_ = true;
        stopEvent_.Set();
        if (allocator_) allocator_->Decommit();
        thread_.join();
    }
}

HRESULT CSourceStream::OnThreadCreate() { return S_OK; }
HRESULT CSourceStream::OnThreadDestroy() { return S_OK; }
HRESULT CSourceStream::OnThreadStartPlay() { return S_OK; }
void CSourceStream::OnStopRequested() {}
HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

HRESULT CSourceStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
    // A pin that overrides only the list form of GetMediaType fails here for every type, so it
    // must override CheckMediaType as well.
    CMediaType mine;
    if (FAILED(GetMediaType(&mine))) return E_INVALIDARG;
    return mine == *type ? S_OK : E_INVALIDARG;
}

HRESULT CSourceStream::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (thread_.joinable()) return S_OK;
    // Both are still set from the previous Inactive; left so, the new loop would exit at once.
    stopRequested_ = false;
    stopEvent_.Reset();
    // Shared, so that the promise outlives set_value even when Active returns first.
    auto created = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> createdResult = created->get_future();
    thread_ = std::thread([this, created] {
        const HRESULT init = OnThreadCreate();
        created->set_value(init);
        if (SUCCEEDED(init)) {
            if (SUCCEEDED(OnThreadStartPlay())) DoBufferProcessingLoop();
        }
        OnThreadDestroy();
    });
    hr = createdResult.get();
    // Joining and undoing the base's Active leaves no thread behind, so a later pause can try
    // again.
    if (FAILED(hr)) {
        thread_.join();
        CBaseOutputPin::Inactive();
    }
    return hr;
}

HRESULT CSourceStream::Inactive() {
    // The flag goes up before the decommit, because the loop tells a stop from a real
    // GetDeliveryBuffer failure by reading it.
    stopRequested_ = true;
    stopEvent_.Set();
    OnStopRequested();
    // Decommitting wakes a thread blocked in GetDeliveryBuffer.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (thread_.joinable()) thread_.join();
    return hr;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    while (!stopRequested_.load()) {
        ComPtr<IMediaSample> sample;
        HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) {
            if (stopRequested_.load()) return S_OK;
            source_->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
        hr = FillBuffer(sample.get());
        if (hr == S_OK) {
            hr = Deliver(sample.get());
            // Downstream refused (flushing, stopping or failed): stop pushing, as the platform does.
            if (hr != S_OK) return S_OK;
        } else if (hr == S_FALSE) {
            // The buffer is given back first, so the thread holds none while downstream handles
            // the end of stream.
            sample.reset();
            DeliverEndOfStream();
            return S_OK;
        } else {
            sample.reset();
            if (stopRequested_.load()) return S_OK;
            DeliverEndOfStream();
            source_->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
    return S_OK;
}

// --- filter ----------------------------------------------------------------------------------------

CSource::CSource(const char* objectName, IUnknown* outer, const CLSID& clsid) : CBaseFilter(objectName, outer, clsid) {}

CSource::~CSource() = default;

void CSource::addPinImpl(std::unique_ptr<CSourceStream> pin) {
    std::lock_guard guard(filterLock_);
    pins_.push_back(std::move(pin));
    IncrementPinVersion();
}

int CSource::GetPinCount() {
    std::lock_guard guard(filterLock_);
    return int(pins_.size());
}

CBasePin* CSource::GetPin(int n) {
    std::lock_guard guard(filterLock_);
    if (n < 0 || n >= int(pins_.size())) return nullptr;
    return pins_[size_t(n)].get();
}
