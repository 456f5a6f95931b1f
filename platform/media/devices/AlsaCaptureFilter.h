// The ALSA audio capture filter: one filter per capture PCM, with the capture pin "Capture"
// offering PCM through IAMStreamConfig and delivering buffers of a quarter of a second.
//
// Formats: 16-bit at 44100 Hz mono (the default) and stereo, 48000 Hz mono and stereo, 22050,
// 11025 and 8000 Hz mono; 8-bit at 44100, 22050, 11025 and 8000 Hz mono. The PCM is opened when
// the filter pauses (a busy PCM fails the pause with HRESULT_DEVICE_BUSY) and closed when it
// stops. Buffers are delivered only while the filter runs; their times are stream times counted
// in samples from the first buffer of the run (anchored at the stream time it was recorded), and
// a live source never hands out a buffer before its end is due. An overrun restarts the count
// (discontinuity); an unplugged device ends the stream with EC_ERRORABORT.
//
// The filter also offers its card's capture level (IKavroDeviceControls, AlsaCaptureControls.h)
// and the settings page that shows it (ISpecifyPropertyPages: CLSID_KavroAudioDevicePage).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "AlsaCaptureControls.h"
#include "AlsaPcm.h"
#include "platform/media/DeviceControlInterfaces.h"
#include "platform/media/filters/TestPatternSource.h"

KAVRO_DS_GUID(CLSID_KavroAlsaAudioCapture, 0x6B1A0C01, 0x2D7E, 0x4C3A, 0x9A, 0x51, 0x30, 0x6E, 0x1F, 0x0A, 0x01, 0x02);

class CAlsaCaptureStream : public CLiveSourceStream, public IAMStreamConfig {
public:
    static constexpr uint32_t kBuffersPerSecond = 4;
    static constexpr unsigned kDeviceBufferUs = 1000000;

    CAlsaCaptureStream(HRESULT* result, CSource* filter, std::string pcmName);

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMStreamConfig: any offered format (VFW_E_INVALIDMEDIATYPE otherwise); while connected
    // only the connection's own type (VFW_E_WRONG_STATE otherwise).
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;  // size = sizeof(AUDIO_STREAM_CONFIG_CAPS)
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    static int capabilityOf(const AM_MEDIA_TYPE& type);

    const std::string pcmName_;

    // Streaming thread only.
    std::unique_ptr<AlsaPcm> pcm_;
    uint32_t rate_ = 0;
    size_t framesPerBuffer_ = 0;
    uint8_t silence_ = 0;
    bool anchored_ = false;
    REFERENCE_TIME anchor_ = 0;  // stream time of frame 0 of the count
    uint64_t position_ = 0;      // frames delivered since the anchor
    bool discontinuity_ = true;
};

class CAlsaCaptureFilter : public CSource, public IKavroDeviceControls, public ISpecifyPropertyPages {
public:
    CAlsaCaptureFilter(const std::string& pcmName, const std::string& friendlyName, CaptureMixerOpener mixer);

    // A new filter (with one reference) for a capture PCM ("null", "plughw:CARD=...", ...). The
    // card's mixer is opened through `mixer`, by default the PCM's real one.
    static HRESULT Create(const std::string& pcmName, const std::string& friendlyName, IBaseFilter** filter,
                          CaptureMixerOpener mixer = {});

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroDeviceControls (no menus: GetMenuItem answers E_INVALIDARG)
    HRESULT GetControlCount(long* count) override { return controls_.GetControlCount(count); }
    HRESULT GetControl(long index, KvDeviceControl* control) override { return controls_.GetControl(index, control); }
    HRESULT GetMenuItem(uint32_t, long, char*, uint32_t) override { return E_INVALIDARG; }
    HRESULT GetValue(uint32_t id, long* value) override { return controls_.GetValue(id, value); }
    HRESULT SetValue(uint32_t id, long value) override { return controls_.SetValue(id, value); }

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;

    CAlsaCaptureStream* Stream() { return stream_; }
    AlsaCaptureControls& Controls() { return controls_; }

private:
    CAlsaCaptureStream* stream_;  // owned by CSource's pin list
    AlsaCaptureControls controls_;
};
