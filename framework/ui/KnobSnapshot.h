#pragma once

#include "Knob.h"

#include <QRegExp>
#include <QStringList>

namespace Media {

// A copy of every field an adaptor shows, read in the knob's own thread so
// that widgets never touch a knob of the engines thread. Adaptors connect to
// the knob first and take the snapshot afterwards: a change made in between
// arrives as a signal after the snapshot was applied.
//
// A plain value; the fields a knob type lacks keep their defaults.
struct KnobSnapshot
{
    // GUI thread: reads the knob in its own thread, waiting for it in a nested
    // event loop when that is another thread (the caller must expect
    // re-entrance), or directly when it is the calling thread.
    static KnobSnapshot of(const Ptr<Knob> &knob);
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
