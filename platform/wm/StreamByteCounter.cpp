/*
 * Keeps one atomic running total; relaxed order loses no addition but orders no other memory.
 */
#include "StreamByteCounter.h"

#include <atomic>

namespace streambytes {
namespace {
std::atomic<uint64_t> g_total{0};
}

void add(uint64_t bytes) { g_total.fetch_add(bytes, std::memory_order_relaxed); }

uint64_t total() { return g_total.load(std::memory_order_relaxed); }

}  // namespace streambytes
