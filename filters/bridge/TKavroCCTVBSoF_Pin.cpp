/*
 * Delivers one channel of a multi-input card as a live capture stream. SetBridge comes first: it
 * stores the bridge object, the device pin and the channel, and almost everything else fails until
 * they are set. During negotiation the device pin lists and accepts the formats, and the agreed
 * one goes to the card through the bridge. Active starts the channel before the streaming thread;
 * FillBuffer then polls the bridge and copies each frame into the outgoing sample, and Inactive
 * undoes this in reverse order.
 */
#include "TKavroCCTVBSoF_Pin.h"

#include <cstdlib>
#include <cstring>

TKavroCCTVBSoF_Pin::TKavroCCTVBSoF_Pin(HRESULT* result, CSource* filter)
    : CSourceStream("Bridge Source Filter", result, filter, "Capture") {
    SetPinCategory(PIN_CATEGORY_CAPTURE);
}

HRESULT TKavroCCTVBSoF_Pin::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) return getInterface(static_cast<IAMStreamConfig*>(this), ppv);
    if (riid == IID_IKavroCCTVBSoF) return getInterface(static_cast<IKavroCCTVBSoF*>(this), ppv);
    return CSourceStream::nonDelegatingQueryInterface(riid, ppv);
}

// The lock covers only the reading of the pointer. SetFormat uses the result after the lock is
// released, whereas SetMediaType calls SetCardFormat while holding it.
IKavroCCTVBridge* TKavroCCTVBSoF_Pin::Bridge() {
    std::lock_guard guard(*lock_);
    return bridge_;
}

// --- IKavroCCTVBSoF ------------------------------------------------------------------------------

HRESULT TKavroCCTVBSoF_Pin::SetBridge(IKavroCCTVBridge* bridge, IPin* devicePin, int32_t channel) {
    std::lock_guard guard(*lock_);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    bridge_ = bridge;
    devicePin_ = devicePin;
    channel_ = channel;
    // Cleared before the query, so a null or refusing device pin leaves no interface of the
    // earlier card behind; GetFormat and the capability calls then give E_FAIL. With a null
    // devicePin the new bridge and channel are stored all the same, so nulls detach the pin
    // although the result is E_POINTER.
    streamConfig_ = nullptr;
    if (!devicePin) return E_POINTER;
    return devicePin->QueryInterface(IID_IAMStreamConfig, streamConfig_.putVoid());
}

HRESULT TKavroCCTVBSoF_Pin::ShowSettings(OAHWND) { return E_FAIL; }

// --- IAMStreamConfig -----------------------------------------------------------------------------

HRESULT TKavroCCTVBSoF_Pin::SetFormat(AM_MEDIA_TYPE* type) {
    IKavroCCTVBridge* bridge = Bridge();
    if (!bridge) return E_FAIL;
    if (!type) return E_POINTER;
    return bridge->SetCardFormat(type);
}

HRESULT TKavroCCTVBSoF_Pin::GetFormat(AM_MEDIA_TYPE** type) {
    std::lock_guard guard(*lock_);
    if (!streamConfig_) return E_FAIL;
    return streamConfig_->GetFormat(type);
}

HRESULT TKavroCCTVBSoF_Pin::GetNumberOfCapabilities(int* count, int* size) {
    std::lock_guard guard(*lock_);
    if (!streamConfig_) return E_FAIL;
    return streamConfig_->GetNumberOfCapabilities(count, size);
}

HRESULT TKavroCCTVBSoF_Pin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    std::lock_guard guard(*lock_);
    if (!streamConfig_) return E_FAIL;
    return streamConfig_->GetStreamCaps(index, type, caps);
}

// --- negotiation ---------------------------------------------------------------------------------

HRESULT TKavroCCTVBSoF_Pin::GetMediaType(int position, CMediaType* type) {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    std::lock_guard guard(*lock_);
    if (!bridge_ || !devicePin_) return E_FAIL;
    ComPtr<IEnumMediaTypes> types;
    if (HRESULT hr = devicePin_->EnumMediaTypes(types.put()); FAILED(hr)) return hr;
    // With three formats, position 2 skips two and reads the third. Position 3 skips all three and
    // finds nothing in Next, and position 4 already gets S_FALSE from Skip; both end as
    // VFW_S_NO_MORE_ITEMS.
    if (position > 0) {
        const HRESULT skipped = types->Skip(ULONG(position));
        if (skipped != S_OK) return FAILED(skipped) ? skipped : VFW_S_NO_MORE_ITEMS;
    }
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = types->Next(1, &mt, &fetched);
    if (hr != S_OK || fetched != 1 || !mt) {
        if (mt) deleteMediaType(mt);
        return FAILED(hr) ? hr : VFW_S_NO_MORE_ITEMS;
    }
    *type = *mt;
    // Next passes ownership of the media type to its caller, so it must be released once its
    // contents are copied.
    deleteMediaType(mt);
    return S_OK;
}

HRESULT TKavroCCTVBSoF_Pin::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    std::lock_guard guard(*lock_);
    if (!bridge_ || !devicePin_) return E_FAIL;
    // Frames are copied as they are: the type needs a well-formed video header.
    if (!(type->formattype == FORMAT_VideoInfo) || FAILED(validateVideoInfo(*type))) return VFW_E_TYPE_NOT_ACCEPTED;
    const HRESULT hr = devicePin_->QueryAccept(type);
    // QueryAccept says no with S_FALSE, which counts as a success code; it is turned into a real
    // failure so that FAILED() catches it.
    return hr == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TKavroCCTVBSoF_Pin::SetMediaType(const CMediaType* type) {
    std::lock_guard guard(*lock_);
    HRESULT hr = CSourceStream::SetMediaType(type);
    if (FAILED(hr)) return hr;
    if (!bridge_) return E_FAIL;
    // The card is switched only after the base class has taken the type. If the card refuses, the
    // error goes back to the caller.
    return bridge_->SetCardFormat(const_cast<CMediaType*>(type));
}

HRESULT TKavroCCTVBSoF_Pin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    std::lock_guard guard(*lock_);
    if (!bridge_) return E_FAIL;
    if (!allocator || !request) return E_POINTER;
    const VIDEOINFOHEADER* vih = CurrentMediaType().videoInfo();
    if (!vih) return E_FAIL;
    ALLOCATOR_PROPERTIES want = *request;
    if (want.cBuffers <= 0) want.cBuffers = 2;
    // A positive count or alignment in the request is kept, but the size comes from the
    // connection's format, because FillBuffer accepts only frames whose buffer is exactly
    // biSizeImage bytes. A 640x480 picture at 24 bits gives 640 * 3 * 480 = 921600.
    want.cbBuffer = int32_t(vih->bmiHeader.biSizeImage);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES got{};
    if (HRESULT hr = allocator->SetProperties(&want, &got); FAILED(hr)) return hr;
    // SetProperties can succeed and still grant less than was asked, so the granted size is
    // checked; a larger buffer is fine.
    return got.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

HRESULT TKavroCCTVBSoF_Pin::Notify(IBaseFilter*, Quality) { return E_FAIL; }

// --- state and streaming -------------------------------------------------------------------------

HRESULT TKavroCCTVBSoF_Pin::Active() {
    if (!bridge_) return E_FAIL;
    // Set before Run, so that Inactive also calls StopChannel when Run or the base class fails
    // part of the way.
    runningBridge_ = true;
    if (HRESULT hr = bridge_->Run(channel_); FAILED(hr)) return hr;
    return CSourceStream::Active();
}

HRESULT TKavroCCTVBSoF_Pin::Inactive() {
    // The streaming thread ends first (the fill loop sees the stop request within kPollMs).
    const HRESULT hr = CSourceStream::Inactive();
    // Skipped when Active never got as far as Run; clearing the flag afterwards keeps a repeated
    // Inactive from stopping the channel twice.
    if (runningBridge_ && bridge_) bridge_->StopChannel(channel_);
    runningBridge_ = false;
    return hr;
}

HRESULT TKavroCCTVBSoF_Pin::FillBuffer(IMediaSample* sample) {
    // Written while stopped, so stable while the thread runs.
    IKavroCCTVBridge* const bridge = bridge_;
    if (!bridge) return E_FAIL;
    TBridgeSample frame{};
    HRESULT hr;
    {
        std::lock_guard guard(fillLock_);
        for (;;) {
            hr = bridge->GetSample(channel_, &frame);
            // No frame yet, or the card's graph is stopped for a moment (another camera changes
            // its format): wait for the next one, delivering nothing meanwhile.
            if (hr != VFW_E_BUFFER_UNDERFLOW && hr != VFW_E_NOT_RUNNING) break;
            if (WaitForStop(kPollMs)) return VFW_E_WRONG_STATE;
        }
    }
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
    const VIDEOINFOHEADER* vih = CurrentMediaType().videoInfo();
    const int32_t expected = vih ? int32_t(vih->bmiHeader.biSizeImage) : 0;
    // The card's format may have changed since this connection was made. A frame of another size
    // is reported to the graph and not copied, which also keeps the memcpy within the sample's
    // buffer.
    if (frame.cbBuffer != expected || frame.lActual > sample->GetSize() || !frame.pbBuffer) {
        // biHeight is negative for a top-down bitmap, so 720 by -576 is reported as 720 and 576.
        source_->NotifyEvent(EC_BRIDGE_FORMAT_MISMATCH, frame.bmiHeader.biWidth, std::abs(frame.bmiHeader.biHeight));
        return E_POINTER;
    }
    std::memcpy(data, frame.pbBuffer, size_t(frame.lActual));
    REFERENCE_TIME start = frame.tStart, stop = frame.tStop;
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(frame.lActual);
    sample->SetSyncPoint(true);
    return S_OK;
}
