#pragma once

#include "JointPose.h"

#include <QtGlobal>

class QTextStream;

// The last poses of one joint of one skeleton with their timestamps, and the
// joint's position at any instant: interpolated between two stored poses,
// extrapolated a bounded way beyond the newest, or averaged over a window.
//
// A plain record, preallocated: storing and sampling allocate nothing. Used
// only in the thread of the engine that owns it.
//
// Invariant: the stored timestamps strictly increase from the oldest to the
// newest record, so no interpolation weight divides by zero; store() keeps it.
struct PoseHistory
{
    static constexpr int capacity = 32;

    // The pose becomes the newest; the oldest goes once the ring is full. A
    // timestamp equal to the newest replaces that pose; an older one means
    // the source's clock went back, so the history restarts from this pose.
    void store(const JointPose &pose, qint64 timestamp);
    // The records stay but are no longer used.
    void forget() { count = 0; }
    bool isEmpty() const { return count == 0; }
    // Only while not empty.
    qint64 newestTimestamp() const { return timestamps[newest]; }

    // Fills `out` with the newest record and its position averaged over the
    // instants [t0, t1] (t0 <= t1; t0 == t1 samples one instant). Only while
    // not empty. `warnings` writes the debug warnings; a non-null `trace`
    // gets the sampling trace, without a line end (the caller holds the
    // stream's lock and ends the line).
    void sample(qint64 t0, qint64 t1, JointPose *out, bool warnings, QTextStream *trace) const;

    JointPose records[capacity];
    qint64 timestamps[capacity] = {}; // engine-clock ticks
    int count = 0; // valid records, 0 to capacity
    int newest = capacity - 1; // so the first pose stored goes to index 0

private:
    int older(int k) const { return k == 0 ? capacity - 1 : k - 1; }
    int newer(int k) const { return k == capacity - 1 ? 0 : k + 1; }
    int ageOf(int k) const { return (newest - k + capacity) % capacity; }
    // Weight of `next` for instant t between records k and next (k older).
    double weight(int k, int next, qint64 t) const;
    // The position at weight w between records k and next.
    void blend(int k, int next, double w, double *pos) const;
};
