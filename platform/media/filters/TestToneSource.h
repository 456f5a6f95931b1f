// The synthetic audio capture devices "Kavro Test Tone" (a 1 kHz sine) and "Kavro Test Silence"
// (CLSID_KavroTestToneSource): a source filter with one capture pin "Capture" offering PCM
// through IAMStreamConfig, delivering buffers of a quarter of a second.
//
// Formats: mono PCM at 44100 Hz 16-bit (the default), 22050 Hz 16-bit, 44100 Hz 8-bit and
// 22050 Hz 8-bit.
#pragma once

#include <memory>
#include <mutex>

#include "TestPatternSource.h"

class CTestToneStream : public CLiveSourceStream, public IAMStreamConfig {
public:
    static constexpr double kToneHz = 1000.0;
    static constexpr uint32_t kBuffersPerSecond = 4;

    CTestToneStream(HRESULT* result, CSource* filter, bool tone);

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMStreamConfig: any offered format (VFW_E_INVALIDMEDIATYPE otherwise); while connected
    // only the connection's own type (VFW_E_WRONG_STATE otherwise).
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;  // size = sizeof(AUDIO_STREAM_CONFIG_CAPS)
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // CSourceStream / CBasePin. Types offered: the current format first, then every capability.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    // Index of the capability a type asks for, or -1.
    static int capabilityOf(const AM_MEDIA_TYPE& type);

    const bool tone_;

    // Streaming thread only (set up in OnThreadCreate from the connection type).
    std::unique_ptr<ToneGenerator> generator_;
    size_t framesPerBuffer_ = 0;
};

class CTestToneSource : public CSource {
public:
    CTestToneSource(IUnknown* outer, bool tone);

    // COM creation: the tone.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    // A new filter for one of the two devices, with one reference.
    static HRESULT Create(bool tone, IBaseFilter** filter);

    CTestToneStream* Stream() { return stream_; }

private:
    CTestToneStream* stream_;  // owned by CSource's pin list
};
