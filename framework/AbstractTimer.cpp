/*
 * Converts engine-clock ticks to and from seconds, milliseconds, microseconds and nanoseconds, at
 * the rate fixed at construction.
 */
#include "AbstractTimer.h"

namespace Media {

AbstractTimer::AbstractTimer(int ticksPerSecond)
    : ticksPerSecond(ticksPerSecond)
    , tickFrequency(ticksPerSecond)
    , secondsPerTick(1.0 / ticksPerSecond)
{ }

AbstractTimer::~AbstractTimer() = default;

namespace {

constexpr qint64 nanosecondsPerSecond = 1000000000;

} // namespace

double AbstractTimer::toSeconds(qint64 ticks) const
{
    return double(ticks) * secondsPerTick;
}

double AbstractTimer::toMilliseconds(qint64 ticks) const
{
    return toSeconds(ticks) * 1000;
}

double AbstractTimer::toMicroseconds(qint64 ticks) const
{
    return toSeconds(ticks) * 1000000;
}

// Whole seconds and the remaining ticks apart, so that the product of the
// rest stays small.
qint64 AbstractTimer::toNanoseconds(qint64 ticks) const
{
    // At a nanosecond rate, ticks are already nanoseconds.
    if (ticksPerSecond == nanosecondsPerSecond)
        return ticks;
    qint64 seconds = ticks / ticksPerSecond;
    qint64 rest = ticks % ticksPerSecond;
    // Division truncates towards zero, so a negative count leaves a negative rest; this floors it
    // into 0..ticksPerSecond-1. At 1000 ticks per second, -1 tick gives seconds -1 and rest 999.
    if (rest < 0) {
        --seconds;
        rest += ticksPerSecond;
    }
    // Doubling both sides rounds half up without floating point. At 3 ticks per second, 1 tick
    // gives (2000000000 + 3) / 6 = 333333333.
    const qint64 fraction
            = (2 * rest * nanosecondsPerSecond + ticksPerSecond) / (2 * qint64(ticksPerSecond));
    return seconds * nanosecondsPerSecond + fraction;
}

double AbstractTimer::ticksFor(double seconds) const
{
    return seconds * tickFrequency;
}

double AbstractTimer::ticksForMilliseconds(double milliseconds) const
{
    return milliseconds * tickFrequency / 1000;
}

qint64 AbstractTimer::ticksForMicroseconds(qint64 microseconds) const
{
    // At 1000 ticks per second, 1500 microseconds gives 1500000 / 1000000 = 1 tick, truncated from
    // 1.5.
    return microseconds * ticksPerSecond / 1000000;
}

} // namespace Media
