// libFuzzer target: the motion-JPEG frame extraction (the rule and the incremental scanner must
// agree for any split of the stream) and the JPEG header read and decoding of what it cuts out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filters/netcam/JpegPicture.h"
#include "filters/netcam/MjpegFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the size of the pieces the stream arrives in.
    const size_t piece = size_t(data[0]) % 64 + 1;
    ++data;
    --size;

    TMjpegFrameScanner scanner;
    std::vector<uint8_t> buffer;
    TJpegDecoder decoder;
    for (size_t at = 0; at < size; at += piece) {
        buffer.insert(buffer.end(), data + at, data + std::min(size, at + piece));
        // One piece may complete several pictures.
        for (;;) {
            const auto fromScanner = scanner.scan(buffer.data(), buffer.size());
            const auto fromRule = findMjpegFrame(buffer.data(), buffer.size());
            if (fromScanner.has_value() != fromRule.has_value()) __builtin_trap();
            if (!fromRule) break;
            if (fromScanner->begin != fromRule->begin || fromScanner->end != fromRule->end) __builtin_trap();
            if (fromRule->end < fromRule->begin + 3 || fromRule->end + 3 > buffer.size()) __builtin_trap();
            try {
                int32_t w = 0, h = 0;
                decoder.readSize(buffer.data() + fromRule->begin, fromRule->end - fromRule->begin, &w, &h);
                // Decoding is bounded to small pictures here so that one input stays fast.
                if (uint64_t(w) * uint64_t(h) <= 1024 * 1024) {
                    TBitmap24 picture;
                    decoder.decode(buffer.data() + fromRule->begin, fromRule->end - fromRule->begin, picture);
                    if (picture.pixels.size() != picture.stride() * size_t(picture.height)) __builtin_trap();
                    // The I420 way too: straight into planes (4:2:0) or through 24-bit pixels.
                    TBitmap24 planes;
                    decoder.decode(buffer.data() + fromRule->begin, fromRule->end - fromRule->begin, planes,
                                   TPictureLayout::I420);
                    if (planes.pixels.size() != planes.imageSize() || planes.width != picture.width ||
                        planes.height != picture.height)
                        __builtin_trap();
                }
            } catch (const EJpegError&) {
            }
            // What is kept begins with the following picture's marker.
            buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(fromRule->end));
            if (buffer[0] != 0xFF || buffer[1] != 0xD8 || buffer[2] != 0xFF) __builtin_trap();
            scanner.reset();
        }
    }
    // The whole input as one picture: the header read must fail cleanly or give a sane size.
    try {
        int32_t w = 0, h = 0;
        decoder.readSize(data, size, &w, &h);
        if (w <= 0 || h <= 0 || w > kJpegMaxSide || h > kJpegMaxSide) __builtin_trap();
    } catch (const EJpegError&) {
    }
    return 0;
}
