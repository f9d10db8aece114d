#pragma once

// An object handed to another thread through Qt's event queue is ordered by
// Qt's own locks, which ThreadSanitizer cannot see because Qt is not built
// with it. The sender posts with postHandedOver (or calls handOver just before
// handing the object on), the receiver calls takeOver first thing on
// delivery; outside such builds both are empty.

#include <QCoreApplication>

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

// Any thread: posts `event` to `receiver`, which takes it over on delivery.
inline void postHandedOver(QObject *receiver, QEvent *event)
{
    handOver(event);
    QCoreApplication::postEvent(receiver, event);
}

} // namespace Media
