/*
 * Finds one picture as the span between two FF D8 FF markers, either from scratch or
 * incrementally. The scanner remembers the first marker and how far it has searched, so each call
 * continues where the last one stopped.
 */
#include "MjpegFrames.h"

#include <cstring>

namespace {

// Offset of FF D8 FF at or after `from`, or `size`.
size_t findMarker(const uint8_t* data, size_t size, size_t from) {
    // The loop condition keeps the search length at 1 or more, and the two bytes after a hit stay
    // inside the buffer.
    while (from + 3 <= size) {
        const void* hit = std::memchr(data + from, 0xFF, size - 2 - from);
        if (!hit) return size;
        const size_t at = size_t(static_cast<const uint8_t*>(hit) - data);
        if (data[at + 1] == 0xD8 && data[at + 2] == 0xFF) return at;
        from = at + 1;
    }
    return size;
}

}  // namespace

std::optional<MjpegFrameSpan> findMjpegFrame(const uint8_t* data, size_t size) {
    const size_t first = findMarker(data, size, 0);
    if (first >= size) return std::nullopt;
    const size_t second = findMarker(data, size, first + 3);
    if (second >= size) return std::nullopt;
    return MjpegFrameSpan{first, second};
}

std::optional<MjpegFrameSpan> TMjpegFrameScanner::scan(const uint8_t* data, size_t size) {
    if (first_ == kNone) {
        const size_t first = findMarker(data, size, scanned_);
        if (first >= size) {
            // A marker may still begin in the last two bytes.
            if (size >= 3 && size - 2 > scanned_) scanned_ = size - 2;
            return std::nullopt;
        }
        first_ = first;
        // Skips the marker just found, so it is not taken for the second one as well.
        scanned_ = first + 3;
    }
    const size_t second = findMarker(data, size, scanned_);
    if (second >= size) {
        if (size >= 3 && size - 2 > scanned_) scanned_ = size - 2;
        return std::nullopt;
    }
    // Neither offset moves here, so the caller has to reset after dropping bytes.
    return MjpegFrameSpan{first_, second};
}

void TMjpegFrameScanner::reset() {
    first_ = kNone;
    scanned_ = 0;
}
