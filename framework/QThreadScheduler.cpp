#include "QThreadScheduler.h"

#include <cmath>
#include <limits>

namespace Media {

namespace {

// Rounds half away from zero; the amount is clamped to what QThread takes.
unsigned long roundedAmount(double value)
{
    const double limit = double(std::numeric_limits<unsigned long>::max());
    return value >= limit ? std::numeric_limits<unsigned long>::max()
                          : static_cast<unsigned long>(std::round(value));
}

} // namespace

QThreadScheduler::QThreadScheduler()
    : thread(QThread::currentThread())
    , savedPriority(thread->priority())
{ }

QThreadScheduler::Sleep QThreadScheduler::sleepFor(double seconds)
{
    // NaN compares false everywhere: no sleep rather than an undefined one.
    if (!(seconds >= 0))
        return { Sleep::None, 0 };
    if (seconds >= 1000)
        return { Sleep::Seconds, roundedAmount(seconds) };
    if (seconds >= 1)
        return { Sleep::Milliseconds, roundedAmount(seconds * 1000) };
    return { Sleep::Microseconds, roundedAmount(seconds * 1000000) };
}

void QThreadScheduler::sleep(double seconds)
{
    const Sleep s = sleepFor(seconds);
    switch (s.unit) {
    case Sleep::None:
        break;
    case Sleep::Seconds:
        QThread::sleep(s.amount);
        break;
    case Sleep::Milliseconds:
        QThread::msleep(s.amount);
        break;
    case Sleep::Microseconds:
        QThread::usleep(s.amount);
        break;
    }
}

void QThreadScheduler::yield()
{
    QThread::yieldCurrentThread();
}

bool QThreadScheduler::setPriority(int priority)
{
    if (priority < QThread::IdlePriority || priority > QThread::TimeCriticalPriority)
        return false;
    thread->setPriority(QThread::Priority(priority));
    return true;
}

void QThreadScheduler::restorePriority()
{
    // A thread Qt did not start reports InheritPriority, which Qt refuses to
    // set; such a thread has nothing to restore to.
    if (savedPriority != QThread::InheritPriority)
        thread->setPriority(savedPriority);
}

int QThreadScheduler::idealThreadCount()
{
    return QThread::idealThreadCount();
}

AbstractScheduler *QThreadScheduler::clone() const
{
    return new QThreadScheduler;
}

} // namespace Media
