/*
 * Records PCM from one ALSA device and stamps it with stream times. A single table of formats
 * governs the types: capabilityOf maps a media type to a row, and negotiation, SetFormat and the
 * capability listing work with types rebuilt from those rows. OnThreadCreate opens the device and
 * derives rate and buffer length from the connected type, FillBuffer then reads, times and hands
 * over one buffer per call, and OnThreadDestroy closes the device. The filter class builds the pin
 * and forwards control questions.
 */
#include "AlsaCaptureFilter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct AudioCapability {
    uint32_t samplesPerSec;
    uint16_t bitsPerSample;
    uint16_t channels;
};

// The order matters: row 0 is the format a new stream starts with, and GetMediaType and
// GetStreamCaps offer the rows in this sequence.
const AudioCapability kCapabilities[] = {
    {44100, 16, 1}, {44100, 16, 2}, {48000, 16, 1}, {48000, 16, 2}, {22050, 16, 1}, {11025, 16, 1},
    {8000, 16, 1},  {44100, 8, 1},  {22050, 8, 1},  {11025, 8, 1},  {8000, 8, 1},
};
constexpr int kCapabilityCount = int(std::size(kCapabilities));

CMediaType typeOf(const AudioCapability& c) { return makePcmAudioType(c.samplesPerSec, c.channels, c.bitsPerSample); }

}  // namespace

CAlsaCaptureStream::CAlsaCaptureStream(HRESULT* result, CSource* filter, std::string pcmName)
    : CLiveSourceStream("ALSA capture stream", result, filter, "Capture"), pcmName_(std::move(pcmName)) {
    SetPinCategory(PIN_CATEGORY_CAPTURE);
    format_ = typeOf(kCapabilities[0]);
}

HRESULT CAlsaCaptureStream::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) return getInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CLiveSourceStream::nonDelegatingQueryInterface(riid, ppv);
}

// Returns the matching row, or -1. Only rate, width and channels are compared with the table,
// which is why callers rebuild the type from the row instead of keeping the one they were given.
int CAlsaCaptureStream::capabilityOf(const AM_MEDIA_TYPE& type) {
    if (!(type.majortype == MEDIATYPE_Audio) || !(type.subtype == MEDIASUBTYPE_PCM)) return -1;
    if (FAILED(validateWaveFormat(type))) return -1;
    WAVEFORMATEX w{};
    // A PCM format block may leave out the trailing cbSize. Copying at most cbFormat bytes into a
    // zeroed structure avoids reading past its end.
    std::memcpy(&w, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof w));
    if (w.wFormatTag != WAVE_FORMAT_PCM) return -1;
    for (int i = 0; i < kCapabilityCount; ++i) {
        const auto& c = kCapabilities[i];
        if (c.samplesPerSec == w.nSamplesPerSec && c.bitsPerSample == w.wBitsPerSample && c.channels == w.nChannels)
            return i;
    }
    return -1;
}

HRESULT CAlsaCaptureStream::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    const int index = capabilityOf(*type);
    if (index < 0) return VFW_E_INVALIDMEDIATYPE;
    const CMediaType wanted = typeOf(kCapabilities[index]);
    // Lock order is *lock_ first, then formatLock_; code that needs both must take them the same
    // way. While connected, asking for the connection's own type succeeds without changing
    // anything.
    std::lock_guard filterGuard(*lock_);
    if (IsConnected()) return CurrentMediaType() == wanted ? S_OK : VFW_E_WRONG_STATE;
    std::lock_guard g(formatLock_);
    format_ = wanted;
    // The type at position 0 has just changed, so enumerators handed out earlier are out of date.
    IncrementTypeVersion();
    return S_OK;
}

HRESULT CAlsaCaptureStream::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    std::lock_guard g(formatLock_);
    *type = createMediaType(&format_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAlsaCaptureStream::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = kCapabilityCount;
    *size = int(sizeof(AUDIO_STREAM_CONFIG_CAPS));
    return S_OK;
}

HRESULT CAlsaCaptureStream::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    // Running past the table is the normal end of a listing, not an error. S_FALSE passes
    // SUCCEEDED, so a caller must test for S_OK before using the type and the record.
    if (index >= kCapabilityCount) return S_FALSE;
    const AudioCapability& c = kCapabilities[index];
    const CMediaType mt = typeOf(c);
    *type = createMediaType(&mt);
    if (!*type) return E_OUTOFMEMORY;
    AUDIO_STREAM_CONFIG_CAPS record{};
    record.guid = MEDIATYPE_Audio;
    // Each row is one exact format, so minimum and maximum coincide.
    record.MinimumChannels = record.MaximumChannels = c.channels;
    record.ChannelsGranularity = 1;
    record.MinimumBitsPerSample = record.MaximumBitsPerSample = c.bitsPerSample;
    record.BitsPerSampleGranularity = 8;
    record.MinimumSampleFrequency = record.MaximumSampleFrequency = c.samplesPerSec;
    record.SampleFrequencyGranularity = 1;
    std::memcpy(caps, &record, sizeof record);
    return S_OK;
}

HRESULT CAlsaCaptureStream::GetMediaType(int position, CMediaType* type) {
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position == 0) {
        std::lock_guard g(formatLock_);
        *type = format_;
        return S_OK;
    }
    // Position 0 is the chosen format and positions 1 to 11 are table rows 0 to 10, hence the
    // comparison with > and the index shifted by one.
    if (position > kCapabilityCount) return VFW_S_NO_MORE_ITEMS;
    *type = typeOf(kCapabilities[position - 1]);
    return S_OK;
}

HRESULT CAlsaCaptureStream::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    return capabilityOf(*type) >= 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAlsaCaptureStream::SetMediaType(const CMediaType* type) {
    const int index = capabilityOf(*type);
    if (index < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    // The connection keeps the table's form of the type, not the peer's, so that SetFormat can
    // compare it with a rebuilt row by ==.
    const CMediaType canonical = typeOf(kCapabilities[index]);
    return CLiveSourceStream::SetMediaType(&canonical);
}

HRESULT CAlsaCaptureStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    if (!allocator || !request) return E_POINTER;
    const WAVEFORMATEX* w = CurrentMediaType().waveFormat();
    if (!w) return E_UNEXPECTED;
    // Dividing first keeps whole frames: 11025 Hz gives 2756 frames, which at 2 bytes each is 5512
    // bytes. FillBuffer fills the same amount.
    const int32_t bytes = int32_t(w->nSamplesPerSec / kBuffersPerSecond * w->nBlockAlign);
    ALLOCATOR_PROPERTIES want = *request;
    want.cBuffers = std::max(want.cBuffers, 4);
    want.cbBuffer = std::max(want.cbBuffer, bytes);
    want.cbAlign = want.cbAlign > 0 ? want.cbAlign : 1;
    ALLOCATOR_PROPERTIES got{};
    if (HRESULT hr = allocator->SetProperties(&want, &got); FAILED(hr)) return hr;
    // An allocator may grant less than was asked. Refusing here spares FillBuffer a buffer it
    // could only answer with VFW_E_BUFFER_OVERFLOW.
    return got.cbBuffer >= bytes ? S_OK : E_FAIL;
}

HRESULT CAlsaCaptureStream::OnThreadCreate() {
    const WAVEFORMATEX* w = CurrentMediaType().waveFormat();
    if (!w) return E_UNEXPECTED;
    // FillBuffer uses pcm_ without testing it, so a failed open has to be reported from here.
    if (HRESULT hr = AlsaPcm::open(pcmName_, true, *w, kDeviceBufferUs, &pcm_); FAILED(hr)) return hr;
    rate_ = w->nSamplesPerSec;
    framesPerBuffer_ = rate_ / kBuffersPerSecond;
    // 8-bit PCM is unsigned with its midpoint at 0x80; 16-bit PCM is signed and silent at zero.
    silence_ = w->wBitsPerSample == 8 ? 0x80 : 0x00;
    anchored_ = false;
    position_ = 0;
    discontinuity_ = true;
    return S_OK;
}

HRESULT CAlsaCaptureStream::OnThreadDestroy() {
    pcm_.reset();
    return S_OK;
}

HRESULT CAlsaCaptureStream::FillBuffer(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const size_t bytes = framesPerBuffer_ * pcm_->frameBytes();
    if (size_t(std::max(sample->GetSize(), 0L)) < bytes) return VFW_E_BUFFER_OVERFLOW;
    // In units of 100 ns: 11025 frames at 44100 Hz give 2,500,000, a quarter of a second.
    const REFERENCE_TIME duration = REFERENCE_TIME(framesPerBuffer_) * UNITS / rate_;
    for (;;) {
        if (StopRequested()) return E_ABORT;
        // Silence first: the "null" PCM hands buffers over without writing into them.
        std::memset(data, silence_, bytes);
        size_t got = 0;
        bool overrun = false;
        const HRESULT hr = pcm_->read(
            data, framesPerBuffer_, [this] { return StopRequested(); }, &got, &overrun);
        // A failure while stopping ends the thread quietly.
        if (hr == S_FALSE) return E_ABORT;
        if (FAILED(hr)) return hr;
        // Sound was lost, so the frame count no longer matches the clock. The buffer just read is
        // still delivered, as the first one of a new count.
        if (overrun) {
            anchored_ = false;
            discontinuity_ = true;
        }
        if (Filter()->state() != State_Running) {
            // Paused: what the device records now belongs to no stream time.
            anchored_ = false;
            discontinuity_ = true;
            // Reading goes on during a pause and the sound is thrown away, so a run does not begin
            // with old sound stored in the device. The short wait keeps the loop from spinning on
            // a PCM that returns at once.
            if (WaitForStop(10)) return E_ABORT;
            continue;
        }
        REFERENCE_TIME now = 0;
        const bool clocked = StreamTimeNow(&now);
        if (!anchored_) {
            // The buffer is complete now, so its first frame is one duration old: at 6,000,000
            // with a duration of 2,500,000 the anchor is 3,500,000. Just after the start, at
            // 1,000,000, the result would be negative and becomes 0. Without a clock the count
            // also starts at 0.
            anchor_ = clocked ? std::max<REFERENCE_TIME>(0, now - duration) : 0;
            position_ = 0;
            anchored_ = true;
        }
        // Times come from the total frame count, not from adding durations, so rounding does not
        // pile up: at 11025 Hz five buffers end at 12,498,866, while five rounded durations add up
        // to 12,498,865. Each stop also equals the next start exactly.
        REFERENCE_TIME start = anchor_ + REFERENCE_TIME(position_ * UNITS / rate_);
        REFERENCE_TIME stop = anchor_ + REFERENCE_TIME((position_ + framesPerBuffer_) * UNITS / rate_);
        // A device cannot hand over sound from the future (the "null" PCM would try).
        if (!WaitUntilDue(stop)) return E_ABORT;
        position_ += framesPerBuffer_;
        sample->SetActualDataLength(long(bytes));
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(true);
        sample->SetDiscontinuity(discontinuity_);
        discontinuity_ = false;
        return S_OK;
    }
}

// --- CAlsaCaptureFilter ------------------------------------------------------------------------

CAlsaCaptureFilter::CAlsaCaptureFilter(const std::string& pcmName, const std::string& friendlyName,
                                       CaptureMixerOpener mixer)
    : CSource(friendlyName.c_str(), nullptr, CLSID_KavroAlsaAudioCapture),
      controls_(mixer ? std::move(mixer) : CaptureMixerOpener([pcmName](std::string* error) {
          // The name is captured by value because the opener runs at the first control question,
          // after the constructor's argument may be gone.
          return openAlsaCaptureMixer(pcmName, error);
      })) {
    HRESULT hr = S_OK;
    stream_ = AddPin(std::make_unique<CAlsaCaptureStream>(&hr, this, pcmName));
}

HRESULT CAlsaCaptureFilter::Create(const std::string& pcmName, const std::string& friendlyName, IBaseFilter** filter,
                                   CaptureMixerOpener mixer) {
    if (!filter) return E_POINTER;
    ComPtr<CAlsaCaptureFilter> f(new CAlsaCaptureFilter(pcmName, friendlyName, std::move(mixer)));
    *filter = static_cast<IBaseFilter*>(f.get());
    (*filter)->AddRef();
    return S_OK;
}

// These interfaces belong to the filter; IAMStreamConfig is answered by the pin.
HRESULT CAlsaCaptureFilter::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKavroDeviceControls) return getInterface(static_cast<IKavroDeviceControls*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return getInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    return CSource::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAlsaCaptureFilter::GetPages(CAUUID* pages) { return pagesOf(CLSID_KavroAudioDevicePage, pages); }
