#include "PoseHistory.h"

#include <QDebug>
#include <QTextStream>

void PoseHistory::store(const JointPose &pose, qint64 timestamp)
{
    if (count > 0 && timestamp <= timestamps[newest]) {
        if (timestamp == timestamps[newest]) {
            records[newest] = pose;
            return;
        }
        count = 0;
    }
    newest = newer(newest);
    records[newest] = pose;
    timestamps[newest] = timestamp;
    if (count < capacity)
        ++count;
}

double PoseHistory::weight(int k, int next, qint64 t) const
{
    return double(t - timestamps[k]) / double(timestamps[next] - timestamps[k]);
}

void PoseHistory::blend(int k, int next, double w, double *pos) const
{
    for (int c = 0; c < 3; ++c)
        pos[c] = records[k].pos[c] * (1 - w) + records[next].pos[c] * w;
}

// Walks from the newest record towards the oldest, never further than count
// records; every walk below relies on the timestamps strictly increasing.
void PoseHistory::sample(qint64 t0, qint64 t1, JointPose *out, bool warnings,
                         QTextStream *trace) const
{
    Q_ASSERT(count > 0 && t0 <= t1);
    *out = records[newest];

    // b: the newest record at or before t1.
    int b = newest;
    int visited = 1;
    while (timestamps[b] > t1) {
        if (++visited > count) {
            *out = records[b];
            if (warnings)
                qDebug() << "All stored poses are too young!";
            if (trace)
                *trace << 'Y' << (timestamps[b] - t1) / 1000 << ' ';
            return;
        }
        b = older(b);
    }

    // j: the newest record at or before t0, or the oldest one.
    int j = b;
    while (timestamps[j] > t0) {
        if (++visited > count) {
            if (warnings)
                qDebug() << "Not enough old stored poses!";
            break;
        }
        j = older(j);
    }

    // No stored instant inside the window (or a single pose): the position
    // at t1 alone.
    if (j == b && (timestamps[b] <= t0 || b == newest)) {
        if (b != newest) {
            const int n = newer(b);
            const double w = weight(b, n, t1);
            blend(b, n, w, out->pos);
            if (trace)
                *trace << ageOf(n) << ':' << w << ' ';
            return;
        }
        if (trace)
            *trace << 'L' << (t1 - timestamps[b]) / 1000 << ' ';
        if (count >= 2) {
            const int p = older(b);
            // At most four sample intervals beyond the newest pose; written
            // as a difference so that large clock values cannot overflow.
            const qint64 limit = timestamps[b] + 4 * (timestamps[b] - timestamps[p]);
            if (t1 <= limit) {
                blend(p, b, weight(p, b, t1), out->pos);
                return;
            }
        }
        if (warnings)
            qDebug() << "All stored poses are too old!";
        return;
    }

    // The trapezoid rule over the piecewise-linear path through the records.
    // Before the oldest record the position is held, as after the newest: an
    // extrapolation backwards over a long window would have no bound.
    double sum[3];
    int k = j;
    if (timestamps[j] > t0) {
        for (int c = 0; c < 3; ++c)
            sum[c] = records[j].pos[c] * double(timestamps[j] - t0);
        if (trace)
            *trace << ageOf(j) << ':' << 0.0;
    } else {
        k = newer(j);
        const double w0 = weight(j, k, t0);
        double pos0[3];
        blend(j, k, w0, pos0);
        for (int c = 0; c < 3; ++c)
            sum[c] = (pos0[c] + records[k].pos[c]) / 2 * double(timestamps[k] - t0);
        if (trace)
            *trace << ageOf(j) << ':' << w0;
    }
    for (; k != b; k = newer(k)) {
        const int next = newer(k);
        for (int c = 0; c < 3; ++c)
            sum[c] += (records[k].pos[c] + records[next].pos[c]) / 2
                      * double(timestamps[next] - timestamps[k]);
    }
    if (b != newest) {
        const int n = newer(b);
        const double w1 = weight(b, n, t1);
        double pos1[3];
        blend(b, n, w1, pos1);
        for (int c = 0; c < 3; ++c)
            sum[c] += (records[b].pos[c] + pos1[c]) / 2 * double(t1 - timestamps[b]);
        if (trace)
            *trace << '/' << ageOf(b) << ':' << w1 << ' ';
    } else {
        for (int c = 0; c < 3; ++c)
            sum[c] += records[b].pos[c] * double(t1 - timestamps[b]);
        if (trace)
            *trace << "/E ";
        if (warnings)
            qDebug() << "Most recent stored pose is too old!";
    }
    for (int c = 0; c < 3; ++c)
        out->pos[c] = sum[c] / double(t1 - t0);
}
