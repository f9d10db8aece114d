#pragma once

#include <QtGlobal>

namespace Media {

// The engine clock: time in ticks at a fixed rate. A duration in seconds is
// ticks * secondsPerTick; a number of ticks is seconds * tickFrequency.
class AbstractTimer
{
public:
    explicit AbstractTimer(int ticksPerSecond);
    virtual ~AbstractTimer();

    virtual qint64 now() const = 0;
    // A new timer of the same kind and rate, owned by the caller.
    virtual AbstractTimer *clone() const = 0;

    const int ticksPerSecond;
    const double tickFrequency;
    const double secondsPerTick;
};

} // namespace Media
