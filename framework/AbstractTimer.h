#pragma once

#include <QtGlobal>

namespace Media {

// The engine clock: time in ticks at a fixed rate. Engines convert between
// ticks and other units only through the conversions below.
class AbstractTimer
{
public:
    explicit AbstractTimer(int ticksPerSecond);
    virtual ~AbstractTimer();

    virtual qint64 now() const = 0;
    // A new timer of the same kind and rate, owned by the caller.
    virtual AbstractTimer *clone() const = 0;

    // Durations of `ticks` in floating point: ticks * secondsPerTick, then
    // scaled, in this order.
    double toSeconds(qint64 ticks) const;
    double toMilliseconds(qint64 ticks) const;
    double toMicroseconds(qint64 ticks) const;
    // Nearest nanosecond, halves upwards, in integers: exact at any rate and
    // free of overflow short of centuries.
    qint64 toNanoseconds(qint64 ticks) const;

    // Ticks in floating point, not rounded: seconds * tickFrequency.
    double ticksFor(double seconds) const;
    // Multiplied before the division, so that whole milliseconds give whole
    // ticks without a rounding loss (7 ms is 7 ticks, not 6).
    double ticksForMilliseconds(double milliseconds) const;
    // Whole ticks, truncated towards zero, in integers.
    qint64 ticksForMicroseconds(qint64 microseconds) const;

    const int ticksPerSecond;
    const double tickFrequency;
    const double secondsPerTick;
};

} // namespace Media
