#pragma once

#include "Engine.h"
#include "FrameLayout.h"
#include "MemberPtr.h"
#include "ResourceQueue.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace Media {

class BoolKnob;

// Splits interlaced frames into two fields at twice the rate without copying:
// each field cell points into its frame's buffer, addressing every other line
// (half the height, twice the stride). The first field leaves at once, the
// second half a frame period later.
//
// Lives in its factory's thread. A frame is held, and only goes back to its
// source, once both its fields have come back (or died, when the outlet's
// link ended); until then its buffer stays alive even when the inlet's link
// has ended or the engine was removed.
class DeinterlacerEngine : public Engine
{
    Q_OBJECT
public:
    DeinterlacerEngine(const QString &name, ResourcePtr factory);
    ~DeinterlacerEngine() override;

public slots:
    void onTimeout();

protected:
    bool switching(bool on) override;
    void toBeLinked(Valve *valve) override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;
    void toBeUnlinked(Valve *valve) override;
    void destroyCell(Valve *valve, Cell *cell) override;

private:
    // A split frame and which of its two fields are out.
    struct PendingFrame
    {
        ResourcePtr frame;
        const Cell *fields[2];
        int out; // bit j: field j is not back yet
    };

    void fieldReturned(const ResourcePtr &field);
    void fieldBack(const Cell *field);
    void frameArrived(const ResourcePtr &frame);
    void split(const ResourcePtr &frame, qint64 halfTicks);
    void setUpField(Cell *field, const Cell *frame, int j, qint64 halfTicks) const;
    qint64 halfPeriod(qint64 timestamp);
    void sendHeldField();
    void releaseFrame(const ResourcePtr &frame);
    void returnFramesWithNothingOut();
    void scheduleHeldField();

    MemberPtr<Valve> in;
    MemberPtr<Valve> out;
    MemberPtr<BoolKnob> invertFields;
    FrameLayout layout;
    QString layoutProblem; // empty when frames can be split
    std::vector<PendingFrame> pendingFrames; // oldest first
    ResourceQueue freeFields;
    ResourcePtr heldField; // the latest frame's second field, not yet sent
    qint64 dueTime = 0; // clock ticks
    bool firstFrame = true;
    qint64 lastTimestamp = 0;
    double periodEstimate; // clock ticks
    std::unique_ptr<QTimer> dueTimer; // single shot, at dueTime; a child, stopped by removal
};

} // namespace Media

MEDIA_DECLARE_PTR(DeinterlacerEngine)
