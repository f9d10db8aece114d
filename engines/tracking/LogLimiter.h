#pragma once

#include <QElapsedTimer>

// Keeps per-datagram diagnostics from letting a peer flood the log: a kind of
// line passes when it differs from the last kind that passed or when that one
// passed at least an interval ago, and never more than `burst` lines pass in
// one interval, whatever their kinds. Kinds are static texts compared by
// content. Used by one thread, that of its engine.
class LogLimiter
{
public:
    static constexpr qint64 defaultIntervalMs = 1000;
    static constexpr int defaultBurst = 10;

    explicit LogLimiter(qint64 intervalMs = defaultIntervalMs, int burst = defaultBurst);

    // On the monotonic clock started with the limiter.
    bool allow(const char *kind);
    // At a given time in milliseconds, never earlier than the last call's.
    bool allow(const char *kind, qint64 nowMs);
    // Lines held back so far.
    int suppressed() const { return held; }

private:
    const qint64 interval;
    const int burst;
    QElapsedTimer clock;
    const char *lastKind = nullptr;
    qint64 lastPass = 0;
    qint64 windowStart = 0;
    int windowCount = 0;
    int held = 0;
};
