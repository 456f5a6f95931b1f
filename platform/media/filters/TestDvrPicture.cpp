/*
 * Draws and checks test frames whose grey level and row tags identify their input and sequence
 * number. Writer and reader share the row size, the grey formula and the same size limits, so a
 * change to one side must be made to the other.
 */
#include "TestDvrPicture.h"

#include <cstring>

namespace {

constexpr size_t kTagBytes = 8;

// RGB24 rows are rounded up to 4 bytes: width 10 gives 30, padded to 32; YUYV gives 20.
size_t rowBytes(int width, bool yuyv) { return yuyv ? size_t(width) * 2 : (size_t(width) * 3 + 3) & ~size_t(3); }

// The input is stored with its complement, so input 2 gives 0x02 and 0xFD, and the reader can
// reject bytes that do not match.
void makeTag(uint8_t* tag, int input, uint32_t sequence) {
    std::memcpy(tag, &sequence, 4);
    tag[4] = uint8_t(input);
    tag[5] = uint8_t(~input);
    tag[6] = 0x5A;
    tag[7] = 0xA5;
}

}  // namespace

uint8_t testDvrInputLuma(int input) { return uint8_t(40 + 60 * input); }

int testDvrInputOfLuma(double luma) {
    if (luma < 70) return 0;
    if (luma < 130) return 1;
    if (luma < 190) return 2;
    return 3;
}

void drawTestDvrFrame(uint8_t* data, size_t size, int width, int height, bool yuyv, int input, uint32_t sequence) {
    const size_t stride = rowBytes(width, yuyv);
    if (width <= 8 || height <= 0 || stride * size_t(height) > size) return;
    const uint8_t luma = testDvrInputLuma(input);
    uint8_t tag[kTagBytes];
    makeTag(tag, input, sequence);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = data + size_t(y) * stride;
        if (yuyv) {
            for (int x = 0; x < width; ++x) {
                row[2 * x] = luma;
                row[2 * x + 1] = 128;
            }
        } else {
            std::memset(row, luma, size_t(width) * 3);
        }
        // Written after the grey, which would otherwise overwrite it.
        std::memcpy(row, tag, kTagBytes);
    }
}

bool readTestDvrFrame(const uint8_t* data, size_t size, int width, int height, bool yuyv, int* input,
                      uint32_t* sequence) {
    const size_t stride = rowBytes(width, yuyv);
    // At the smallest width, 9, the middle YUYV pixel starts at byte 8, just past the tag, so the
    // grey test never reads tag bytes.
    if (width <= 8 || height <= 0 || stride * size_t(height) > size) return false;
    const uint8_t* first = data;
    if (first[6] != 0x5A || first[7] != 0xA5 || uint8_t(~first[4]) != first[5] || first[4] >= kTestDvrInputs)
        return false;
    const int in = first[4];
    const uint8_t luma = testDvrInputLuma(in);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + size_t(y) * stride;
        if (std::memcmp(row, first, kTagBytes) != 0) return false;
        // The grey in the middle and at the end of the row.
        const size_t middle = yuyv ? size_t(width / 2) * 2 : size_t(width / 2) * 3;
        const size_t last = yuyv ? size_t(width - 1) * 2 : size_t(width - 1) * 3;
        if (row[middle] != luma || row[last] != luma) return false;
    }
    if (input) *input = in;
    if (sequence) std::memcpy(sequence, first, 4);
    return true;
}
