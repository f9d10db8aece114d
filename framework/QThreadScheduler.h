#pragma once

#include "AbstractScheduler.h"

#include <QThread>

namespace Media {

// The scheduler of the thread that made it.
class QThreadScheduler : public AbstractScheduler
{
public:
    QThreadScheduler();

    void sleep(double seconds) override;
    void yield() override;
    // 0 to 6, QThread::IdlePriority to QThread::TimeCriticalPriority.
    bool setPriority(int priority) override;
    void restorePriority() override;
    int idealThreadCount() override;
    AbstractScheduler *clone() const override;

    // How sleep(seconds) sleeps: rounded to the nearest whole unit, halves
    // away from zero, in the coarsest unit that keeps three digits.
    struct Sleep
    {
        enum Unit { None, Seconds, Milliseconds, Microseconds };
        Unit unit;
        unsigned long amount;
    };
    static Sleep sleepFor(double seconds);

private:
    QThread *const thread;
    const QThread::Priority savedPriority;
};

} // namespace Media
