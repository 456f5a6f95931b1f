/*
 * Plays PCM samples on an ALSA output: CheckMediaType limits what may connect, OnStartStreaming
 * opens the output for the connected format, DoRenderSample scales and writes each sample, and
 * OnStopStreaming drops what is queued and closes. The format is copied at each start, so scaling
 * and writing agree on channels and sample width while the output is open. Volume and balance do
 * not depend on the stream: they can be set before an output exists and apply from the next sample
 * rendered. At load the filter registers its factory together with a description of its pin.
 */
#include "AlsaAudioRenderer.h"

#include <cstdlib>
#include <cstring>

#include "platform/media/BuiltinFilters.h"
#include "AudioVolume.h"

CAlsaAudioRenderer::CAlsaAudioRenderer(IUnknown* outer, std::string pcmName)
    : CBaseRenderer("Audio Renderer", outer, CLSID_AudioRender, "Audio Input pin (rendered)"),
      pcmName_(std::move(pcmName)) {}

CUnknown* CAlsaAudioRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
    if (result) *result = S_OK;
    const char* env = std::getenv("KAVRO_AUDIO_OUTPUT");
    return new CAlsaAudioRenderer(outer, env && *env ? env : "default");  // owned by its reference count
}

HRESULT CAlsaAudioRenderer::Create(const std::string& pcmName, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    // The ComPtr gives up its reference on return, so the caller's own has to be taken separately
    // with AddRef.
    ComPtr<CAlsaAudioRenderer> r(new CAlsaAudioRenderer(nullptr, pcmName));
    *filter = static_cast<IBaseFilter*>(r.get());
    (*filter)->AddRef();
    return S_OK;
}

HRESULT CAlsaAudioRenderer::nonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IBasicAudio) return getInterface(static_cast<IBasicAudio*>(this), ppv);
    return CBaseRenderer::nonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAlsaAudioRenderer::put_Volume(long volume) {
    // A refused value leaves the current volume in force; both bounds are accepted.
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    volume_ = volume;
    return S_OK;
}

HRESULT CAlsaAudioRenderer::get_Volume(long* volume) {
    if (!volume) return E_POINTER;
    *volume = volume_.load();
    return S_OK;
}

HRESULT CAlsaAudioRenderer::put_Balance(long balance) {
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    balance_ = balance;
    return S_OK;
}

HRESULT CAlsaAudioRenderer::get_Balance(long* balance) {
    if (!balance) return E_POINTER;
    *balance = balance_.load();
    return S_OK;
}

HRESULT CAlsaAudioRenderer::CheckMediaType(const CMediaType* type) {
    if (!type || !(type->majortype == MEDIATYPE_Audio) || !(type->subtype == MEDIASUBTYPE_PCM))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The PCM subtype alone does not fix the sample width: 24-bit sound carries it too and is
    // turned away below by its wBitsPerSample.
    if (FAILED(validateWaveFormat(*type))) return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* w = type->waveFormat();
    if (!w || w->wFormatTag != WAVE_FORMAT_PCM || (w->wBitsPerSample != 8 && w->wBitsPerSample != 16))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CAlsaAudioRenderer::OnStartStreaming() {
    const WAVEFORMATEX* w = input_->CurrentMediaType().waveFormat();
    if (!w) return VFW_E_NOT_CONNECTED;
    // The output is opened into a local, so a failed open leaves pcm_ and format_ as they were.
    std::unique_ptr<AlsaPcm> pcm;
    // Half a second of device buffer: room for a quarter-second capture buffer and the next.
    HRESULT hr = AlsaPcm::open(pcmName_, false, *w, kDeviceBufferUs, &pcm);
    // A machine without any sound output still runs its cameras: the default output then
    // discards the sound. A PCM named on purpose must exist.
    if ((hr == HRESULT_FILE_NOT_FOUND || hr == HRESULT_DEVICE_NOT_CONNECTED) && pcmName_ == "default")
        hr = AlsaPcm::open("null", false, *w, kDeviceBufferUs, &pcm);
    if (FAILED(hr)) return hr;
    pcm_ = std::move(pcm);
    format_ = *w;
    return S_OK;
}

HRESULT CAlsaAudioRenderer::OnStopStreaming() {
    // pcm_ is empty when the start failed or the stop is repeated, and both steps tolerate that.
    // Afterwards DoRenderSample answers VFW_E_WRONG_STATE.
    if (pcm_) pcm_->drop();
    pcm_.reset();
    return S_OK;
}

HRESULT CAlsaAudioRenderer::DoRenderSample(IMediaSample* sample) {
    if (!pcm_) return VFW_E_WRONG_STATE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const long length = sample->GetActualDataLength();
    const size_t frameBytes = pcm_->frameBytes();
    // An empty sample counts as rendered. The frame size test also keeps the division below from a
    // zero divisor.
    if (length <= 0 || frameBytes == 0) return S_OK;
    // Only whole frames are played: with 4-byte frames, 4410 bytes give 1102 frames and the last 2
    // bytes are left out.
    const size_t frames = size_t(length) / frameBytes;
    // Upstream's buffer may be shared with other readers (a tee): the gain goes on a copy.
    scratch_.assign(data, data + frames * frameBytes);
    applyVolume(scratch_.data(), frames, format_.nChannels, format_.wBitsPerSample, volume_.load(), balance_.load());
    // The callback lets abort_ end a waiting write. Success codes other than S_OK are folded into
    // S_OK, so the base class sees only real failures.
    const HRESULT hr = pcm_->write(scratch_.data(), frames, [this] { return abort_.load(); });
    return FAILED(hr) ? hr : S_OK;
}

namespace {

BuiltinFilterInfo audioRendererInfo() {
    BuiltinFilterInfo info;
    info.clsid = CLSID_AudioRender;
    info.name = "Audio Renderer";
    info.category = CLSID_AudioRendererCategory;
    info.merit = MERIT_PREFERRED;
    BuiltinFilterInfo::Pin in;
    in.output = false;
    in.types = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    in.rendered = true;
    info.pins = {in};
    return info;
}

// The constant exists for the side effect of its initializer, which runs during static
// initialization.
[[maybe_unused]] const bool registered =
    registerBuiltinFilter(audioRendererInfo(), &CAlsaAudioRenderer::CreateInstance);

}  // namespace
