// TKavroCCTVNSF_WorkerThread: fetches the camera's pictures for one pin at the pin's frame
// interval and publishes them; when fetching fails it writes the reason across the last picture.
// A stream camera's pictures reach the pin from the downloader's stream thread as each is decoded
// (the picture sink); the worker then only checks once a second that the stream still lives.
//
// The thread starts with the pin's first activation and then waits on its own wake-up event
// (set while the pin is active), so one camera's pin going idle never pauses another camera.
//
// Threads: the worker thread fetches; the program's thread makes placeholders (SetSettings);
// workLock_ orders their pictures. The last picture lives in the pin only: a failed fetch copies
// it back to write the reason across it. The downloader and the commander report
// status texts to statusLock_ from any of their threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Bitmap24.h"
#include "TKavroCCTVNSFCommander.h"
#include "TKavroCCTVNSFDownloader.h"
#include "platform/media/AMEvent.h"

class TKavroCCTVNSF_Pin;

class TKavroCCTVNSF_WorkerThread {
public:
    static constexpr const char* kTextConnecting = "Trwa łączenie...";
    // A stream camera is checked for silence this often.
    static constexpr int64_t kSilentStreamFetchMs = 1000;

    explicit TKavroCCTVNSF_WorkerThread(TKavroCCTVNSF_Pin* pin);
    // Wakes the thread, ends it and waits for it (a request in progress is cut short).
    ~TKavroCCTVNSF_WorkerThread();
    TKavroCCTVNSF_WorkerThread(const TKavroCCTVNSF_WorkerThread&) = delete;
    TKavroCCTVNSF_WorkerThread& operator=(const TKavroCCTVNSF_WorkerThread&) = delete;

    // Pin became active: start the thread the first time, then let it fetch.
    void Resume();
    // Pin became inactive: the thread stops fetching after its current step.
    void Pause();

    // The blue "connecting" picture of this size as the working bitmap, published to the pin.
    bool MakePlaceholder(int32_t width, int32_t height);

    TKavroCCTVNSFDownloader& downloader() { return downloader_; }
    TKavroCCTVNSFCommander& commander() { return commander_; }
    std::string statusText();
    // Fetches that ended in the worker loop so far (tests wait on it).
    uint64_t fetchCount() const { return fetches_.load(); }

private:
    void run();
    void fetch();
    void setStatus(const std::string& text);

    TKavroCCTVNSF_Pin* const pin_;  // owns this worker

    CAMEvent wake_{true, false};  // manual reset: set while the pin is active
    CAMEvent terminateEvent_{true, false};
    std::atomic<bool> terminated_{false};
    std::atomic<uint64_t> fetches_{0};
    int64_t lastFetchMs_ = 0;  // worker thread only

    std::mutex workLock_;  // serialises publishing between the worker and SetSettings' placeholders
    TBitmap24 fetched_;    // worker thread only: exchanged with the downloader and the pin

    std::mutex statusLock_;
    std::string status_;  // guarded by statusLock_

    TKavroCCTVNSFDownloader downloader_;
    TKavroCCTVNSFCommander commander_;

    std::mutex threadLock_;
    std::thread thread_;  // guarded by threadLock_ (started once)
};
