#include "Detectors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "MotionLevel.h"

// --- TDetector -------------------------------------------------------------------------------------

void TDetector::Reset(int32_t bitsPerUnit) {
    ResetData();
    Level = 0;
    Detected = false;
    LastAboveTime = 0;
    LastSampleTime = kResetSampleTime;
    BytesPerUnit = bitsPerUnit / 8;
}

bool TDetector::Process(IMediaSample* sample) {
    if (!sample) return Detected;
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) != S_OK) return Detected;
    if (start - LastSampleTime <= kSampleInterval) return Detected;
    LastSampleTime = start;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return Detected;
    // The whole buffer is analysed, not only its valid bytes: the allocator's buffers keep one
    // size for a connection, so consecutive frames always compare.
    const int32_t level = Compute(data, int32_t(sample->GetSize()));
    Level = level;
    bool state;
    if (level > Threshold.load()) {
        LastAboveTime = start;
        state = true;
    } else if (LastAboveTime > 0) {
        // Signed on purpose: a start time before LastAboveTime (the stream went back) still holds.
        state = start - LastAboveTime <= kHoldTime;
    } else {
        state = false;
    }
    Detected = state;
    return state;
}

// --- TVideoDetector ----------------------------------------------------------------------------------

int32_t TVideoDetector::Compute(const BYTE* data, int32_t size) {
    if (!data || size <= 0) return 0;
    int32_t level = 0;
    if (PreviousSize > 0 && size == PreviousSize) {
        level = motion::motionLevelSimdAndKeep(Previous.data(), data, size, BytesPerUnit);
    } else {
        if (Previous.size() < size_t(size)) Previous.resize(size_t(size));
        std::memcpy(Previous.data(), data, size_t(size));
    }
    PreviousSize = size;
    return level;
}

void TVideoDetector::ResetData() {
    std::vector<BYTE>().swap(Previous);
    PreviousSize = 0;
}

// --- TAudioDetector ----------------------------------------------------------------------------------

int32_t TAudioDetector::Compute(const BYTE* data, int32_t size) {
    if (!data || size <= 0) return 0;
    int32_t level = 0;
    if (BytesPerUnit == 2) {
        // The first 16-bit sample of every 4 bytes: the first channel of stereo frames.
        for (int32_t k = 0; k < size / 4; ++k) {
            const auto sample = int16_t(uint16_t(data[4 * k]) | uint16_t(data[4 * k + 1]) << 8);
            level = std::max(level, std::abs(sample / 256));  // divides toward zero
        }
    } else if (BytesPerUnit == 1) {
        for (int32_t k = 0; k < size / 2; ++k) level = std::max(level, std::abs(int(data[2 * k]) - 127));
    }
    return level;
}
