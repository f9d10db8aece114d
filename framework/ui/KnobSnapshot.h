#pragma once

#include "Knob.h"

#include <QRegExp>
#include <QStringList>

#include <functional>

namespace Media {

// A copy of every field an adaptor shows, read in the knob's own thread so
// that widgets never touch a knob of the engines thread. Adaptors connect to
// the knob first and take the snapshot afterwards; the snapshot is applied in
// the order of the knob's signals, so a change made after the read arrives
// as a signal after the snapshot was applied.
//
// A plain value; the fields a knob type lacks keep their defaults.
struct KnobSnapshot
{
    // GUI thread: reads the knob in its own thread and hands the snapshot to
    // apply in the calling thread. For a knob of another thread this waits in
    // a nested event loop (the caller must expect re-entrance) and apply runs
    // when the reply is delivered: after the signals the knob sent before the
    // read, before those it sent after it. For a knob of the calling thread
    // both happen at once.
    static void show(const Ptr<Knob> &knob, const std::function<void(const KnobSnapshot &)> &apply);
    // Knob thread only.
    static KnobSnapshot read(const Knob &knob);

    bool enabled = true;
    bool visible = true;
    bool wrapping = false;
    // Int and float knobs, and the index of an enum knob in intValue.
    int intValue = 0;
    int intMin = 0;
    int intMax = 0;
    int intStep = 1;
    double value = 0;
    double minValue = 0;
    double maxValue = 0;
    double changeStep = 1;
    // String knobs.
    QString text;
    QRegExp regExp;
    // Enum knobs: the display texts.
    QStringList localEnumList;
};

} // namespace Media
