// The capture pin "Capture" of a V4L2 video node: formats and frame rate through
// IAMStreamConfig, streaming through memory-mapped V4L2 buffers.
//
// Capabilities: one per pixel format and frame size (V4l2Formats.h). SetFormat takes a size the
// node offers in one of its subtypes with a frame interval inside the capability's range,
// snapped to the nearest interval the node has (AvgTimePerFrame 0 keeps the current interval
// where it fits); VFW_E_INVALIDMEDIATYPE otherwise. While connected only the connection's own
// type is accepted (VFW_E_WRONG_STATE otherwise). The format is given to the node when
// streaming starts, as the driver's state belongs to whoever streams.
//
// Streaming (the pin's thread): VIDIOC_S_FMT, VIDIOC_S_PARM, four mmap buffers, VIDIOC_STREAMON
// when the filter pauses; a node another program is streaming from fails the pause with
// HRESULT_DEVICE_BUSY. Frames are delivered only while the filter runs, stamped with stream time
// from the buffer's CLOCK_MONOTONIC capture time (no times without a reference clock). A node
// that disappears (ENODEV) ends the stream: end of stream downstream and EC_ERRORABORT with
// HRESULT_DEVICE_NOT_CONNECTED. Waits for frames are bounded (100 ms) so that a stop is never
// held up by a silent device.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/DeviceInterfaces.h"
#include "platform/media/filters/TestPatternSource.h"
#include "V4l2Device.h"
#include "V4l2Formats.h"
#include "V4l2FrameCopy.h"

class CV4l2CaptureStream : public CLiveSourceStream, public IAMStreamConfig {
public:
    static constexpr int kBufferCount = 4;
    static constexpr int kWaitSliceMs = 100;
    static constexpr REFERENCE_TIME kFallbackInterval = 400000;  // 25 fps for nodes that tell none

    CV4l2CaptureStream(HRESULT* result, CSource* filter, std::shared_ptr<V4l2Device> device);
    ~CV4l2CaptureStream() override;

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMStreamConfig (see above).
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;  // size 128
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // CSourceStream / CBasePin. Types offered: the current format first, then every capability.
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

    // Reads the capabilities again (the frame period of an analog node follows its standard).
    void RefreshCapabilities();

private:
    // The canonical type for a requested one and the capability it falls in, or a failure.
    HRESULT normalise(const AM_MEDIA_TYPE& requested, CMediaType* type, V4l2Capability* capability);
    // Type of capability `index` (its largest size) at the current interval where it fits.
    HRESULT capabilityType(size_t index, CMediaType* type);
    void releaseBuffers();

    const std::shared_ptr<V4l2Device> device_;
    std::vector<V4l2Capability> capabilities_;  // guarded by formatLock_ (of the base)

    // Streaming thread only (set up in OnThreadCreate, released in OnThreadDestroy).
    struct MappedBuffer {
        void* address = nullptr;
        size_t length = 0;
    };
    std::vector<MappedBuffer> buffers_;
    bool requested_ = false;  // buffers asked for with VIDIOC_REQBUFS
    bool streaming_ = false;
    V4l2FrameFormat frameFormat_;
    REFERENCE_TIME interval_ = kFallbackInterval;
    bool first_ = true;
};
