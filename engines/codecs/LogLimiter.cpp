/*
 * Rate-limits log lines by kind. allow() decides and then records a passing line through pass(),
 * and pass() also counts lines forced through. Both share the interval start and count kept by
 * startIntervalIfEnded(), so forced lines use up the same burst.
 */
#include "LogLimiter.h"

#include <cstring>

LogLimiter::LogLimiter(qint64 intervalMs, int burstLines)
    : interval(intervalMs)
    , burst(burstLines)
{
    clock.start();
}

bool LogLimiter::allow(const char *kind)
{
    return allow(kind, clock.elapsed());
}

bool LogLimiter::allow(const char *kind, qint64 nowMs)
{
    startIntervalIfEnded(nowMs);
    const bool changed = !lastKind || std::strcmp(kind, lastKind) != 0;
    const bool due = nowMs - lastPass >= interval || nowMs < lastPass;
    // With interval 1000 and burst 10, the same kind again 500 ms after it last passed is held,
    // and an eleventh line within one interval is held even if its kind is new.
    if ((!changed && !due) || windowCount >= burst) {
        ++held;
        return false;
    }
    pass(kind, nowMs);
    return true;
}

void LogLimiter::pass(const char *kind, qint64 nowMs)
{
    startIntervalIfEnded(nowMs);
    lastKind = kind;
    lastPass = nowMs;
    ++windowCount;
}

qint64 LogLimiter::remaining(qint64 nowMs) const
{
    return intervalEnded(nowMs) ? 0 : windowStart + interval - nowMs;
}

bool LogLimiter::intervalEnded(qint64 nowMs) const
{
    return !windowOpen || nowMs - windowStart >= interval || nowMs < windowStart;
}

void LogLimiter::startIntervalIfEnded(qint64 nowMs)
{
    if (intervalEnded(nowMs)) {
        windowOpen = true;
        windowStart = nowMs;
        windowCount = 0;
    }
}
