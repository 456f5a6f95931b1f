/*
 * Presents the tone generator as a live microphone pin with four mono PCM formats. capabilityOf
 * maps a proposed type to a table index, and the accepted type is then rebuilt from that entry
 * rather than taken from the client. When streaming starts, a new ToneGenerator is made from the
 * connection type, and its sample position serves as the stream's clock: FillBuffer derives the
 * time stamps from it, waits until the buffer's end time and then renders, which moves the
 * position on.
 */
#include "TestToneSource.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct AudioCapability {
    uint32_t samplesPerSec;
    uint16_t bitsPerSample;
};

// The first entry is the format a new stream starts with.
const AudioCapability kCapabilities[] = {{44100, 16}, {22050, 16}, {44100, 8}, {22050, 8}};
constexpr int kCapabilityCount = int(std::size(kCapabilities));

CMediaType typeOf(const AudioCapability& c) { return makePcmAudioType(c.samplesPerSec, 1, c.bitsPerSample); }

}  // namespace

CTestToneStream::CTestToneStream(HRESULT* result, CSource* filter, bool tone)
    : CLiveSourceStream("Kavro Test Tone stream", result, filter, "Capture"), tone_(tone) {
    SetPinCategory(PIN_CATEGORY_CAPTURE);
    format_ = typeOf(kCapabilities[0]);
}

HRESULT CTestToneStream::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) return getInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CLiveSourceStream::nonDelegatingQueryInterface(riid, ppv);
}

// Returns the index in kCapabilities, or -1 for anything not offered. Derived fields such as the
// byte rate are not compared here.
int CTestToneStream::capabilityOf(const AM_MEDIA_TYPE& type) {
    if (!(type.majortype == MEDIATYPE_Audio) || !(type.subtype == MEDIASUBTYPE_PCM)) return -1;
    if (FAILED(validateWaveFormat(type))) return -1;
    WAVEFORMATEX w{};
    // A plain PCM format block may be 16 bytes long, without the cbSize field of WAVEFORMATEX.
    // Copying at most cbFormat bytes avoids reading past it, and the zeroed struct supplies the
    // rest.
    std::memcpy(&w, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof w));
    if (w.wFormatTag != WAVE_FORMAT_PCM || w.nChannels != 1) return -1;
    for (int i = 0; i < kCapabilityCount; ++i)
        if (kCapabilities[i].samplesPerSec == w.nSamplesPerSec && kCapabilities[i].bitsPerSample == w.wBitsPerSample)
            return i;
    return -1;
}

HRESULT CTestToneStream::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    const int index = capabilityOf(*type);
    if (index < 0) return VFW_E_INVALIDMEDIATYPE;
    const CMediaType wanted = typeOf(kCapabilities[index]);
    std::lock_guard filterGuard(*lock_);
    // A connected pin cannot change its type; asking for the type already in use succeeds without
    // doing anything.
    if (IsConnected()) return CurrentMediaType() == wanted ? S_OK : VFW_E_WRONG_STATE;
    std::lock_guard g(formatLock_);
    // This changes only which type is offered first. CheckMediaType does not look at format_, so
    // the other table entries can still connect.
    format_ = wanted;
    IncrementTypeVersion();
    return S_OK;
}

HRESULT CTestToneStream::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    std::lock_guard g(formatLock_);
    *type = createMediaType(&format_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CTestToneStream::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = kCapabilityCount;
    *size = int(sizeof(AUDIO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT CTestToneStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    if (index >= kCapabilityCount) return S_FALSE;
    const AudioCapability& c = kCapabilities[index];
    const CMediaType mt = typeOf(c);
    *type = createMediaType(&mt);
    if (!*type) return E_OUTOFMEMORY;
    // Each entry is one exact format, so every minimum equals its maximum; other rates are found
    // under other indexes.
    AUDIO_STREAM_CONFIG_CAPS record{};
    record.guid = MEDIATYPE_Audio;
    record.MinimumChannels = record.MaximumChannels = record.ChannelsGranularity = 1;
    record.MinimumBitsPerSample = record.MaximumBitsPerSample = c.bitsPerSample;
    record.BitsPerSampleGranularity = 8;
    record.MinimumSampleFrequency = record.MaximumSampleFrequency = c.samplesPerSec;
    record.SampleFrequencyGranularity = 1;
    std::memcpy(caps, &record, sizeof record);
    return S_OK;
}

HRESULT CTestToneStream::GetMediaType(int position, CMediaType* type) {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position == 0) {
        std::lock_guard g(formatLock_);
        *type = format_;
        return S_OK;
    }
    // Position 0 is the current format and 1 to 4 are the table entries, so 5 ends the list.
    if (position > kCapabilityCount) return VFW_S_NO_MORE_ITEMS;
    *type = typeOf(kCapabilities[position - 1]);
    return S_OK;
}

HRESULT CTestToneStream::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    return capabilityOf(*type) >= 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestToneStream::SetMediaType(const CMediaType* type) {
    const int index = capabilityOf(*type);
    if (index < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // Rebuilding the type means the byte rate and block size used while streaming come from the
    // table entry, not from what the client filled in.
    const CMediaType canonical = typeOf(kCapabilities[index]);
    return CLiveSourceStream::SetMediaType(&canonical);
}

HRESULT CTestToneStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    const WAVEFORMATEX* w = CurrentMediaType().waveFormat();
    if (!w) return E_UNEXPECTED;
    // Dividing the byte rate rounds down no further than the whole-frame count in OnThreadCreate
    // does, so a buffer of this size always holds framesPerBuffer_ frames.
    const int32_t bytes = int32_t(w->nAvgBytesPerSec / kBuffersPerSecond);
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max(want.cBuffers, 2);
    want.cbBuffer = std::max(want.cbBuffer, bytes);
    want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
    ALLOCATOR_PROPERTIES got{};
    if (HRESULT hr = allocator->SetProperties(&want, &got); FAILED(hr)) return hr;
    return got.cbBuffer >= bytes ? S_OK : E_FAIL;
}

HRESULT CTestToneStream::OnThreadCreate() {
    const WAVEFORMATEX* w = CurrentMediaType().waveFormat();
    if (!w) return E_UNEXPECTED;
    // Made anew for every run because the generator carries a position; starting at 0 restarts
    // both the wave and the time stamps. A frequency of 0 gives silence.
    generator_ =
        std::make_unique<ToneGenerator>(w->nSamplesPerSec, w->wBitsPerSample, w->nChannels, tone_ ? kToneHz : 0.0);
    framesPerBuffer_ = w->nSamplesPerSec / kBuffersPerSecond;
    return S_OK;
}

HRESULT CTestToneStream::FillBuffer(IMediaSample* sample) {
    // Read before render, which advances the position; the time stamps and the discontinuity flag
    // both need the old value.
    const uint64_t first = generator_->position();
    const uint32_t rate = generator_->sampleRate();
    // Both times are computed from the total frame count, so rounding does not build up and each
    // stop equals the next start. At 44100 Hz, frame 441 falls at 441 * 10000000 / 44100 = 100000,
    // or 10 ms.
    REFERENCE_TIME start = REFERENCE_TIME(first * UNITS / rate);
    REFERENCE_TIME stop = REFERENCE_TIME((first + framesPerBuffer_) * UNITS / rate);
    // The buffer is complete once its last sample has been "recorded".
    if (!WaitUntilDue(stop)) return S_FALSE;

    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const size_t bytes = framesPerBuffer_ * generator_->blockAlign();
    // Leaving here, or at either return above, keeps the position unchanged, so no part of the
    // wave is lost.
    if (size_t(std::max(sample->GetSize(), 0L)) < bytes) return VFW_E_BUFFER_OVERFLOW;
    generator_->render(data, framesPerBuffer_);
    sample->SetActualDataLength(long(bytes));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(true);
    // Marks the first buffer of a run; later ones continue the wave without a gap.
    sample->SetDiscontinuity(first == 0);
    return S_OK;
}

// --- CTestToneSource ---------------------------------------------------------------------------

CTestToneSource::CTestToneSource(IUnknown* outer, bool tone)
    : CSource(tone ? "Kavro Test Tone" : "Kavro Test Silence", outer, CLSID_KavroTestToneSource) {
    HRESULT hr = S_OK;
    stream_ = AddPin(std::make_unique<CTestToneStream>(&hr, this, tone));
}

CUnknown* CTestToneSource::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    return new CTestToneSource(outer, true);  // owned by its reference count from here on
}

HRESULT CTestToneSource::Create(bool tone, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    // The ComPtr's reference covers the time until the caller's own has been added.
    ComPtr<CTestToneSource> source(new CTestToneSource(nullptr, tone));
    *filter = static_cast<IBaseFilter*>(source.get());
    (*filter)->AddRef();
    return S_OK;
}
