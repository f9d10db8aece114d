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

// Reads in the knob's thread; applies in the reply, which the waiting thread
// receives in one queue with the knob's signals. Applied after the wait
// instead, the snapshot would cover the signals that came in during it.
class SnapshotJob : public Job
{
public:
    SnapshotJob(const Knob &knob, const std::function<void(const KnobSnapshot &)> &apply)
        : knob(knob)
        , apply(apply)
    { }

protected:
    void run() override { snapshot = KnobSnapshot::read(knob); }
    void finished() override { apply(snapshot); }

private:
    const Knob &knob;
    const std::function<void(const KnobSnapshot &)> &apply;
    KnobSnapshot snapshot;
};

} // namespace

void KnobSnapshot::show(const Ptr<Knob> &knob,
                        const std::function<void(const KnobSnapshot &)> &apply)
{
    if (knob->thread() == QThread::currentThread()) {
        apply(read(*knob));
        return;
    }
    SnapshotJob job(*knob, apply);
    job.post(knob.data())->exec();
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
