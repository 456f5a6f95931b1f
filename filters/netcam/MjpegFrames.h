// The frame extraction rule of a motion-JPEG stream read into one receive buffer:
//
//   1. the first start-of-image marker FF D8 FF in the buffer (at any offset, its start included:
//      after a picture the buffer begins with the next picture's marker);
//   2. from 3 bytes after it, the next FF D8 FF (the start of the following picture);
//   3. both found: the bytes from the first marker up to the second are one picture. The caller
//      drops the bytes before the second marker and keeps the rest, which begins the next picture.
//
// findMjpegFrame is the rule itself; TMjpegFrameScanner gives the same answers for a buffer
// that only grows between calls, without scanning the old bytes again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct MjpegFrameSpan {
    size_t begin;  // offset of the picture's FF D8 FF
    size_t end;    // offset of the following picture's FF D8 FF
};

std::optional<MjpegFrameSpan> findMjpegFrame(const uint8_t* data, size_t size);

class TMjpegFrameScanner {
public:
    // `data` must hold the bytes of the previous calls unchanged at its start.
    std::optional<MjpegFrameSpan> scan(const uint8_t* data, size_t size);
    // The buffer was emptied or its front was dropped.
    void reset();

private:
    static constexpr size_t kNone = size_t(-1);
    size_t first_ = kNone;  // offset of the first marker once found
    size_t scanned_ = 0;    // no marker starts before this offset (beyond the first)
};
