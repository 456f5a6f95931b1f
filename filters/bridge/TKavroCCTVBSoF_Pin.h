// TKavroCCTVBSoF_Pin: the output pin "Capture" of the bridge source. It stands in a camera's
// graph for one channel of a shared multi-input card: it offers the card's formats, carries the
// capture pin category, forwards format changes to the card through the program's bridge object
// and delivers the channel's frames with the card's own time stamps.
//
// Threads: the camera's threads (SetBridge, negotiation and state changes under the filter lock)
// and the pin's streaming thread (FillBuffer). The bridge fields are written under the filter
// lock while the filter is stopped and read by the streaming thread only while it runs. The fill
// loop waits for a frame in steps of kPollMs and gives up as soon as the pin is asked to stop, so
// a stalled card never holds up the camera's Stop.
#pragma once

#include <mutex>

#include "common/KavroCCTVConsts.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/Source.h"

class TKavroCCTVBSoF_Pin : public CSourceStream, public IAMStreamConfig, public IKavroCCTVBSoF {
public:
    static constexpr long kPollMs = 33;

    TKavroCCTVBSoF_Pin(HRESULT* result, CSource* filter);

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroCCTVBSoF (the filter forwards SetBridge; ShowSettings here only gives E_FAIL)
    HRESULT SetBridge(IKavroCCTVBridge* bridge, IPin* devicePin, int32_t channel) override;
    HRESULT ShowSettings(OAHWND parentWnd) override;

    // IAMStreamConfig: SetFormat goes through the bridge (SetCardFormat); the others to the card.
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // CSourceStream / CBasePin / CBaseOutputPin
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Notify(IBaseFilter* self, Quality q) override;  // E_FAIL

    // The program's bridge object (no reference: the program owns it), or null.
    IKavroCCTVBridge* Bridge();

private:
    IKavroCCTVBridge* bridge_ = nullptr;  // written under the filter lock while stopped
    ComPtr<IPin> devicePin_;
    ComPtr<IAMStreamConfig> streamConfig_;
    int32_t channel_ = 0;
    bool runningBridge_ = false;  // filter lock: Run was called and StopChannel is owed
    std::mutex fillLock_;         // one poller per pin
};
