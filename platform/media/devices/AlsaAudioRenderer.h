// The audio renderer (CLSID_AudioRender, "Audio Renderer", in the audio renderer category):
// plays 8- or 16-bit PCM through an ALSA PCM, with IBasicAudio volume and balance applied to the
// samples in software (the device's mixer is left alone: other programs share it).
//
// The PCM is "default", or the one named by the environment variable KAVRO_AUDIO_OUTPUT; it is
// opened when the renderer pauses (failure fails the pause; a "default" that does not exist, as
// on a machine without sound output, is replaced by "null") and closed when it stops. Samples
// are written as they become due on the graph's clock; a write waits in slices, so a stop or
// pause is never held up by the device. An unplugged device fails the sample, which the base
// class reports as EC_ERRORABORT.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/BaseRenderer.h"
#include "platform/media/VideoInterfaces.h"
#include "AlsaPcm.h"

class CAlsaAudioRenderer : public CBaseRenderer, public IBasicAudio {
public:
    static constexpr unsigned kDeviceBufferUs = 500000;

    CAlsaAudioRenderer(IUnknown* outer, std::string pcmName);

    // COM creation: the PCM of KAVRO_AUDIO_OUTPUT, else "default".
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    // A new renderer (with one reference) playing to `pcmName`.
    static HRESULT Create(const std::string& pcmName, IBaseFilter** filter);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IBasicAudio: volume -10000..0, balance -10000..10000; E_INVALIDARG outside.
    HRESULT put_Volume(long volume) override;
    HRESULT get_Volume(long* volume) override;
    HRESULT put_Balance(long balance) override;
    HRESULT get_Balance(long* balance) override;

    // CBaseRenderer: PCM with a WAVEFORMATEX, 8 or 16 bits, 1 to 8 channels.
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT OnStartStreaming() override;
    HRESULT OnStopStreaming() override;

    const std::string& pcmName() const { return pcmName_; }

private:
    const std::string pcmName_;
    std::atomic<long> volume_{0};   // atomic: set by any thread, read per sample
    std::atomic<long> balance_{0};  // atomic
    // Opened in OnStartStreaming (filter lock), used by DoRenderSample (upstream's streaming
    // thread), closed in OnStopStreaming under receiveLock_, so never while a sample renders.
    std::unique_ptr<AlsaPcm> pcm_;
    WAVEFORMATEX format_{};         // set with pcm_
    std::vector<uint8_t> scratch_;  // streaming thread only
};
