#include "KnobSnapshot.h"

#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "IntKnob.h"
#include "Job.h"
#include "StringKnob.h"

#include <QThread>

namespace Media {

namespace {

class SnapshotJob : public Job
{
public:
    SnapshotJob(const Knob &knob, KnobSnapshot &out)
        : knob(knob)
        , out(out)
    { }

protected:
    void run() override { out = KnobSnapshot::read(knob); }

private:
    const Knob &knob;
    KnobSnapshot &out;
};

} // namespace

KnobSnapshot KnobSnapshot::of(const Ptr<Knob> &knob)
{
    if (knob->thread() == QThread::currentThread())
        return read(*knob);
    KnobSnapshot snapshot;
    SnapshotJob job(*knob, snapshot);
    job.post(knob.data())->exec();
    return snapshot;
}

KnobSnapshot KnobSnapshot::read(const Knob &knob)
{
    KnobSnapshot s;
    s.enabled = knob.isEnabled();
    s.visible = knob.isVisible();
    if (auto *k = qobject_cast<const IntKnob *>(&knob)) {
        s.intValue = k->value();
        s.intMin = k->minValue();
        s.intMax = k->maxValue();
        s.intStep = k->changeStep();
        s.wrapping = k->isWrapping();
    } else if (auto *k = qobject_cast<const FloatKnob *>(&knob)) {
        s.value = k->value();
        s.minValue = k->minValue();
        s.maxValue = k->maxValue();
        s.changeStep = k->changeStep();
        s.wrapping = k->isWrapping();
    } else if (auto *k = qobject_cast<const BoolKnob *>(&knob)) {
        s.intValue = k->value();
    } else if (auto *k = qobject_cast<const EnumKnob *>(&knob)) {
        s.intValue = k->value();
        s.localEnumList = k->localEnumList();
    } else if (auto *k = qobject_cast<const StringKnob *>(&knob)) {
        s.text = k->value();
        s.regExp = k->regExp();
    }
    return s;
}

} // namespace Media
