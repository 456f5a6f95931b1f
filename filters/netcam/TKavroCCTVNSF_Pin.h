// TKavroCCTVNSF_Pin: the capture pin of the network camera filter ("Capture"). It keeps the
// current picture with the BMP headers of its size, offers its formats (I420 first when the size
// is even, then 24-bit RGB), and delivers it at the frame interval with generated time stamps,
// whatever the camera's own rate. The worker hands its pictures over by exchanging buffers, so a
// picture is copied once on its way: into the delivered sample.
//
// The connection's type decides the layout the camera's pictures are made in (the downloader
// decodes into it). A picture still in the other layout (published around a reconnection) is
// converted on delivery, or delivered black when its size is not the connection's.
//
// Threads: the program's threads (settings, stream configuration, negotiation under the filter
// lock), the worker and the downloader's stream thread (Exchange) and the pin's streaming thread
// (FillBuffer). frameLock_ guards the
// frame buffer; the streaming thread waits for its delivery time on pictureChanged_ (releasing
// the lock), then copies the latest picture, so every picture published at the frame rate is
// delivered once. Deliveries follow a fixed schedule of slots (one per frame interval since the
// pin became active); a new picture may take its slot up to a quarter interval early. The type
// last set is the base's connection type (mt_, under the filter lock).
// Lock order: filter lock, the worker's workLock_, frameLock_; the downloader's lock_, frameLock_.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Bitmap24.h"
#include "common/KavroCCTVConsts.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/Source.h"

class TKavroCCTVNSF;
class TKavroCCTVNSF_WorkerThread;

class TKavroCCTVNSF_Pin : public CSourceStream, public IAMStreamConfig, public IKavroCCTVNSF {
public:
    static constexpr REFERENCE_TIME kDefaultFrameInterval = 2000000;  // 5 frames a second
    static constexpr int kLateFramesEvent = 50;
    // Longest sleep of the streaming thread between two looks at the clock (a stop and a new
    // picture wake it at once); bounds the error of a graph clock that runs apart from the
    // system's.
    static constexpr int64_t kMaxPacingSleepMs = 1000;
    // I420 comes before 24-bit RGB among the offered types (false: after it).
    static constexpr bool kOfferI420First = true;

    TKavroCCTVNSF_Pin(HRESULT* result, TKavroCCTVNSF* filter);
    ~TKavroCCTVNSF_Pin() override;

    KAVRO_DECLARE_PIN_IUNKNOWN
    HRESULT nonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IKavroCCTVNSF (the filter forwards to these)
    HRESULT SetSettings(const TShortString* url, const TShortString* user, const TShortString* password,
                        int32_t maxBitrate, TShortString* errorText) override;
    HRESULT GetSettings(TShortString* url, TShortString* user, TShortString* password, int32_t* maxBitrate) override;
    HRESULT PtzMove(int32_t pan, int32_t tilt, int32_t zoom) override;

    // IAMStreamConfig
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
    void OnStopRequested() override;                        // wakes the wait for the next slot
    HRESULT Notify(IBaseFilter* self, Quality q) override;  // E_FAIL

    // Worker thread (and SetSettings): the bitmap becomes the current picture. Exchange takes the
    // bitmap's memory and gives back the previous picture's (for the next decode, content left
    // undefined), so nothing is copied; Publish copies.
    void Exchange(TBitmap24& bitmap);
    void Publish(const TBitmap24& bitmap);
    // A copy of the current picture; false before the first one.
    bool CopyPicture(TBitmap24& bitmap);
    REFERENCE_TIME FrameInterval() const { return frameInterval_.load(); }
    // The layout of the connection's type (24-bit until a connection says otherwise).
    TPictureLayout PictureLayout() const { return layout_.load(); }

    // --- seams for tests ---------------------------------------------------------------------------
    // The clock that paces delivery (a system clock unless a test sets another); pin stopped.
    void SetPacingClock(IReferenceClock* clock);
    TKavroCCTVNSF_WorkerThread& worker() { return *worker_; }
    // The current picture's header; false before the first picture.
    bool CurrentHeader(BITMAPINFOHEADER* header);

private:
    // The offered 24-bit type from the current header; E_FAIL before the first picture. frameLock_ held.
    HRESULT offeredType(CMediaType* type);
    // The I420 type of the current picture's size; E_FAIL before the first picture or when the
    // size is odd. frameLock_ held.
    HRESULT offeredI420Type(CMediaType* type);
    // Fills a sample of the connection's layout from a picture in the other one. frameLock_ held.
    void deliverOtherLayout(BYTE* data, size_t count);
    REFERENCE_TIME clockNow();

    TKavroCCTVNSF* const nsf_;
    std::atomic<REFERENCE_TIME> frameInterval_{kDefaultFrameInterval};
    std::atomic<TPictureLayout> layout_{TPictureLayout::Rgb24};  // set with the connection's type

    std::mutex frameLock_;
    std::vector<uint8_t> frame_;              // guarded by frameLock_: BMP file and info headers of the picture
    TBitmap24 picture_;                       // guarded by frameLock_: the pixels (the BMP image's pixel array)
    size_t headerLength_ = 0;                 // guarded by frameLock_: pixel offset - 14
    size_t pixelOffset_ = 0;                  // guarded by frameLock_: 0 = no pixels yet
    uint64_t published_ = 0;                  // guarded by frameLock_: pictures published so far
    uint64_t delivered_ = 0;                  // guarded by frameLock_: published_ at the last delivery
    std::condition_variable pictureChanged_;  // with frameLock_: a picture was published, or a stop requested

    int64_t frameCount_ = 0;           // streaming thread only (reset in Active before it starts)
    int lateCount_ = 0;                // streaming thread only (reset in Active)
    REFERENCE_TIME lastDelivery_ = 0;  // streaming thread only (set in Active)
    REFERENCE_TIME nextDue_ = 0;       // streaming thread only (set in Active): the next slot

    std::mutex clockLock_;
    ComPtr<IReferenceClock> clock_;  // guarded by clockLock_

    std::unique_ptr<TKavroCCTVNSF_WorkerThread> worker_;  // destroyed first
};
