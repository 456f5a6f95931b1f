#include "ScratchPool.h"

std::vector<uint8_t> TScratchPool::take(size_t size) {
    std::vector<uint8_t> buffer;
    {
        std::lock_guard guard(lock_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    // Cleared outside the lock; bytes the caller does not write (row padding) must read 0.
    buffer.assign(size, 0);
    return buffer;
}

void TScratchPool::give(std::vector<uint8_t> buffer) {
    std::lock_guard guard(lock_);
    if (free_.size() < kKept) free_.push_back(std::move(buffer));
}

size_t TScratchPool::kept() {
    std::lock_guard guard(lock_);
    return free_.size();
}

TScratchPool& TScratchPool::shared() {
    static TScratchPool pool;
    return pool;
}
