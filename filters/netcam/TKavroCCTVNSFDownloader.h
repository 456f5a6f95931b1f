// TKavroCCTVNSFDownloader: fetches the pictures of one network camera for the filter's worker.
//
// JPEG-snapshot cameras (kind 1) are asked for a picture on every GetPicture over a kept-alive
// connection. Motion-JPEG cameras (kind 2) are read by a stream thread of the downloader that
// keeps one request open, cuts pictures out of the stream (MjpegFrames.h) and decodes each as it
// arrives; GetPicture then only copies the last one. RTSP cameras (kind 3, an "rtsp://" URL) are
// read the same way by the stream thread through an RTSP session (RtspSession.h); they are never
// detected over HTTP. Kind 0 means "not known yet": the next GetPicture runs the detection.
//
// A camera that fails is lost once and back once per episode (HealthCallback, from the thread that
// saw it), and is asked again only as TReconnectBackoff allows: snapshot requests and detections
// are skipped while the delay runs, the stream thread waits it out between connections.
//
// Threads: the filter's worker calls GetPicture; the program's thread calls Configure and
// GetSettings (with the graph stopped); the stream thread runs the motion-JPEG request. lock_
// guards the receive buffer, the picture and the camera settings; configureLock_ serialises
// Configure and is taken before lock_. The status callback must not call back into the downloader.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap24.h"
#include "HttpClient.h"
#include "JpegPicture.h"
#include "MjpegFrames.h"
#include "ReconnectBackoff.h"
#include "RtspSession.h"

class TDetectCancel;

class TKavroCCTVNSFDownloader {
public:
    using StatusCallback = std::function<void(const std::string& text)>;
    // lost: the camera has just been lost (with the fault and the HTTP status, 0 when none), or
    // has just come back (fault None).
    using HealthCallback = std::function<void(bool lost, TCameraFault fault, long httpStatus)>;

    static constexpr const char* kTextNoConnection = "Brak połączenia";
    static constexpr const char* kTextCannotStop = "Nie można zatrzymać wątku pobierania strumienia.";
    static constexpr const char* kTextBufferFull = "Przekroczono rozmiar bufora odbioru.";

    // Limits in milliseconds; the defaults are the camera protocol's own.
    struct Timeouts {
        long readTimeoutMs = 10000;    // HTTP silence, and the age at which a stream picture is stale
        long stopWaitMs = 20000;       // how long Stop waits for the stream thread
        long detectConnectMs = 12000;  // detection: connecting
        long detectReadMs = 12000;     // detection: silence
    };
    static constexpr size_t kDefaultMaxReceiveBytes = 16 * 1024 * 1024;
    // Bytes of one socket read. Reads of 2 KB cost a quarter more processor time per stream
    // picture than 16 KB reads (bench_netcam), for no gain: the frame rule works on any split.
    static constexpr long kReceiveChunkBytes = 16384;

    explicit TKavroCCTVNSFDownloader(StatusCallback status);
    ~TKavroCCTVNSFDownloader();
    TKavroCCTVNSFDownloader(const TKavroCCTVNSFDownloader&) = delete;
    TKavroCCTVNSFDownloader& operator=(const TKavroCCTVNSFDownloader&) = delete;

    // Takes the camera (credentials written into the URL count when user and password are
    // empty), stops a running stream and, unless skipDetection, detects the stream kind and the
    // picture size. Throws the detection errors (DetectCamera.h) and kTextCannotStop.
    void Configure(const std::string& url, const std::string& user, const std::string& password, int32_t& width,
                   int32_t& height, bool skipDetection);
    // The next picture copied into `bitmap`; false (and the reason to the status callback) when
    // none. A stream picture already exchanged by TakePicture is not given again.
    bool GetPicture(TBitmap24& bitmap);
    // The worker's way: the newest picture is exchanged into `bitmap`, whose memory the next
    // decode reuses (so nothing is copied). New: a picture since the last take; Unchanged: a
    // stream camera that sent none since (`bitmap` is left alone); None: no picture, the reason
    // went to the status callback.
    enum class TTake { New, Unchanged, None };
    TTake TakePicture(TBitmap24& bitmap);
    // Ends the stream thread; false when it did not end within stopWaitMs.
    bool Stop();
    // The camera URL (without credentials), user name and password.
    void GetSettings(std::string& url, std::string& user, std::string& password);

    // Any thread: makes the request or detection in progress fail at once (used before the
    // owner goes away).
    void Cancel();

    uint8_t streamKind() const { return kind_.load(); }

    // Any thread: the layout of the pictures decoded from now on (the pin's connection sets it;
    // 24-bit until then). Pictures of odd size stay 24-bit.
    void setPictureLayout(TPictureLayout layout) { layout_ = layout; }
    TPictureLayout pictureLayout() const { return layout_.load(); }

    // Before the first GetPicture.
    void setHealthCallback(HealthCallback callback) { health_ = std::move(callback); }
    bool cameraLost() const { return backoff_.lost(); }

    // --- seams for tests and benchmarks ---------------------------------------------------------
    void setTimeouts(const Timeouts& timeouts);
    void setMaxReceiveBytes(size_t bytes) { maxReceiveBytes_ = bytes; }
    void setBackoff(const TReconnectBackoff::Constants& constants) { backoff_.setConstants(constants); }
    // Pictures the stream thread decoded so far.
    uint64_t decodedPictures() const { return decoded_.load(); }
    // Waits until the stream has decoded more than `seen` pictures, Cancel is called or
    // `timeoutMs` passes; returns decodedPictures().
    uint64_t WaitForPicture(uint64_t seen, long timeoutMs);
    // Called (under lock_, on the stream thread) with each picture the stream decoded.
    void setPictureHook(std::function<void(const TBitmap24&)> hook);
    // Takes over each stream picture as soon as it is decoded, by exchanging buffers (the
    // filter's pin; called under lock_ on the stream thread, after the hook). The picture then
    // counts as taken: TakePicture answers Unchanged until the next one.
    void setPictureSink(std::function<void(TBitmap24&)> sink);
    // Starts reading the configured URL as a motion-JPEG stream, as detection does when it finds
    // one (for peers that serve one client only, which detection's own connection would use up).
    void StartStream();
    // The stream thread's handling of one socket read: append, extract, decode. Throws when the
    // receive buffer would pass its limit.
    void feedStream(const uint8_t* data, size_t size);

    // Limit of one RTSP connection attempt and of the wait for one picture, in milliseconds.
    static constexpr int kRtspOpenTimeoutMs = 10000;

private:
    void streamLoop();
    void rtspLoop();
    // Opens the camera's RTSP stream and reads its first picture (the picture's size); throws
    // EIPCam with the session's Polish text.
    void detectRtsp(int32_t& width, int32_t& height);
    // Stream thread: waits until the backoff allows the next connection or Stop. False: stopped.
    bool waitBeforeReconnect();
    // Under lock_: picture_ holds a new stream picture (its time, the count, the hook).
    void streamPictureTaken();
    // Wakes whoever waits for the next stream picture.
    void announcePicture();
    void startStreamThread();  // configureLock_ held, no thread running
    TTake fetchPicture(TBitmap24& bitmap, bool exchange);
    void report(const std::string& text);
    void cameraFailed(TCameraFault fault, long httpStatus, const std::string& text);
    void cameraAnswered();
    // While the delay runs: a due connection probe that succeeds ends the wait. False: wait on.
    bool probeEndsWait(THttpClient& client, const std::string& url);
    static int64_t tickMs();

    const StatusCallback status_;

    std::mutex configureLock_;  // serialises Configure; taken before lock_
    std::mutex lock_;
    std::string url_, user_, password_;                  // guarded by lock_
    std::vector<uint8_t> buffer_;                        // guarded by lock_: the receive buffer
    TMjpegFrameScanner scanner_;                         // guarded by lock_: position of the extraction in buffer_
    TBitmap24 picture_;                                  // guarded by lock_: the last decoded picture
    bool pictureTaken_ = false;                          // guarded by lock_: picture_ was exchanged out since
    int64_t lastFrameMs_ = 0;                            // guarded by lock_: tick of the last stream picture; 0 = none
    std::function<void(const TBitmap24&)> pictureHook_;  // guarded by lock_
    std::function<void(TBitmap24&)> pictureSink_;        // guarded by lock_
    TJpegDecoder streamDecoder_;                         // guarded by lock_ (stream thread and feedStream)
    TJpegDecoder snapshotDecoder_;                       // worker thread only (under lock_)

    HealthCallback health_;  // set before use
    TReconnectBackoff backoff_;
    std::mutex faultLock_;
    std::string faultText_;  // guarded by faultLock_: the reason shown while the delay runs

    std::atomic<uint8_t> kind_{0};
    std::atomic<TPictureLayout> layout_{TPictureLayout::Rgb24};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> decoded_{0};
    std::mutex arrivalLock_;
    std::condition_variable arrived_;  // a stream picture was decoded, or Cancel (arrivalLock_)
    std::atomic<long> readTimeoutMs_{10000};
    std::atomic<long> stopWaitMs_{20000};
    std::atomic<long> detectConnectMs_{12000};
    std::atomic<long> detectReadMs_{12000};
    std::atomic<size_t> maxReceiveBytes_{kDefaultMaxReceiveBytes};

    THttpClient snapshotClient_;  // worker thread only
    THttpClient streamClient_;    // stream thread only (abort() from Stop)
    TRtspSession rtsp_;           // stream thread only (interrupt() from Stop and Cancel)

    std::thread streamThread_;  // started and joined under configureLock_ or by the destructor
    std::mutex doneLock_;
    std::condition_variable doneChanged_;
    bool streamDone_ = true;  // guarded by doneLock_

    std::mutex cancelLock_;
    std::shared_ptr<TDetectCancel> detecting_;  // guarded by cancelLock_: the detection in progress
    std::atomic<bool> cancelled_{false};
};
