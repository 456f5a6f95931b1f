// The synthetic video capture device "Kavro Test Pattern" / "Kavro Still Pattern"
// (CLSID_KavroTestPatternSource): a source filter with one capture pin "Capture" that behaves
// towards the program like a camera driver — pin category through IKsPropertySet, formats and
// frame rate through IAMStreamConfig — and produces the pictures of TestPatternGenerator.
//
// Formats: 160x120, 320x240 and 640x480 in YUYV (top-down) and RGB24 (bottom-up); frame interval
// 333333 (30 fps) to 10000000 (1 fps); the default is 320x240 YUYV at 25 fps.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/DeviceInterfaces.h"
#include "platform/media/LiveSourceStream.h"
#include "TestPattern.h"

class CTestPatternStream : public CLiveSourceStream, public IAMStreamConfig {
public:
    static constexpr REFERENCE_TIME kMinFrameInterval = 333333;      // 30 fps
    static constexpr REFERENCE_TIME kMaxFrameInterval = 10000000;    // 1 fps
    static constexpr REFERENCE_TIME kDefaultFrameInterval = 400000;  // 25 fps

    CTestPatternStream(HRESULT* result, CSource* filter, bool moving);

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMStreamConfig. SetFormat takes any offered size and subtype with a frame interval in
    // range (0 keeps the current one), VFW_E_INVALIDMEDIATYPE otherwise; while connected only
    // the connection's own type (VFW_E_WRONG_STATE otherwise).
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // CSourceStream / CBasePin. Types offered: the current format first, then every capability;
    // once SetFormat was called, only that format is offered and accepted, as a driver does.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    // The canonical type for a requested one (interval 0 = the current interval), or a failure.
    HRESULT normalise(const AM_MEDIA_TYPE& requested, CMediaType* type);

    const bool moving_;
    bool formatSet_ = false;  // guarded by formatLock_ (of the base): SetFormat was called at least once

    // Streaming thread only (set up in OnThreadCreate from the connection type).
    std::unique_ptr<TestPatternGenerator> generator_;
    bool yuyv_ = true;
    REFERENCE_TIME interval_ = kDefaultFrameInterval;
    uint64_t frame_ = 0;
};

class CTestPatternSource : public CSource {
public:
    CTestPatternSource(IUnknown* outer, bool moving);

    // COM creation: the moving pattern.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    // A new filter for one of the two devices, with one reference.
    static HRESULT Create(bool moving, IBaseFilter** filter);

    CTestPatternStream* Stream() { return stream_; }

private:
    CTestPatternStream* stream_;  // owned by CSource's pin list
};
