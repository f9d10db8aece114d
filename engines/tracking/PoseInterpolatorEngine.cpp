/*
 * Resamples the pose cells reaching "pose in" onto a steady send clock set by "trigger in".
 * storePoses files each record into its joint's PoseHistory, inside a skeleton slot. Each trigger
 * sets the next send instant to its stamp plus sendDelay, refines the period estimate, forgets
 * silent joints and frees empty slots. onTimeout runs every millisecond while switched on, and
 * after each trigger batch. At each period step it sends one cell per occupied slot, sampled
 * sampleDelay earlier over a window of smoothing. The frame and tag come from the last trigger,
 * and the frame advances with every step, sent or skipped.
 */
#include "PoseInterpolatorEngine.h"

#include "AbstractTimer.h"
#include "Cell.h"
#include "Inlet.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <QDebug>
#include <QTextStream>
#include <QTimer>

#include <cmath>
#include <mutex>

MEDIA_REGISTER_PTR(PoseInterpolatorEngine)

namespace Media {

namespace {

// Standard output for the traces of every interpolator of the process, made
// by the first one and kept until the process ends. Interpolators in several
// factory threads write whole lines, one at a time, under the mutex.
struct TraceOutput
{
    TraceOutput()
        : stream(stdout, QIODevice::WriteOnly)
    {
        stream.setRealNumberNotation(QTextStream::FixedNotation);
        stream.setRealNumberPrecision(6);
    }

    std::mutex mutex;
    QTextStream stream; // guarded by mutex
    bool sentBefore = false; // guarded by mutex
    qint64 lastSendingLine = 0; // clock ticks; guarded by mutex
};

TraceOutput &traceOutput()
{
    // A function-local static, built once by the first caller and then shared by all threads.
    static TraceOutput output;
    return output;
}

QTextStream &field(QTextStream &stream, qint64 value)
{
    // The width of 9 applies to the number only; it is reset to 0 so that the text after it is not
    // padded.
    return stream << qSetFieldWidth(9) << value << qSetFieldWidth(0);
}

FloatKnob *delayKnob(const char *name, double value, double maximum, double step)
{
    auto *knob = new FloatKnob(QString::fromLatin1(name), value);
    knob->setMinValue(0)->setMaxValue(maximum)->setChangeStep(step);
    return knob;
}

} // namespace

PoseInterpolatorEngine::PoseInterpolatorEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , period(double(timer->ticksForMicroseconds(40000))) // 40 ms: 25 Hz
    , poseIn(new Inlet(QStringLiteral("pose in")))
    , poseOut(new Outlet(QStringLiteral("pose out")))
    , triggerIn(new Inlet(QStringLiteral("trigger in")))
    , debugDelay("DEBUG_DELAY")
{
    sendDelay = delayKnob("sendDelay", 20, 50, 1);
    sampleDelay = delayKnob("sampleDelay", 40, 320, 1);
    smoothing = delayKnob("smoothing", 0, 640, 1);
    keepAlive = delayKnob("keepAlive", 0, 1000, 10);
    enableWarnings = new BoolKnob(QStringLiteral("enableWarnings"), false);
    dumpTime = new BoolKnob(QStringLiteral("dumpTime"), false);
    dumpTime->setPersistent(false);
    connect(sendDelay.data(), &FloatKnob::valueChanged, this,
            &PoseInterpolatorEngine::onSendDelayChanged);
    connect(sampleDelay.data(), &FloatKnob::valueChanged, this,
            &PoseInterpolatorEngine::onSampleDelayChanged);
    connect(smoothing.data(), &FloatKnob::valueChanged, this,
            &PoseInterpolatorEngine::onSmoothingChanged);
    connect(keepAlive.data(), &FloatKnob::valueChanged, this,
            &PoseInterpolatorEngine::onKeepAliveChanged);
    // The tick fields take the knobs' starting values here; after that, valueChanged keeps them in
    // step.
    onSendDelayChanged(sendDelay->value());
    onSampleDelayChanged(sampleDelay->value());
    onSmoothingChanged(smoothing->value());
    onKeepAliveChanged(keepAlive->value());
    announce();

    // Polls every millisecond once switching starts it; onTimeout itself decides whether a send is
    // due.
    ticker = std::make_unique<QTimer>(this);
    ticker->setInterval(1);
    connect(ticker.get(), &QTimer::timeout, this, &PoseInterpolatorEngine::onTimeout);
    traceOutput();
}

PoseInterpolatorEngine::~PoseInterpolatorEngine() = default;

qint64 PoseInterpolatorEngine::toTicks(double ms) const
{
    return qint64(timer->ticksForMilliseconds(ms));
}

// Never below one tick, so that the send clock always moves on.
qint64 PoseInterpolatorEngine::periodTicks() const
{
    return qMax<qint64>(1, qRound64(period));
}

qint64 PoseInterpolatorEngine::microseconds(qint64 ticks) const
{
    return qRound64(timer->toMicroseconds(ticks));
}

void PoseInterpolatorEngine::onSendDelayChanged(double ms)
{
    sendDelayTicks = toTicks(ms);
}

void PoseInterpolatorEngine::onSampleDelayChanged(double ms)
{
    sampleDelayTicks = toTicks(ms);
}

void PoseInterpolatorEngine::onSmoothingChanged(double ms)
{
    smoothingTicks = toTicks(ms);
}

void PoseInterpolatorEngine::onKeepAliveChanged(double ms)
{
    keepAliveTicks = toTicks(ms);
}

bool PoseInterpolatorEngine::switching(bool on)
{
    if (on) {
        ticker->start();
        // After a restart, the first trigger only anchors the clock again: the gap across the
        // pause gives no lateness check and no period update.
        triggerCount = 0;
    } else {
        ticker->stop();
    }
    return true;
}

void PoseInterpolatorEngine::toBeLinked(Valve *valve)
{
    if (valve == triggerIn.data()) {
        valve->properties = valve->partner->properties;
    } else if (valve == poseIn.data()) {
        valve->properties = valve->partner->properties;
        // pose out takes the same properties as pose in, so consumers see the format of the poses'
        // source.
        poseOut->properties = valve->properties;
    }
}

void PoseInterpolatorEngine::createCells(Valve *valve, int count)
{
    if (valve == poseIn.data() || valve == poseOut.data())
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
}

void PoseInterpolatorEngine::cellReceived(Valve *valve)
{
    if (valve == poseOut.data())
        return; // a sent cell came back: free again
    if (valve == poseIn.data())
        receivePoses();
    else
        receiveTriggers();
}

void PoseInterpolatorEngine::receivePoses()
{
    // With no consumer on pose out nothing is stored, but every cell still goes back upstream.
    const bool consumed = !poseOut->partner.isNull();
    while (poseIn->cells.count() > 0) {
        ResourcePtr handle = poseIn->takeCell();
        if (consumed)
            storePoses(Valve::cellOf(handle));
        poseIn->send(handle); // back upstream, stored or not
    }
}

void PoseInterpolatorEngine::storePoses(const Cell *cell)
{
    if (dumpTime->value() && !debugDelay) {
        TraceOutput &trace = traceOutput();
        const std::lock_guard<std::mutex> lock(trace.mutex);
        field(trace.stream << "New pose for interpolation after ",
              microseconds(cell->timestamp - lastPoseTimestamp));
        field(trace.stream << " us being ", microseconds(timer->now() - cell->timestamp))
                << " us old." << Qt::endl;
    }
    // Updated whether or not tracing is on, so the next trace line measures from the real last
    // cell.
    lastPoseTimestamp = cell->timestamp;

    const auto *poses = static_cast<const JointPose *>(cell->data);
    const int count = qBound(0, cell->size, cell->capacity);
    Skeleton *skeleton = nullptr;
    for (int i = 0; i < count; ++i) {
        const JointPose &pose = poses[i];
        // Records with no cluster, or with a joint id outside 0 to jointsPerSkeleton - 1, are
        // skipped and never index past joints.
        if (pose.cluster < 0 || pose.id < 0 || pose.id >= jointsPerSkeleton)
            continue;
        // Consecutive records of one skeleton reuse the slot found for the first of them.
        if (!skeleton || skeleton->cluster != pose.cluster)
            skeleton = skeletonOf(pose.cluster);
        if (skeleton)
            skeleton->joints[pose.id].store(pose, cell->timestamp);
    }
}

PoseInterpolatorEngine::Skeleton *PoseInterpolatorEngine::skeletonOf(std::int32_t cluster)
{
    Skeleton *free = nullptr;
    // A cluster already held is found even if a free slot comes before it; a new cluster takes the
    // first free slot.
    for (Skeleton &skeleton : skeletons) {
        if (skeleton.cluster == cluster)
            return &skeleton;
        if (!free && skeleton.cluster == JointPose::noCluster)
            free = &skeleton;
    }
    if (free) {
        free->cluster = cluster;
        return free;
    }
    // Once until a slot frees: the poses of a whole skeleton keep coming.
    if (!droppedSkeletonReported) {
        qWarning() << "PoseInterpolator" << objectName() << "-> no free slot for skeleton"
                   << cluster << "- its poses are dropped";
        droppedSkeletonReported = true;
    }
    return nullptr;
}

void PoseInterpolatorEngine::receiveTriggers()
{
    while (triggerIn->cells.count() > 0) {
        ResourcePtr handle = triggerIn->takeCell();
        const Cell *trigger = Valve::cellOf(handle);
        const qint64 now = timer->now();
        const qint64 stamp = trigger->timestamp;
        if (stamp == 0) {
            triggerIn->send(handle); // stamped "no time": nothing to anchor the send clock to
            continue;
        }
        if (dumpTime->value() && !debugDelay) {
            TraceOutput &trace = traceOutput();
            const std::lock_guard<std::mutex> lock(trace.mutex);
            trace.stream << "Pose interpolation trigger";
            if (triggerCount != 0)
                field(trace.stream << " after ", microseconds(stamp - lastTrigger)) << " us";
            field(trace.stream << " being ", microseconds(now - stamp)) << " us old." << Qt::endl;
        }
        // Output cells follow each trigger's numbering; onTimeout advances the frame from there.
        frame = quint32(trigger->sequence);
        tag = trigger->tag;
        nextSend = stamp + sendDelayTicks;
        // The first trigger only anchors the clock, since there is no earlier stamp to measure a
        // period or lateness from.
        if (triggerCount == 0) {
            triggerCount = 1;
        } else {
            // If the send instant has already passed, it moves one period on, and the frame with
            // it. For example, stamp 100, sendDelay 20 and now 125 (ms) move the send from 120 to
            // 160 with a 40 ms period.
            if (now > nextSend) {
                if (enableWarnings->value())
                    qDebug() << "Increase send delay!";
                nextSend += periodTicks();
                advanceFrame(1);
            }
            updatePeriod(stamp - lastTrigger);
            triggerCount = qMin(triggerCount + 1, maxTriggerCount);
        }
        lastTrigger = stamp;
        triggerIn->send(handle); // back upstream
    }
    // Joints are forgotten once per trigger batch. Then a send that is already due goes out at
    // once, without waiting for the next timer tick.
    forgetSilentJoints(timer->now());
    onTimeout();
}

// A gap of about n periods (a missed trigger) still refines the estimate once
// it has settled; a trigger closer than 0.75 period to the last is ignored.
void PoseInterpolatorEngine::updatePeriod(qint64 dt)
{
    // A repeated stamp or a step of the wall clock says nothing about the
    // period, and would drive it to zero or below.
    if (dt <= 0 || dt > timer->ticksPerSecond)
        return;
    // For the first triggers the estimate is a running average, each interval pulling it a tenth
    // of the way: period 40 ms and dt 50 ms give 41 ms.
    if (triggerCount < 100) {
        period += 0.1 * (double(dt) - period);
        return;
    }
    // After that, dt is read as n periods. With period 40, dt 118 gives n = round(2.7) = 3 and a
    // new period of 39.8. dt 25 gives round(0.375) = 0, so that trigger is ignored.
    const qint64 n = std::llround(double(dt) / period - 0.25);
    if (n > 0)
        period += 0.1 * (double(dt) - double(n) * period);
}

void PoseInterpolatorEngine::forgetSilentJoints(qint64 now)
{
    // A joint is dropped when its newest pose is older than the oldest instant any window still
    // samples, plus keepAlive. With sampleDelay 40, smoothing 0 and keepAlive 0 (ms), a joint
    // silent for over 40 ms goes at this trigger.
    const qint64 limit = now - (smoothingTicks + sampleDelayTicks + keepAliveTicks);
    for (Skeleton &skeleton : skeletons) {
        if (skeleton.cluster == JointPose::noCluster)
            continue;
        bool holdsPoses = false;
        for (PoseHistory &joint : skeleton.joints) {
            if (!joint.isEmpty() && joint.newestTimestamp() < limit)
                joint.forget();
            holdsPoses = holdsPoses || !joint.isEmpty();
        }
        // A slot with no joint left is freed, and the drop warning can fire again.
        if (!holdsPoses) {
            skeleton.cluster = JointPose::noCluster;
            droppedSkeletonReported = false;
        }
    }
}

void PoseInterpolatorEngine::onTimeout()
{
    // A removed engine has no valves left to send from.
    if (isRemoved || triggerCount == 0 || nextSend == 0)
        return;
    const qint64 now = timer->now();
    if (now < nextSend)
        return;
    const qint64 late = now - nextSend;
    if (dumpTime->value() && !debugDelay) {
        TraceOutput &trace = traceOutput();
        const std::lock_guard<std::mutex> lock(trace.mutex);
        const qint64 since = trace.sentBefore ? now - trace.lastSendingLine : 0;
        trace.sentBefore = true;
        trace.lastSendingLine = now;
        field(trace.stream << "Sending after ", microseconds(since));
        field(trace.stream << " us / ", microseconds(late)) << " us too late" << Qt::endl;
    }
    // After a stall, or a trigger stamped long ago, the instants already gone
    // are skipped and counted: one frame goes out, not a burst at 1 kHz.
    const qint64 step = periodTicks();
    // Example: with period 40 ms and 95 ms late, two instants are skipped and the frame advances
    // by 2. The send for the third instant then goes out 15 ms late.
    const qint64 missed = late / step;
    nextSend += missed * step;
    advanceFrame(missed);
    // A trigger can pull nextSend back to an instant that was already sent; that instant is not
    // sent twice, though the frame still advances.
    if (lastSend == 0 || lastSend < nextSend)
        sendInterpolatedPoses(nextSend);
    lastSend = nextSend;
    advanceFrame(1);
    nextSend += step;
}

void PoseInterpolatorEngine::advanceFrame(qint64 steps)
{
    frame += quint32(steps);
}

void PoseInterpolatorEngine::sendInterpolatedPoses(qint64 sendTime)
{
    // Sampling sampleDelay in the past lets poses that arrive up to that late be interpolated
    // rather than extrapolated. The window is [t - smoothing, t], a single instant when smoothing
    // is 0.
    const qint64 t = sendTime - sampleDelayTicks;
    const bool warnings = enableWarnings->value();
    for (const Skeleton &skeleton : skeletons) {
        if (skeleton.cluster == JointPose::noCluster)
            continue;
        Cell *cell = poseOut->freeCell();
        // Without a free cell, the remaining skeletons miss this instant as well.
        if (!cell) {
            if (warnings)
                qDebug() << "No output cells for pose interpolation";
            return;
        }
        auto *records = static_cast<JointPose *>(cell->data);
        // The trace of a skeleton is one line, written under the lock.
        std::unique_lock<std::mutex> lock;
        QTextStream *trace = nullptr;
        if (debugDelay) {
            TraceOutput &output = traceOutput();
            lock = std::unique_lock<std::mutex>(output.mutex);
            output.stream << "Interpolation of skeleton " << skeleton.cluster << ": @"
                          << t / 1000000 << ' ';
            if (dumpTime->value())
                trace = &output.stream;
        }
        int written = 0;
        // Records fill in joint order, skipping joints with no history, so a record's position in
        // the cell does not name its joint. Each record carries the id of its newest stored pose,
        // up to the cell's capacity.
        for (const PoseHistory &joint : skeleton.joints) {
            if (written == cell->capacity)
                break;
            if (!joint.isEmpty())
                joint.sample(t - smoothingTicks, t, &records[written++], warnings, trace);
        }
        if (lock.owns_lock()) {
            traceOutput().stream << Qt::endl;
            lock.unlock();
        }
        cell->size = written;
        // The cell is stamped with the sample instant t, not with the send time.
        cell->stamp(t, int(frame), tag); // frame INT_MAX + 1 is INT_MIN
        poseOut->send(poseOut->takeCell()); // on to the consumers
    }
}

} // namespace Media
