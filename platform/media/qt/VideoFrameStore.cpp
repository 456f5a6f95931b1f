#include "VideoFrameStore.h"

#include <atomic>
#include <cstring>

#include "platform/sys/TsanAnnotations.h"

namespace {

// A reference for a reader. put() recycles a frame once its count is back to one, ordered by the
// reader's releasing decrement and the acquire fence there. ThreadSanitizer models neither the
// fence nor that pairing, so in its build the reader's reference publishes the frame when it goes
// (one extra control block per reference) and put() takes that before it writes.
std::shared_ptr<const VideoFrame> forReader(const std::shared_ptr<VideoFrame>& frame) {
#ifdef KAVRO_TSAN
    if (!frame) return nullptr;
    return std::shared_ptr<const VideoFrame>(frame.get(),
                                             [keep = frame](const VideoFrame* f) { kavroHappensBefore(f); });
#else
    return frame;
#endif
}

}  // namespace

void VideoFrameStore::setFormat(const VideoFormat& format) {
    std::lock_guard lk(lock_);
    connected_ = true;
    format_ = format;
    source_ = {0, 0, format.width(), format.height()};
    latest_.reset();
    spare_.reset();
    waiting_ = false;
    received_ = dropped_ = 0;
}

void VideoFrameStore::clearFormat() {
    std::lock_guard lk(lock_);
    connected_ = false;
    format_ = {};
    source_ = {};
    latest_.reset();
    spare_.reset();
    waiting_ = false;
}

bool VideoFrameStore::format(VideoFormat* format) const {
    std::lock_guard lk(lock_);
    if (connected_ && format) *format = format_;
    return connected_;
}

bool VideoFrameStore::put(const uint8_t* data, size_t size) {
    std::shared_ptr<VideoFrame> buffer;
    VideoFormat fmt;
    {
        std::lock_guard lk(lock_);
        if (!connected_ || size < format_.imageSize()) return false;
        fmt = format_;
        // No new owner of spare_ can appear (it is never handed out), so a count of one means
        // the GUI has let go of it; the fence orders its last reads before our writes.
        if (spare_ && spare_.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            buffer = std::move(spare_);
            kavroHappensAfter(buffer.get());
        }
    }
    // The copy runs outside the lock, so the GUI never waits for it.
    if (!buffer) buffer = std::make_shared<VideoFrame>();
    buffer->format = fmt;
    buffer->pixels.resize(fmt.imageSize());
    std::memcpy(buffer->pixels.data(), data, fmt.imageSize());

    std::lock_guard lk(lock_);
    if (!connected_) return false;
    spare_ = std::move(latest_);
    latest_ = std::move(buffer);
    ++received_;
    if (waiting_) {
        ++dropped_;
        return false;
    }
    waiting_ = true;
    return true;
}

std::shared_ptr<const VideoFrame> VideoFrameStore::take() {
    std::lock_guard lk(lock_);
    waiting_ = false;
    return forReader(latest_);
}

std::shared_ptr<const VideoFrame> VideoFrameStore::latest() const {
    std::lock_guard lk(lock_);
    return forReader(latest_);
}

HRESULT VideoFrameStore::setSourceRect(long left, long top, long width, long height) {
    std::lock_guard lk(lock_);
    if (!connected_) return VFW_E_NOT_CONNECTED;
    if (left < 0 || top < 0 || width <= 0 || height <= 0) return E_INVALIDARG;
    if (left + width > format_.width() || top + height > format_.height()) return E_INVALIDARG;
    source_ = {left, top, width, height};
    return S_OK;
}

HRESULT VideoFrameStore::sourceRect(long* left, long* top, long* width, long* height) const {
    if (!left || !top || !width || !height) return E_POINTER;
    std::lock_guard lk(lock_);
    if (!connected_) return VFW_E_NOT_CONNECTED;
    *left = source_.left;
    *top = source_.top;
    *width = source_.width;
    *height = source_.height;
    return S_OK;
}

HRESULT VideoFrameStore::resetSourceRect() {
    std::lock_guard lk(lock_);
    if (!connected_) return VFW_E_NOT_CONNECTED;
    source_ = {0, 0, format_.width(), format_.height()};
    return S_OK;
}

long VideoFrameStore::receivedCount() const {
    std::lock_guard lk(lock_);
    return received_;
}

long VideoFrameStore::droppedCount() const {
    std::lock_guard lk(lock_);
    return dropped_;
}
