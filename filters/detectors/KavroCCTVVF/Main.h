// TKavroCCTVVFFilter, the video motion detector: an in-place transform that passes every frame
// on unchanged in format while it measures the motion level, reports detection changes as
// EC_DETECTION_CHANGED (2, state), keeps a recent frame for snapshots and, when asked, stamps
// the local date and time and a caption into every frame.
//
// The stamp is drawn straight into the sample (the detector sits before the Smart Tee, so the
// sample is its own to write). The picture for snapshots is not copied: the filter holds a
// reference to the last sample it would keep, and GetCurrentImage copies out of it. Nothing
// writes a sample after the detector, so its bytes stay as they left the filter. Holding one
// takes a buffer from the upstream pool: DecideBufferSize asks for one buffer more than the base
// rule, so the source never waits for it. The held sample goes back at a stop, a flush, a format
// or settings change, a disconnection, once GetCurrentImage took it, and with the filter. At a
// stop the base decommits the allocators first; the pool's memory is freed when StopStreaming,
// right after, lets the held sample go, so none stays out past a stop.
//
// I420 frames (see I420Frame.h) pass the same way. The motion level is the one of the frame as
// 24-bit RGB: a frame due for analysis is turned into a bottom-up 24-bit bitmap in the filter's
// scratch buffer and the detector analyses that, with 24 bits a pixel; frames the detector would
// skip are not turned. The stamp drawer stamps I420 frames through 24-bit rows of its own, and
// GetCurrentImage hands the held I420 picture out as a 24-bit RGB bitmap.
//
// Threads and locks: frames arrive on the upstream streaming thread (Transform, under the
// transform's receive lock); IKavroCCTVVF is called from the program's threads. lock_ guards the
// held sample, the picture's header and size and the pending flag; the stamp drawer belongs to
// the streaming thread. SetParams never waits for a frame: the threshold goes straight into the
// detector, the stamp settings into pending_ under paramsLock_ (held only to copy them), and the
// streaming thread applies them when it sees paramsChanged_. Lock order: filter lock, receive
// lock, lock_; paramsLock_ is never held together with another lock. A sample is released only
// after lock_ is let go (its allocator takes its own lock then).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "StampDrawer.h"
#include "common/KavroCCTVConsts.h"
#include "filters/detectors/Detectors.h"
#include "platform/com/ComPtr.h"
#include "platform/media/MediaSample.h"
#include "platform/media/TransInPlaceFilter.h"

class TKavroCCTVVFFilter : public CTransInPlaceFilter, public IKavroCCTVVF {
public:
    explicit TKavroCCTVVFFilter(IUnknown* outer);
    ~TKavroCCTVVFFilter() override;

    // Class factory entry: a new filter (reference count 0).
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    KAVRO_DECLARE_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroCCTVVF
    HRESULT SetParams(int32_t threshold, int32_t textX, int32_t textY, const TShortString* fontName, int32_t fontSize,
                      uint32_t textColor, uint32_t backColor, const TShortString* caption) override;
    HRESULT GetCurrentImage(int32_t* size, void* buffer) override;
    HRESULT GetMotionLevel(int32_t* level) override;

    // CTransInPlaceFilter
    // Video, VIDEOINFOHEADER, and RGB8/565/555/24/32, bottom-up, at least 8 bits, BI_RGB, or I420
    // (isI420Frame); else E_INVALIDARG.
    HRESULT CheckInputType(const CMediaType* type) override;
    // The base rule, then one buffer more (the held picture's), at least biSizeImage bytes each
    // and aligned for 32-bit pixels.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Transform(IMediaSample* sample) override;

private:
    // The local date and time "YYYY-MM-DD HH:NN:SS", two spaces and the caption.
    std::string StampText() const;
    // Drops the picture and sets the stamp drawer up for the format and applied_.
    HRESULT CreateDrawingResources();
    // Drops the picture and clears the stamp drawer.
    void FreeDrawingResources();
    // Takes lock_, clears the pending flag and lets the held sample go (after lock_).
    void DropPicture();
    // The detector's bits a pixel for the connection format (24 for I420, analysed as RGB24).
    int32_t DetectorBitCount();
    // The detection state after `sample`: for I420 frames the analysis, when due, runs on the
    // frame turned into 24-bit RGB in a buffer of the module's scratch pool.
    bool Detect(IMediaSample* sample);

    std::mutex lock_;
    // Connection format: written while connecting (filter stopped) or by a format change on the
    // streaming thread, under lock_; read by the streaming thread and GetCurrentImage.
    VIDEOINFOHEADER format_{};  // guarded by lock_
    GUID subtype_ = GUID_NULL;  // guarded by lock_
    uint32_t imageSize_ = 0;    // guarded by lock_: bytes of a picture; 0 when the format keeps none
    std::atomic<bool> formatAccepted_{false};
    // The picture for GetCurrentImage: the last sample kept, stamp included. Held only while
    // picturePending_ (a picture taken is never handed out again).
    ComPtr<IMediaSample> held_;    // guarded by lock_
    bool picturePending_ = false;  // guarded by lock_
    TStampDrawer stamp_;           // streaming thread only (and connection code while no frame flows)
    // The allocator DecideBufferSize last gave the extra buffer and the count it had then, so
    // that deciding again on it (the output reconnected) does not add a second one. Forgotten
    // when the input disconnects. Connection code only (filter lock).
    const IMemAllocator* extraFor_ = nullptr;
    int32_t extraCount_ = 0;

    std::mutex paramsLock_;
    TStampSettings pending_;                  // guarded by paramsLock_: the last SetParams
    std::atomic<bool> paramsChanged_{false};  // set by SetParams, cleared by the streaming thread
    std::atomic<bool> overlayOn_{false};      // TextX <> 0 and TextY <> 0 of the last SetParams
    TStampSettings applied_;                  // streaming thread only (and StartStreaming, while no frame flows)

    TVideoDetector detector_;  // Process/Reset on the streaming thread; Level, Threshold atomic
    // I420 only, streaming thread only: a sample without an allocator that shows the analysed
    // frame's 24-bit bitmap to the detector with the frame's times (during the analysis only).
    CMediaSample rgbSample_{nullptr, nullptr, 0};
    bool notified_ = false;  // streaming thread only: the state last sent as an event
};
