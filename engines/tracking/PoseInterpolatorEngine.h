#pragma once

#include "BoolKnob.h"
#include "DebugSwitch.h"
#include "Engine.h"
#include "FloatKnob.h"
#include "JointPose.h"
#include "MemberPtr.h"
#include "PoseHistory.h"

#include <memory>

class QTimer;

namespace Media {

// Resamples skeleton poses at the instants of a trigger. Every joint pose on
// "pose in" is kept with its timestamp; each cell on "trigger in" (any kind:
// only the header is read) re-anchors a send clock that otherwise runs free at
// the estimated trigger period; at each send instant one JointPose cell per
// skeleton goes out on "pose out", sampled `sampleDelay` earlier and averaged
// over `smoothing`.
//
// Life: made in its factory's thread with all storage preallocated; linked;
// switched on (the 1 ms timer starts, nothing is sent before the next
// trigger); triggers and poses arrive; switched off or removed (the timer
// stops); destroyed with its last handle.
//
// Lives in its factory's thread: the timer, both inlets and the knob slots
// run there. Only the trace output on standard output is shared between
// interpolators, under its own lock.
class PoseInterpolatorEngine : public Engine
{
    Q_OBJECT
public:
    static constexpr int skeletonSlots = 12;
    static constexpr int jointsPerSkeleton = 64;
    static constexpr int maxTriggerCount = 1000;

    PoseInterpolatorEngine(const QString &name, ResourcePtr factory);
    ~PoseInterpolatorEngine() override;

    MemberPtr<FloatKnob> sendDelay; // ms from a trigger to its send instant
    MemberPtr<FloatKnob> sampleDelay; // ms by which the sampled instant precedes the send
    MemberPtr<FloatKnob> smoothing; // ms of the averaging window ending at that instant
    MemberPtr<FloatKnob> keepAlive; // extra ms before a silent joint is forgotten
    MemberPtr<BoolKnob> enableWarnings;
    MemberPtr<BoolKnob> dumpTime; // not saved

    // The four delays in engine-clock ticks.
    qint64 sendDelayTicks = 0;
    qint64 sampleDelayTicks = 0;
    qint64 smoothingTicks = 0;
    qint64 keepAliveTicks = 0;

    // The send clock; engine thread only.
    int triggerCount = 0; // 0 to maxTriggerCount; 0: wait for a trigger
    qint64 lastTrigger = 0;
    double period; // ticks
    qint64 nextSend = 0; // 0: none
    qint64 lastSend = 0; // 0: none
    // Sequence of the next cells sent. Unsigned, so that every step wraps by
    // definition: a trigger may carry any int, INT_MAX included.
    quint32 frame = 0;
    double tag = 0;
    qint64 lastPoseTimestamp = 0;

protected:
    bool switching(bool on) override;
    void toBeLinked(Valve *valve) override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private slots:
    void onTimeout();
    void onSendDelayChanged(double ms);
    void onSampleDelayChanged(double ms);
    void onSmoothingChanged(double ms);
    void onKeepAliveChanged(double ms);

private:
    // The joints of one skeleton; free while `cluster` is noCluster.
    struct Skeleton
    {
        std::int32_t cluster = JointPose::noCluster;
        PoseHistory joints[jointsPerSkeleton];
    };

    void receivePoses();
    void storePoses(const Cell *cell);
    void receiveTriggers();
    void updatePeriod(qint64 dt);
    void forgetSilentJoints(qint64 now);
    void advanceFrame(qint64 steps);
    void sendInterpolatedPoses(qint64 sendTime);
    // The skeleton that holds `cluster`, given a free one if needed; null
    // when all are taken.
    Skeleton *skeletonOf(std::int32_t cluster);
    qint64 toTicks(double ms) const;
    qint64 periodTicks() const;
    qint64 microseconds(qint64 ticks) const;

    MemberPtr<Valve> poseIn;
    MemberPtr<Valve> poseOut;
    MemberPtr<Valve> triggerIn;
    const DebugSwitch debugDelay;
    Skeleton skeletons[skeletonSlots];
    bool droppedSkeletonReported = false;
    std::unique_ptr<QTimer> ticker; // a child, so that removal stops it
};

} // namespace Media

MEDIA_DECLARE_PTR(PoseInterpolatorEngine)
