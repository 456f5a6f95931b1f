/*
 * Copies PCM sound from input to output and lets a detector measure it on the way. CheckTransform
 * remembers the input format, from which DecideBufferSize sizes the output buffer and
 * StartStreaming prepares the detector. Transform then feeds each buffer to the detector, unless
 * detection is off, and sends an event only when the state changes. The program's threads meet the
 * stream only at the detector's level and threshold.
 */
#include "Main.h"

#include <algorithm>
#include <cstring>

#include "platform/media/TransformFilter.h"

namespace {

// The final test for a wave header lets CheckTransform use the returned pointer without a null
// check.
bool isPcmWaveType(const CMediaType* type) {
    return type && type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM &&
           type->formattype == FORMAT_WaveFormatEx && type->waveFormat();
}

}  // namespace

TKavroCCTVAF::TKavroCCTVAF(IUnknown* outer) : CTransformFilter(kKavroCCTVAFName, outer, CLSID_KavroCCTVAF) {}

TKavroCCTVAF::~TKavroCCTVAF() = default;

CUnknown* TKavroCCTVAF::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new TKavroCCTVAF(outer);  // owned by its reference count from here on
}

HRESULT TKavroCCTVAF::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKavroCCTVAF) return getInterface(static_cast<IKavroCCTVAF*>(this), ppv);
    return CTransformFilter::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT TKavroCCTVAF::GetSoundLevel(int32_t* level) {
    if (!level) return E_POINTER;
    *level = detector_.Level;
    return S_OK;
}

HRESULT TKavroCCTVAF::SetThreshold(int32_t threshold) {
    // Takes effect from the next buffer, without a restart; -1 switches detection off.
    detector_.Threshold = threshold;
    return S_OK;
}

HRESULT TKavroCCTVAF::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT TKavroCCTVAF::CheckTransform(const CMediaType* in, const CMediaType* out) {
    if (!isPcmWaveType(in) || !isPcmWaveType(out)) return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* format = in->waveFormat();
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
    // Stored only once both types have passed, so a refused proposal leaves the format accepted
    // earlier in place.
    std::lock_guard guard(filterLock_);
    format_ = *format;
    return S_OK;
}

HRESULT TKavroCCTVAF::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    ALLOCATOR_PROPERTIES want{};
    {
        std::lock_guard guard(filterLock_);
        want.cBuffers = 1;
        // The channel count is left out: 16 bits at 44100 Hz give 2 * 44100 = 88200 bytes, which
        // is one second of mono but half a second of stereo.
        want.cbBuffer = int32_t(format_.wBitsPerSample / 8 * format_.nSamplesPerSec);
        want.cbAlign = format_.nBlockAlign;
        want.cbPrefix = 0;
    }
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < want.cBuffers || actual.cbBuffer < want.cbBuffer || actual.cbAlign < want.cbAlign)
        return E_FAIL;
    *request = actual;
    return S_OK;
}

HRESULT TKavroCCTVAF::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (!type) return E_POINTER;
    CTransformInputPin* in = InputPin();
    // The output type is a copy of the input's, so there is nothing to offer until the input is
    // connected.
    if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = in->CurrentMediaType();
    return S_OK;
}

HRESULT TKavroCCTVAF::StartStreaming() {
    uint16_t bits;
    {
        std::lock_guard guard(filterLock_);
        bits = format_.wBitsPerSample;
    }
    // Turns 16 bits into 2 bytes per sample and clears the detection, but notified_ keeps its
    // value: if the last run ended while detecting, the first buffer of the new one sends the
    // change to 0.
    detector_.Reset(bits);
    return S_OK;
}

HRESULT TKavroCCTVAF::Transform(IMediaSample* in, IMediaSample* out) {
    // While detection is off, no events are sent and Level keeps its last measured value.
    if (detector_.Threshold != -1) {
        const bool state = detector_.Process(in);
        if (state != notified_) {
            notified_ = state;
            NotifyEvent(EC_DETECTION_CHANGED, kDetectionSound, state ? 1 : 0);
        }
    }

    REFERENCE_TIME start = 0, stop = 0;
    // Only S_OK means that both times are set; a sample with just a start time gives another
    // success code, and its time is not passed on.
    if (in->GetTime(&start, &stop) == S_OK) out->SetTime(&start, &stop);
    int64_t mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (FAILED(in->GetPointer(&from)) || FAILED(out->GetPointer(&to))) return E_POINTER;
    // The output buffer holds one second of mono sound; anything beyond it is cut off.
    const long length = std::clamp<long>(in->GetActualDataLength(), 0, out->GetSize());
    if (length > 0) std::memcpy(to, from, size_t(length));
    AM_MEDIA_TYPE* type = nullptr;
    // A sample carries a type only when the format changes; GetMediaType then returns an allocated
    // copy that must be freed here.
    if (in->GetMediaType(&type) == S_OK && type) {
        out->SetMediaType(type);
        deleteMediaType(type);
    }
    out->SetActualDataLength(length);
    // These queries answer no with S_FALSE, a success code, so the result is compared with S_OK.
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    out->SetPreroll(in->IsPreroll() == S_OK);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    return S_OK;
}
