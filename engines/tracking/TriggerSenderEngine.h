#pragma once

#include "BoolKnob.h"
#include "Engine.h"
#include "IntKnob.h"
#include "MemberPtr.h"

namespace Media {

// Turns each cell on "in" (one per video frame, any kind: only the header is
// read) into the wall-clock time the frame was taken, in nanoseconds since
// 1970, as decimal text with its terminating zero on "out": the current
// wall-clock time minus the frame's age by the engine clock, minus `delay`.
// Meant for a UDP sender. Lives in its factory's thread.
class TriggerSenderEngine : public Engine
{
    Q_OBJECT
public:
    static constexpr int textCapacity = 120; // bytes per "out" cell

    TriggerSenderEngine(const QString &name, ResourcePtr factory);

    MemberPtr<IntKnob> delay; // microseconds the frame is older than its stamp says
    MemberPtr<BoolKnob> dumpAge; // log every frame's age; not saved
    qint64 delayTicks = 0;

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private slots:
    void onDelayRequested(int us);

private:
    // The frame's age in nanoseconds for a cell stamped `timestamp` at clock
    // time `now`: a stamp of 0 carries no time, so only the delay counts.
    qint64 ageNanoseconds(qint64 now, qint64 timestamp) const;

    MemberPtr<Valve> in;
    MemberPtr<Valve> out;
};

} // namespace Media

MEDIA_DECLARE_PTR(TriggerSenderEngine)
