#include "TKavroCCTVNSF_WorkerThread.h"

#include <algorithm>
#include <chrono>

#include "CameraPaths.h"
#include "PictureLayout.h"
#include "PictureText.h"
#include "TKavroCCTVNSF_Pin.h"

namespace {

int64_t tickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TKavroCCTVNSF_WorkerThread::TKavroCCTVNSF_WorkerThread(TKavroCCTVNSF_Pin* pin)
    : pin_(pin),
      downloader_([this](const std::string& text) { setStatus(text); }),
      commander_([this](const std::string& text) { setStatus(text); }) {}

TKavroCCTVNSF_WorkerThread::~TKavroCCTVNSF_WorkerThread() {
    terminated_ = true;
    wake_.Set();
    terminateEvent_.Set();
    downloader_.Cancel();
    std::lock_guard guard(threadLock_);
    if (thread_.joinable()) thread_.join();
}

void TKavroCCTVNSF_WorkerThread::Resume() {
    {
        std::lock_guard guard(threadLock_);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.Set();
}

void TKavroCCTVNSF_WorkerThread::Pause() { wake_.Reset(); }

void TKavroCCTVNSF_WorkerThread::setStatus(const std::string& text) {
    std::lock_guard guard(statusLock_);
    status_ = text;
}

std::string TKavroCCTVNSF_WorkerThread::statusText() {
    std::lock_guard guard(statusLock_);
    return status_;
}

bool TKavroCCTVNSF_WorkerThread::MakePlaceholder(int32_t width, int32_t height) {
    std::lock_guard guard(workLock_);
    TBitmap24 placeholder, scratch;
    if (!paintPlaceholder(placeholder, width, height, kTextConnecting)) return false;
    convertPicture(placeholder, pin_->PictureLayout(), scratch);
    pin_->Exchange(placeholder);
    return true;
}

void TKavroCCTVNSF_WorkerThread::run() {
    for (;;) {
        wake_.Wait(-1);
        if (terminated_) return;
        const int64_t intervalMs = pin_->FrameInterval() / 10000;
        const int64_t before = tickMs();
        if (lastFetchMs_ != 0 && isStreamKind(downloader_.streamKind())) {
            // A stream camera: the stream thread hands each picture to the pin itself; the worker
            // looks once a second whether the stream went silent (the band then says why).
            const int64_t since = before - lastFetchMs_;
            if (since < kSilentStreamFetchMs) {
                terminateEvent_.Wait(long(kSilentStreamFetchMs - since));
                continue;
            }
        } else if (lastFetchMs_ != 0 && before - lastFetchMs_ < intervalMs) {
            terminateEvent_.Wait(33);
            continue;
        }
        try {
            fetch();
            lastFetchMs_ = before;
        } catch (...) {
            // The next round tries again; the time of the last fetch stays as it was.
        }
        ++fetches_;
    }
}

void TKavroCCTVNSF_WorkerThread::fetch() {
    const TKavroCCTVNSFDownloader::TTake took = downloader_.TakePicture(fetched_);
    if (took == TKavroCCTVNSFDownloader::TTake::Unchanged) return;  // the pin shows the newest one already
    std::lock_guard guard(workLock_);
    if (took == TKavroCCTVNSFDownloader::TTake::New) {
        // fetched_ gets the previous picture's memory back for the next take.
        pin_->Exchange(fetched_);
        return;
    }
    // The reason across the picture shown (the last one or the placeholder), written on 24-bit
    // pixels and brought back to the connection's layout.
    TBitmap24 band, scratch;
    if (pin_->CopyPicture(band)) {
        convertPicture(band, TPictureLayout::Rgb24, scratch);
        paintStatusBand(band, statusText());
        convertPicture(band, pin_->PictureLayout(), scratch);
        pin_->Exchange(band);
    }
}
