// Scratch buffers shared by all video detectors of the module. An I420 frame due for analysis is
// turned into a 24-bit bitmap that is needed only while the detector analyses it, so a detector
// takes a buffer for that and gives it back: the module keeps about as many as analyses run at
// once (a few), not a 24-bit picture for every camera. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class TScratchPool {
public:
    // Buffers kept for reuse; more given back at once are freed.
    static constexpr size_t kKept = 2;

    // A buffer of `size` bytes, every byte 0 (a reused one is cleared).
    std::vector<uint8_t> take(size_t size);
    void give(std::vector<uint8_t> buffer);
    // Buffers waiting for reuse.
    size_t kept();

    // The module's pool.
    static TScratchPool& shared();

private:
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> free_;  // guarded by lock_
};
