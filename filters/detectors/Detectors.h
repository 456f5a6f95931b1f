// Detectors: the detection logic shared by the video motion detector and the audio level
// detector filters.
//
// TDetector decides, from the level of a sample, whether something is detected: it analyses a
// sample only when its start time is more than a quarter of a second after the one analysed
// before, counts a level above Threshold as detected, and holds the detection for 5 seconds of
// media time after the last sample above it. The per-medium subclass computes the level.
//
// Threads: a detector belongs to its filter. Process, Compute and Reset run on the filter's
// streaming thread (Reset also on the thread that starts streaming, while no sample flows).
// Level and Threshold are single 32-bit values that the program's threads read and write at
// any time without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/media/FilterInterfaces.h"

class TDetector {
public:
    // Media times in 100-ns units.
    static constexpr int64_t kResetSampleTime = 20000000;  // 2 s: nothing before 2.25 s is analysed
    static constexpr int64_t kSampleInterval = 2500000;    // 0.25 s between analysed samples
    static constexpr int64_t kHoldTime = 50000000;         // 5 s of detection after the last level above

    TDetector() = default;
    virtual ~TDetector() = default;
    TDetector(const TDetector&) = delete;
    TDetector& operator=(const TDetector&) = delete;

    // Forgets everything analysed so far; BitsPerUnit is the format's bit count (per pixel or
    // per sample). Threshold is kept.
    void Reset(int32_t bitsPerUnit);
    // Analyses `sample` when it is due and returns the detection state: unchanged when the
    // sample has no start and stop time, is not due yet, or its data cannot be reached.
    bool Process(IMediaSample* sample);
    // The level of `size` bytes at `data`.
    virtual int32_t Compute(const BYTE* data, int32_t size) = 0;

    std::atomic<int32_t> Level{0};              // level of the last analysed sample; atomic
    std::atomic<int32_t> Threshold{0};          // a level must exceed it; -1 = detection off; atomic
    bool Detected = false;                      // streaming thread only
    int64_t LastSampleTime = kResetSampleTime;  // start time of the last analysed sample; streaming thread only
    int64_t LastAboveTime =
        0;  // start time of the last analysed sample above Threshold, 0 = none; streaming thread only
    int32_t BytesPerUnit = 0;  // streaming thread only

protected:
    // Hook, optional: the detector forgets its kept data (called by Reset).
    virtual void ResetData() {}
};

// Motion level of video frames (0..255) against the frame analysed before.
class TVideoDetector : public TDetector {
public:
    // Level of the frame against Previous when both have the same size, else 0; in every case
    // the frame becomes Previous.
    int32_t Compute(const BYTE* data, int32_t size) override;

    // The frame analysed last. The buffer grows as frames need it and is given back only by
    // Reset, so a steady stream allocates it once. Streaming thread only.
    std::vector<BYTE> Previous;
    // Bytes of the frame held in Previous (0 = none). Streaming thread only.
    int32_t PreviousSize = 0;

protected:
    void ResetData() override;
};

// Peak sound level (0..128) of PCM buffers: signed 16-bit little-endian or unsigned 8-bit,
// reading every second sample.
class TAudioDetector : public TDetector {
public:
    int32_t Compute(const BYTE* data, int32_t size) override;
};
