// TKavroCCTVVFFilter, the video motion detector: an in-place transform that passes every frame
// on unchanged in format while it measures the motion level, reports detection changes as
// EC_DETECTION_CHANGED (2, state), keeps a recent frame for snapshots and, when asked, stamps
// the local date and time and a caption into every frame.
//
// Threads and locks: frames arrive on the upstream streaming thread (Transform, under the
// transform's receive lock); IKavroCCTVVF is called from the program's threads. lock_ guards the
// kept picture and its drawing resources. SetParams never waits for a frame: the threshold goes
// straight into the detector, the stamp settings into pending_ under paramsLock_ (held only to
// copy them), and the streaming thread applies them when it sees paramsChanged_. Lock order:
// filter lock, receive lock, lock_; paramsLock_ is never held together with another lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "KeptPicture.h"
#include "common/KavroCCTVConsts.h"
#include "filters/detectors/Detectors.h"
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
    // Video, VIDEOINFOHEADER, RGB8/565/555/24/32, bottom-up, at least 8 bits, BI_RGB; else E_INVALIDARG.
    HRESULT CheckInputType(const CMediaType* type) override;
    // The base rule, then at least biSizeImage bytes per buffer.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(IMediaSample* sample) override;

private:
    // The local date and time "YYYY-MM-DD HH:NN:SS", two spaces and the caption.
    std::string StampText() const;
    // Frees and re-creates the kept picture with applied_; takes lock_.
    HRESULT CreateDrawingResources();
    // Takes lock_, drops a pending picture and frees the drawing resources.
    void FreeDrawingResources();

    std::mutex lock_;
    // Connection format: written while connecting (filter stopped) under lock_, read by the
    // streaming thread and GetCurrentImage.
    VIDEOINFOHEADER format_{};  // guarded by lock_
    GUID subtype_ = GUID_NULL;  // guarded by lock_
    std::atomic<bool> formatAccepted_{false};
    TKeptPicture picture_;         // guarded by lock_
    bool picturePending_ = false;  // guarded by lock_

    std::mutex paramsLock_;
    TStampSettings pending_;                  // guarded by paramsLock_: the last SetParams
    std::atomic<bool> paramsChanged_{false};  // set by SetParams, cleared by the streaming thread
    std::atomic<bool> overlayOn_{false};      // TextX <> 0 and TextY <> 0 of the last SetParams
    TStampSettings applied_;                  // streaming thread only (and StartStreaming, while no frame flows)

    TVideoDetector detector_;  // Process/Reset on the streaming thread; Level, Threshold atomic
    bool notified_ = false;    // streaming thread only: the state last sent as an event
};
