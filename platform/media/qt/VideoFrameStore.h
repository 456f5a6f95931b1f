// The latest frame of a video renderer, handed from the streaming thread to the GUI thread.
//
// The streaming thread never waits for the GUI: it copies each frame into a buffer of its own
// and publishes it as the latest one. A frame that the GUI has not taken yet when the next one
// arrives is replaced, not queued (a dropped frame). put() tells the caller when a delivery has
// to be posted to the GUI thread, so at most one delivery is on its way at any time.
//
// Buffers are recycled: the frame before the latest is reused by the next put() once nobody
// (the widget painting it) holds it any more.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "VideoFormat.h"

struct VideoFrame {
    VideoFormat format;           // the format the pixels were received in
    std::vector<uint8_t> pixels;  // format.imageSize() bytes: RGB rows in the format's order, or
                                  // the three planes of I420 (w*h*3/2 bytes)
};

class VideoFrameStore {
public:
    // Connection set (filter stopped): frames from now on have this format. Forgets the latest
    // frame and makes the whole picture the source rectangle.
    void setFormat(const VideoFormat& format);
    // Connection broken.
    void clearFormat();
    // False while not connected.
    bool format(VideoFormat* format) const;

    // Streaming thread: copies one frame of `size` bytes (at least the format's image size; only
    // that much is kept). True when the caller must post a delivery to the GUI thread; false
    // when an untaken frame was replaced (counted as dropped) or the store is not connected.
    bool put(const uint8_t* data, size_t size);
    // GUI thread: takes the latest frame for painting (null when none since connecting); the
    // next put() posts again.
    std::shared_ptr<const VideoFrame> take();
    // Any thread: the latest frame, without taking it (the current-image grab).
    std::shared_ptr<const VideoFrame> latest() const;

    // Source rectangle in picture pixels (left, top, width, height). E_INVALIDARG unless it lies
    // inside the picture with a positive size; VFW_E_NOT_CONNECTED without a format.
    HRESULT setSourceRect(long left, long top, long width, long height);
    HRESULT sourceRect(long* left, long* top, long* width, long* height) const;
    HRESULT resetSourceRect();

    // Frames received since connecting / replaced before the GUI took them.
    long receivedCount() const;
    long droppedCount() const;

private:
    struct Rect {
        long left = 0, top = 0, width = 0, height = 0;
    };

    mutable std::mutex lock_;
    bool connected_ = false;              // guarded by lock_
    VideoFormat format_;                  // guarded by lock_
    Rect source_;                         // guarded by lock_
    std::shared_ptr<VideoFrame> latest_;  // guarded by lock_
    std::shared_ptr<VideoFrame> spare_;   // guarded by lock_; the previous latest, for reuse
    bool waiting_ = false;                // guarded by lock_: latest_ not taken by the GUI yet
    long received_ = 0;                   // guarded by lock_
    long dropped_ = 0;                    // guarded by lock_
};
