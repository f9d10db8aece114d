/*
 * Limits log lines with two rules checked on each call: a window restarted every interval caps
 * passes at burst, and a repeat of the last kind to pass must wait an interval after it passed.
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
    if (nowMs - windowStart >= interval) {
        windowStart = nowMs;
        windowCount = 0;
    }
    const bool changed = !lastKind || std::strcmp(kind, lastKind) != 0;
    const bool due = nowMs - lastPass >= interval;
    if ((!changed && !due) || windowCount >= burst) {
        ++held;
        return false;
    }
    lastKind = kind;
    lastPass = nowMs;
    ++windowCount;
    return true;
}
