// Happens-before annotations for ThreadSanitizer builds; empty inline functions otherwise.
//
// They tell TSan about an ordering it cannot see: one made by a library that is not built with the
// sanitizer (Qt's event queue, see qt/QueuedHandOver.h) or by a fence (VideoFrameStore). Each use
// says which real ordering it stands for; an annotation never stands in for a missing lock.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define KAVRO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KAVRO_TSAN 1
#endif
#endif

#ifdef KAVRO_TSAN

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

// Everything this thread did before is visible to a thread that later calls kavroHappensAfter(addr).
inline void kavroHappensBefore(const void* addr) { __tsan_release(const_cast<void*>(addr)); }
// Ordered after every kavroHappensBefore(addr) that has already run.
inline void kavroHappensAfter(const void* addr) { __tsan_acquire(const_cast<void*>(addr)); }

#else

inline void kavroHappensBefore(const void*) {}
inline void kavroHappensAfter(const void*) {}

#endif
