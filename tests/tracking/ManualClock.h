#pragma once

#include "AbstractTimer.h"

#include <atomic>
#include <memory>

// An engine clock that stands still until the test moves it. Clones share the
// time, so a clock installed through the company (Company::setTimer) before a
// factory starts is the one its engines read. Any thread.
class ManualClock : public Media::AbstractTimer
{
public:
    explicit ManualClock(int ticksPerSecond = 1000)
        : AbstractTimer(ticksPerSecond)
        , time(std::make_shared<std::atomic<qint64>>(0))
    { }

    qint64 now() const override { return time->load(); }
    AbstractTimer *clone() const override { return new ManualClock(*this); }

    void set(qint64 ticks) { time->store(ticks); }
    void advance(qint64 ticks) { time->fetch_add(ticks); }

private:
    std::shared_ptr<std::atomic<qint64>> time;
};
