#pragma once

#include <QElapsedTimer>

// Keeps per-datagram diagnostics from letting a peer flood the log: a kind of
// line passes when it differs from the last kind that passed or when that one
// passed at least an interval ago, and never more than `burst` lines pass in
// one interval, whatever their kinds. Kinds are static texts compared by
// content. A clock that steps back starts a new interval. Used by one thread,
// that of its engine.
class LogLimiter
{
public:
    static constexpr qint64 defaultIntervalMs = 1000;
    static constexpr int defaultBurst = 10;

    explicit LogLimiter(qint64 intervalMs = defaultIntervalMs, int burst = defaultBurst);

    // On the monotonic clock started with the limiter.
    bool allow(const char *kind);
    // At a given time in milliseconds.
    bool allow(const char *kind, qint64 nowMs);
    // Counts a line logged whatever allow() would say, such as one that
    // closes an interval in which lines were held.
    void pass(const char *kind, qint64 nowMs);
    // Time left of the interval in which the last line was held or passed;
    // 0 once it has ended.
    qint64 remaining(qint64 nowMs) const;
    // Lines held back so far.
    int suppressed() const { return held; }

private:
    bool intervalEnded(qint64 nowMs) const;
    void startIntervalIfEnded(qint64 nowMs);

    const qint64 interval;
    const int burst;
    QElapsedTimer clock;
    const char *lastKind = nullptr;
    qint64 lastPass = 0;
    bool windowOpen = false; // the first line starts the first interval
    qint64 windowStart = 0;
    int windowCount = 0;
    int held = 0;
};
