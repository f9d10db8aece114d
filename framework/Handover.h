#pragma once

// An object handed to another thread through Qt's event queue is ordered by
// Qt's own locks, which ThreadSanitizer cannot see because Qt is not built
// with it. The sender calls handOver just before posting, the receiver
// takeOver first thing on delivery; outside such builds both are empty.

#if defined(__SANITIZE_THREAD__)
#define MEDIA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MEDIA_TSAN 1
#endif
#endif

#ifdef MEDIA_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace Media {

inline void handOver(const void *object)
{
#ifdef MEDIA_TSAN
    __tsan_release(const_cast<void *>(object));
#else
    (void)object;
#endif
}

inline void takeOver(const void *object)
{
#ifdef MEDIA_TSAN
    __tsan_acquire(const_cast<void *>(object));
#else
    (void)object;
#endif
}

} // namespace Media
