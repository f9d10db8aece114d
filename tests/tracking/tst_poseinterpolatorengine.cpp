/*
 * Drives a PoseInterpolatorEngine on a worker thread from the test's thread and checks the cells
 * it sends. build wires a Rig: record engines on the main thread feed poses and triggers into the
 * interpolator, and a sink collects its output, all sharing one ManualClock whose time the test
 * sets. Tests store poses whose x is linear in time, send triggers and call the timer's slot
 * through tick. They then drain the sink and compare sequence, stamp and sampled positions.
 * StdoutCapture redirects standard output so the engine's timing traces can be compared line by
 * line.
 */
#include "FlowFixture.h"
#include "ManualClock.h"
#include "PoseInterpolatorEngine.h"
#include "RecordFixture.h"

#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <limits>
#include <unistd.h>

using namespace Media;

namespace {

// x of joint j of skeleton c at time t: linear in time, so every sample of
// the path is exact; y tells the skeleton.
double xAt(double t, int joint)
{
    return t / 10 + 100 * joint;
}

// Sources of poses and triggers and a sink of interpolated poses in the
// test's thread around an interpolator on a worker thread. Local to a test
// function: the handles must go before the graph is torn down.
struct Rig
{
    // Ticks per second set the clock's resolution; the engine converts its millisecond delays into
    // these ticks.
    explicit Rig(int ticksPerSecond)
        : clock(ticksPerSecond)
    { }

    ManualClock clock; // shares its time with the worker's clock
    Ptr<PoseInterpolatorEngine> interpolator;
    Ptr<RecordEngine> poses;
    Ptr<RecordEngine> triggers;
    Ptr<RecordEngine> sink;

    // One cell of `joints` joints of skeleton `cluster`, stamped `timestamp`.
    void sendPoses(int cluster, int joints, qint64 timestamp);
    // Sends poses every 10 ticks from `from` to `to`, both included.
    void sendPoseRun(int cluster, int joints, qint64 from, qint64 to);
    // A trigger cell stamped `stamp` that arrives when the clock reads `now`.
    void trigger(qint64 now, qint64 stamp, int sequence);
    // The timer's slot, called directly with the clock at `now`.
    void tick(qint64 now);
    // Runs switchEngineOff and then switchEngineOn on the worker thread.
    void switchOffAndOn();
    // Links the interpolator's output to the sink with `cells` cells; build skips it when asked,
    // which leaves the interpolator without a consumer.
    void linkOutput(int cells);
    // Returns once the interpolator has handled what was sent to it and
    // what it sent has been delivered here.
    void sync();
    // The cells the sink got since the last call.
    QList<ReceivedCell> drain();

    // The number of the sink's received cells that drain has already returned.
    int drained = 0;
};

void Rig::sendPoses(int cluster, int joints, qint64 timestamp)
{
    // Counting returned cells before sending lets the wait below tell when this cell came back
    // from the interpolator, that is, when it was handled.
    const int returned = poses->returnedCount();
    QVERIFY(poses->send("pose", [&](Cell *cell) {
        auto *records = static_cast<JointPose *>(cell->data);
        // Every joint gets x from xAt, y = skeleton and rot[2] = 7, so the tests can check which
        // fields the interpolator carries over.
        for (int j = 0; j < joints; ++j) {
            records[j].cluster = cluster;
            records[j].id = j;
            records[j].pos[0] = xAt(double(timestamp), j);
            records[j].pos[1] = cluster;
            records[j].rot[2] = 7;
        }
        cell->size = joints;
        cell->timestamp = timestamp;
    }));
    sync();
    // The count is checked at once, then waited for if the cell is still on its way back.
    QVERIFY(poses->returnedCount() == returned + 1
            || QTest::qWaitFor([&] { return poses->returnedCount() == returned + 1; }));
}

void Rig::sendPoseRun(int cluster, int joints, qint64 from, qint64 to)
{
    for (qint64 t = from; t <= to; t += 10)
        sendPoses(cluster, joints, t);
}

void Rig::trigger(qint64 now, qint64 stamp, int sequence)
{
    // The clock is set before sending, so the interpolator reads `now` as the trigger's arrival
    // time.
    clock.set(now);
    const int returned = triggers->returnedCount();
    QVERIFY(triggers->send("trigger", [&](Cell *cell) {
        cell->timestamp = stamp;
        cell->sequence = sequence;
        // Every cell sent later is expected to carry this tag.
        cell->tag = 0.5;
    }));
    sync();
    QVERIFY(triggers->returnedCount() == returned + 1
            || QTest::qWaitFor([&] { return triggers->returnedCount() == returned + 1; }));
}

void Rig::tick(qint64 now)
{
    // Setting the clock and calling onTimeout inside one runIn on the worker's thread keeps both
    // in order with the interpolator's own work; DirectConnection invokes the slot right there.
    Flow::runIn(interpolator.data(), [&] {
        clock.set(now);
        QVERIFY(QMetaObject::invokeMethod(interpolator.data(), "onTimeout", Qt::DirectConnection));
    });
}

void Rig::switchOffAndOn()
{
    Flow::runIn(interpolator.data(), [&] {
        interpolator->switchEngineOff();
        interpolator->switchEngineOn();
    });
}

void Rig::linkOutput(int cells)
{
    Valve::link(interpolator->outlet("pose out"), cells, sink->inlet("pose"), 0);
}

void Rig::sync()
{
    // An empty task on the worker's thread: once it has run, everything queued before it has been
    // handled. processEvents then delivers the cells queued back to the main thread.
    Flow::runIn(interpolator.data(), [] {});
    QCoreApplication::processEvents();
}

QList<ReceivedCell> Rig::drain()
{
    sync();
    const QList<ReceivedCell> all = sink->received();
    // Takes only the cells after those returned earlier, so each step sees just what it caused.
    const QList<ReceivedCell> fresh = all.mid(drained);
    drained = all.size();
    return fresh;
}

// Standard output goes to a file while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        file.open();
        // Flushing first sends anything already buffered to the real output rather than to the
        // file.
        std::fflush(stdout);
        // The original descriptor is kept in saved for restore, and dup2 then points descriptor 1
        // at the temporary file.
        saved = ::dup(STDOUT_FILENO);
        ::dup2(file.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }

    // Ends the capture.
    QStringList lines()
    {
        restore();
        file.seek(0);
        // Reads the file from its start as Latin-1, one entry per non-empty line.
        return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    void restore()
    {
        // saved is -1 once restored, so lines() followed by the destructor restores only once.
        if (saved < 0)
            return;
        // Flushing before switching back puts any text still in stdio's buffer into the file.
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};

struct Step
{
    char kind; // 'T' trigger, 'K' timer tick, 'S' switched off and on
    qint64 now;
    qint64 stamp; // triggers only
    int sequence; // triggers only
    QVector<QPair<int, qint64>> sent; // sequence and timestamp of each cell sent
};

} // namespace

// Lets QVector<Step> serve as a QTest column.
Q_DECLARE_METATYPE(QVector<Step>)

class tst_PoseInterpolatorEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void delaysInTicks_data();
    void delaysInTicks();
    void sendClock_data();
    void sendClock();
    void samplesEachJoint_data();
    void samplesEachJoint();
    void periodEstimate_data();
    void periodEstimate();
    void skeletonsKeepTheirOwnSlots();
    void thirteenthSkeletonWaitsForAFreeSlot();
    void posesPassWithoutAConsumer();
    void timerSendsOnceSwitchedOn();
    void removedEngineSendsNothing();
    void timingTracesFromTwoThreadsStayWhole();
    void debugDelayTracesEachSkeleton();

private:
    // Left switched off, so that its own 1 ms timer stays still: the tests
    // call the timer's slot themselves.
    Rig build(int ticksPerSecond = 1000, bool withOutput = true);
};

Rig tst_PoseInterpolatorEngine::build(int ticksPerSecond, bool withOutput)
{
    Rig rig(ticksPerSecond);
    // The company's timer is a clone of the rig's clock, so setting rig.clock moves the worker's
    // time too.
    graph->company->setTimer(rig.clock.clone());
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
    rig.interpolator = graph->make<PoseInterpolatorEngine>(worker, [&] {
        return new PoseInterpolatorEngine(QStringLiteral("poseInterpolator"), worker);
    });
    rig.poses = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("poses"), graph->main,
                                { { "pose", true, RecordKind::Pose, 64, "JointPose" } });
    });
    rig.triggers = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("frames"), graph->main,
                                { { "trigger", true, RecordKind::Bytes, 4, "" } });
    });
    rig.sink = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("sink"), graph->main,
                                { { "pose", false, RecordKind::Pose, 0, "" } });
    });
    // Each input link has two cells; sendPoses and trigger wait for each cell to come back before
    // sending the next.
    Valve::link(rig.poses->outlet("pose"), 2, rig.interpolator->inlet("pose in"), 0);
    Valve::link(rig.triggers->outlet("trigger"), 2, rig.interpolator->inlet("trigger in"), 0);
    if (withOutput)
        rig.linkOutput(16);
    // Warnings are on, so tests can count them through Flow::MessageLog.
    Flow::runIn(rig.interpolator.data(),
                [&] { rig.interpolator->enableWarnings->requestValue(true); });
    return rig;
}

void tst_PoseInterpolatorEngine::delaysInTicks_data()
{
    QTest::addColumn<int>("ticksPerSecond");
    QTest::addColumn<double>("ms");
    QTest::addColumn<qint64>("ticks");

    // At 1000 ticks per second, 20 ms is 20 ticks, and half a tick is expected to give 0.
    QTest::newRow("20 ms") << 1000 << 20.0 << 20LL;
    QTest::newRow("half a tick") << 1000 << 0.5 << 0LL;
    // 9 ms at 90 kHz must give exactly 810 ticks, not one fewer.
    QTest::newRow("90 kHz, 9 ms loses no tick") << 90000 << 9.0 << 810LL;
    QTest::newRow("90 kHz, half a ms") << 90000 << 0.5 << 45LL;
    QTest::newRow("nanoseconds") << 1000000000 << 50.0 << 50000000LL;
}

void tst_PoseInterpolatorEngine::delaysInTicks()
{
    QFETCH(int, ticksPerSecond);
    QFETCH(double, ms);
    QFETCH(qint64, ticks);

    Rig rig = build(ticksPerSecond);
    PoseInterpolatorEngine *engine = rig.interpolator.data();
    qint64 got[4] = {};
    double period = 0;
    Flow::runIn(engine, [&] {
        // The period is read before any delay changes; it starts at a 25th of a second, which is
        // 40 ticks at 1000 per second.
        period = engine->period;
        // All four delays get the same milliseconds and must convert alike.
        engine->sendDelay->requestValue(ms);
        engine->sampleDelay->requestValue(ms);
        engine->smoothing->requestValue(ms);
        engine->keepAlive->requestValue(ms);
        got[0] = engine->sendDelayTicks;
        got[1] = engine->sampleDelayTicks;
        got[2] = engine->smoothingTicks;
        got[3] = engine->keepAliveTicks;
    });
    for (qint64 value : got)
        QCOMPARE(value, ticks);
    QCOMPARE(period, ticksPerSecond / 25.0);
}

void tst_PoseInterpolatorEngine::sendClock_data()
{
    QTest::addColumn<QVector<Step>>("steps");
    QTest::addColumn<int>("lateWarnings");

    // sendDelay 20, sampleDelay 40, period 40: a trigger stamped a sends at
    // a + 20 a cell stamped a - 20.
    const Step first{ 'T', 1000, 1000, 100, {} };
    // The first send carries sequence 100 and stamp 1020 - 40 = 980.
    const Step firstSend{ 'K', 1020, 0, 0, { { 100, 980 } } };
    // A tick at 1019 sends nothing, and the second tick at 1020 sends nothing because that instant
    // was already served.
    QTest::newRow("triggers every period")
            << QVector<Step>{ first,
                              { 'K', 1019, 0, 0, {} },
                              firstSend,
                              { 'K', 1020, 0, 0, {} },
                              { 'T', 1040, 1040, 101, {} },
                              { 'K', 1060, 0, 0, { { 101, 1020 } } },
                              { 'T', 1080, 1080, 102, {} },
                              { 'K', 1100, 0, 0, { { 102, 1060 } } } }
            << 0;
    // Trigger 102 never comes, so the clock moves on one period and sends 102 at 1100 by itself.
    QTest::newRow("a missing trigger")
            << QVector<Step>{ first,
                              firstSend,
                              { 'T', 1040, 1040, 101, {} },
                              { 'K', 1060, 0, 0, { { 101, 1020 } } },
                              { 'K', 1100, 0, 0, { { 102, 1060 } } },
                              // re-anchored on the instant just served: not twice
                              { 'T', 1100, 1080, 102, {} },
                              { 'K', 1100, 0, 0, {} },
                              { 'K', 1140, 0, 0, { { 103, 1100 } } } }
            << 0;
    // Trigger 101 arrives at 1070, after its send instant 1060. It is not sent, one late warning
    // is counted, and the clock sends 102 at 1100.
    QTest::newRow("a late trigger") << QVector<Step>{ first,
                                                      firstSend,
                                                      { 'T', 1070, 1040, 101, {} },
                                                      { 'K', 1099, 0, 0, {} },
                                                      { 'K', 1100, 0, 0, { { 102, 1060 } } } }
                                    << 1;
    // The clock jumps from 1020 to 2020, which is 25 periods. One cell goes out with sequence 125
    // and stamp 1980, none for the missed instants, and the next follows a period later at 2060.
    QTest::newRow("a stall sends once") << QVector<Step>{ first,
                                                          firstSend,
                                                          { 'K', 2020, 0, 0, { { 125, 1980 } } },
                                                          { 'K', 2020, 0, 0, {} },
                                                          { 'K', 2059, 0, 0, {} },
                                                          { 'K', 2060, 0, 0, { { 126, 2020 } } } }
                                        << 0;
    // Zero means "no time": the send clock runs on as if it had not come.
    QTest::newRow("a trigger stamped 0") << QVector<Step>{ first,
                                                           firstSend,
                                                           { 'T', 1030, 0, 555, {} },
                                                           { 'K', 1030, 0, 0, {} },
                                                           { 'K', 1059, 0, 0, {} },
                                                           { 'K', 1060, 0, 0, { { 101, 1020 } } },
                                                           { 'T', 1080, 1080, 102, {} },
                                                           { 'K', 1100, 0, 0, { { 102, 1060 } } } }
                                         << 0;
    // After a late trigger with sequence INT_MAX, the next sequence wraps to INT_MIN, then INT_MIN
    // + 1.
    QTest::newRow("a late trigger carrying INT_MAX") << QVector<Step>{
        first,
        firstSend,
        { 'T', 1070, 1040, std::numeric_limits<int>::max(), {} },
        { 'K', 1100, 0, 0, { { std::numeric_limits<int>::min(), 1060 } } },
        { 'K', 1140, 0, 0, { { std::numeric_limits<int>::min() + 1, 1100 } } }
    } << 1;
    // Every step of the send clock wraps past INT_MAX.
    QTest::newRow("INT_MAX on time, then the next send")
            << QVector<Step>{ { 'T', 1000, 1000, std::numeric_limits<int>::max(), {} },
                              { 'K', 1020, 0, 0, { { std::numeric_limits<int>::max(), 980 } } },
                              { 'K', 1060, 0, 0, { { std::numeric_limits<int>::min(), 1020 } } } }
            << 0;
    // A stall of three periods from INT_MAX - 1 wraps to INT_MIN + 1 at 1140, stamped 1100.
    QTest::newRow("a stall across INT_MAX") << QVector<Step>{
        { 'T', 1000, 1000, std::numeric_limits<int>::max() - 1, {} },
        { 'K', 1020, 0, 0, { { std::numeric_limits<int>::max() - 1, 980 } } },
        { 'K', 1140, 0, 0, { { std::numeric_limits<int>::min() + 1, 1100 } } }
    } << 0;
    // After switching off and on, nothing goes out until a new trigger anchors the clock again;
    // trigger 103 at 1120 sends at 1140.
    QTest::newRow("switched off and on") << QVector<Step>{ first,
                                                           firstSend,
                                                           { 'S', 1030, 0, 0, {} },
                                                           { 'K', 1060, 0, 0, {} },
                                                           { 'K', 1100, 0, 0, {} },
                                                           { 'T', 1120, 1120, 103, {} },
                                                           { 'K', 1140, 0, 0, { { 103, 1100 } } } }
                                         << 0;
}

void tst_PoseInterpolatorEngine::sendClock()
{
    QFETCH(QVector<Step>, steps);
    QFETCH(int, lateWarnings);

    Rig rig = build();
    // Poses from 900 to 1200 cover every instant the steps sample.
    rig.sendPoseRun(3, 2, 900, 1200);
    const Flow::MessageLog log;
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        if (step.kind == 'T')
            rig.trigger(step.now, step.stamp, step.sequence);
        else if (step.kind == 'K')
            rig.tick(step.now);
        else
            rig.switchOffAndOn();
        // Each step is drained on its own and must send exactly the cells it lists.
        const QList<ReceivedCell> sent = rig.drain();
        QVector<QPair<int, qint64>> got;
        for (const ReceivedCell &cell : sent) {
            got.append({ cell.sequence, cell.timestamp });
            QCOMPARE(cell.size, 2);
            QCOMPARE(cell.poses[0].cluster, 3);
            // Every cell carries the trigger's tag, including those the clock sends without a
            // trigger of their own.
            QCOMPARE(cell.tag, 0.5);
        }
        if (got != step.sent) {
            QString text;
            for (const auto &cell : got)
                text += QString(" (%1, %2)").arg(cell.first).arg(cell.second);
            // The failure message lists what that step sent.
            QFAIL(qPrintable(QString("step %1 at %2 sent%3").arg(i).arg(step.now).arg(text)));
        }
    }
    // Late triggers are reported at debug level, once each.
    QCOMPARE(log.count(QtDebugMsg, "Increase send delay!"), lateWarnings);
}

void tst_PoseInterpolatorEngine::samplesEachJoint_data()
{
    // With the default delays, the tick at 1020 samples at 1020 - 40 = 980, so x = 98.
    QTest::addColumn<double>("sendDelay");
    QTest::addColumn<double>("sampleDelay");
    QTest::addColumn<double>("smoothing");
    QTest::addColumn<double>("x"); // of joint 0; joint 1 is 100 more

    // Poses every 10 ticks from 900 to 1200, x = t / 10; trigger at 1000.
    QTest::newRow("defaults") << 20.0 << 40.0 << 0.0 << 98.0;
    // A sampleDelay of 0 samples at the send instant 1020, so x = 102.
    QTest::newRow("at the send instant") << 20.0 << 0.0 << 0.0 << 102.0;
    // sendDelay 50 sends at 1050 and samples at 1010, so x = 101.
    QTest::newRow("longest send delay") << 50.0 << 40.0 << 0.0 << 101.0;
    // A 20-tick window ending at 980 averages x from 96 to 98, which gives 97.
    QTest::newRow("smoothing 20") << 20.0 << 40.0 << 20.0 << 97.0;
    // [955, 980] averages x from 95.5 to 98, which gives 96.75.
    QTest::newRow("smoothing 25, off the stored instants") << 20.0 << 40.0 << 25.0 << 96.75;
    // [380, 1020]: x held at 90 for 520 ticks, then a mean of 96 for 120.
    QTest::newRow("window before the oldest pose")
            << 20.0 << 0.0 << 640.0 << (90.0 * 520 + 96.0 * 120) / 640;
}

void tst_PoseInterpolatorEngine::samplesEachJoint()
{
    QFETCH(double, sendDelay);
    QFETCH(double, sampleDelay);
    QFETCH(double, smoothing);
    QFETCH(double, x);

    Rig rig = build();
    Flow::runIn(rig.interpolator.data(), [&] {
        rig.interpolator->sendDelay->requestValue(sendDelay);
        rig.interpolator->sampleDelay->requestValue(sampleDelay);
        rig.interpolator->smoothing->requestValue(smoothing);
    });
    rig.sendPoseRun(3, 2, 900, 1200);
    rig.trigger(1000, 1000, 100);
    QVERIFY(rig.drain().isEmpty());
    // A tick at the send instant 1000 + sendDelay makes the only send.
    rig.tick(1000 + qint64(sendDelay));
    const QList<ReceivedCell> sent = rig.drain();
    QCOMPARE(sent.size(), 1);
    const ReceivedCell &cell = sent.first();
    // The cell is stamped with its sample instant, the send instant minus sampleDelay.
    QCOMPARE(cell.timestamp, 1000 + qint64(sendDelay) - qint64(sampleDelay));
    QCOMPARE(cell.sequence, 100);
    QCOMPARE(cell.size, 2);
    for (int j = 0; j < 2; ++j) {
        QCOMPARE(cell.poses[j].id, j);
        QCOMPARE(cell.poses[j].cluster, 3);
        QCOMPARE(cell.poses[j].pos[0], x + 100 * j);
        // y is the skeleton and rot[2] the 7 that sendPoses set, so non-position fields come
        // through for each joint.
        QCOMPARE(cell.poses[j].pos[1], 3.0);
        QCOMPARE(cell.poses[j].rot[2], 7.0);
    }
}

void tst_PoseInterpolatorEngine::periodEstimate_data()
{
    QTest::addColumn<int>("triggers"); // every 40 ticks before the last gap
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<double>("period");

    // The rows fit a step of a tenth of the deviation: 40 + (44 - 40)/10 = 40.4 and 40 + (1000 -
    // 40)/10 = 136. Repeated, backward and over-a-second gaps leave 40.
    QTest::newRow("early, 44") << 10 << 44LL << 40.4;
    QTest::newRow("early, a repeated stamp") << 10 << 0LL << 40.0;
    QTest::newRow("early, backwards") << 10 << -40LL << 40.0;
    QTest::newRow("early, one second") << 10 << 1000LL << 136.0;
    QTest::newRow("early, beyond a second") << 10 << 1001LL << 40.0;
    QTest::newRow("settled, 44") << 100 << 44LL << 40.4;
    QTest::newRow("settled, two periods") << 100 << 80LL << 40.0;
    // Once settled, 124 fits 124 - 2·40 = 44, which gives 40.4; two whole periods and half a
    // period leave 40.
    QTest::newRow("settled, three periods and 4") << 100 << 124LL << 40.4;
    QTest::newRow("settled, half a period") << 100 << 20LL << 40.0;
    QTest::newRow("settled, beyond a second") << 100 << 1001LL << 40.0;
}

void tst_PoseInterpolatorEngine::periodEstimate()
{
    QFETCH(int, triggers);
    QFETCH(qint64, gap);
    QFETCH(double, period);

    Rig rig = build();
    qint64 stamp = 10000;
    // Regular triggers come 40 ticks apart, each arriving at its stamp.
    for (int i = 0; i < triggers; ++i, stamp += 40)
        rig.trigger(stamp, stamp, i);
    // The loop left stamp one period past the last trigger, so this puts the final trigger `gap`
    // after it.
    stamp += gap - 40;
    // Arrival is at least one period after the previous one, so the clock never runs backwards,
    // even for repeated or backward stamps.
    rig.trigger(qMax<qint64>(stamp, 10000 + 40 * triggers), stamp, triggers);
    double estimate = 0;
    int count = 0;
    Flow::runIn(rig.interpolator.data(), [&] {
        estimate = rig.interpolator->period;
        count = rig.interpolator->triggerCount;
    });
    QCOMPARE(estimate, period);
    // Every trigger is counted, including those the estimate ignored.
    QCOMPARE(count, triggers + 1);
}

// Skeletons 0 and 12, 1 and 13 would share slots if taken modulo 12.
void tst_PoseInterpolatorEngine::skeletonsKeepTheirOwnSlots()
{
    Rig rig = build();
    const QList<int> clusters{ 0, 12, 1, 13 };
    // Joint counts of 1 + cluster % 3 and y = cluster tell the skeletons' cells apart.
    for (qint64 t = 900; t <= 1100; t += 10) {
        for (int cluster : clusters)
            rig.sendPoses(cluster, 1 + cluster % 3, t);
    }
    rig.trigger(1000, 1000, 100);
    // The tick at 1020 samples at 980.
    rig.tick(1020);
    const QList<ReceivedCell> sent = rig.drain();
    // One cell per skeleton, each holding only its own joints.
    QCOMPARE(sent.size(), clusters.size());
    QList<int> seen;
    for (const ReceivedCell &cell : sent) {
        const int cluster = cell.poses.first().cluster;
        seen.append(cluster);
        QCOMPARE(cell.size, 1 + cluster % 3);
        for (const JointPose &pose : cell.poses) {
            QCOMPARE(pose.cluster, cluster);
            QCOMPARE(pose.pos[1], double(cluster));
            QCOMPARE(pose.pos[0], xAt(980, pose.id));
        }
        QCOMPARE(cell.sequence, 100);
    }
    std::sort(seen.begin(), seen.end());
    QCOMPARE(seen, (QList<int>{ 0, 1, 12, 13 }));
}

void tst_PoseInterpolatorEngine::thirteenthSkeletonWaitsForAFreeSlot()
{
    Rig rig = build();
    const Flow::MessageLog log;
    // Sends four poses each for 13 skeletons; the test expects 12 to get slots and skeleton 12 to
    // be warned about once.
    for (int cluster = 0; cluster <= 12; ++cluster)
        rig.sendPoseRun(cluster, 1, 900, 930);
    QCOMPARE(log.count(QtWarningMsg, "no free slot for skeleton 12"), 1);
    QCOMPARE(log.count(QtWarningMsg, "no free slot"), 1); // once, not per pose
    // Triggered at 960, sent at 980, sampled at 940.
    rig.trigger(960, 960, 100);
    rig.tick(980);
    QList<ReceivedCell> sent = rig.drain();
    QCOMPARE(sent.size(), 12);
    for (const ReceivedCell &cell : sent)
        QVERIFY(cell.poses.first().cluster != 12);

    // Skeleton 5 goes on; the others fall silent and free their slots at the
    // next trigger.
    rig.sendPoseRun(5, 1, 940, 1060);
    rig.trigger(1040, 1040, 101);
    rig.sendPoseRun(12, 1, 1000, 1060);
    // The tick at 1060 samples at 1020, which both remaining skeletons cover.
    rig.tick(1060);
    sent = rig.drain();
    QCOMPARE(sent.size(), 2);
    QList<int> clusters;
    for (const ReceivedCell &cell : sent) {
        clusters.append(cell.poses.first().cluster);
        QCOMPARE(cell.poses.first().pos[0], xAt(1020, 0));
    }
    std::sort(clusters.begin(), clusters.end());
    QCOMPARE(clusters, (QList<int>{ 5, 12 }));
    // Skeleton 12 got its slot without a further warning.
    QCOMPARE(log.count(QtWarningMsg, "no free slot"), 1);
}

// Without a consumer the poses go straight back, unstored.
void tst_PoseInterpolatorEngine::posesPassWithoutAConsumer()
{
    Rig rig = build(1000, false);
    // Both ports declare the JointPose type.
    QCOMPARE(rig.interpolator->inlet("pose in")->properties.value("type").toString(),
             QString("JointPose"));
    QCOMPARE(rig.interpolator->outlet("pose out")->properties.value("type").toString(),
             QString("JointPose"));
    rig.sendPoseRun(3, 2, 900, 1000);
    // The output is linked only after the first poses went back unstored.
    rig.linkOutput(4);
    rig.trigger(1000, 1000, 100);
    // Nothing is stored yet, so the send at 1020 produces nothing.
    rig.tick(1020);
    QVERIFY(rig.drain().isEmpty());
    // After one stored pose, the clock's own next send at 1060 produces one cell.
    rig.sendPoses(3, 2, 1010);
    rig.tick(1060);
    QCOMPARE(rig.drain().size(), 1);
}

// Its own timer, not the test, reaches the send instant.
void tst_PoseInterpolatorEngine::timerSendsOnceSwitchedOn()
{
    Rig rig = build();
    // Switched on here, so its own timer calls onTimeout.
    Flow::runIn(rig.interpolator.data(), [&] { rig.interpolator->switchEngineOn(); });
    rig.sendPoseRun(3, 2, 900, 1000);
    rig.trigger(1000, 1000, 100);
    // Set from the main thread; the worker's timer picks up the new time.
    rig.clock.set(1020);
    QList<ReceivedCell> sent;
    // Drains until the first cell arrives; qWaitFor gives up after its default timeout.
    QVERIFY(QTest::qWaitFor([&] {
        sent += rig.drain();
        return !sent.isEmpty();
    }));
    // Switching off and then draining again confirms the timer sent that instant only once.
    Flow::runIn(rig.interpolator.data(), [&] { rig.interpolator->switchEngineOff(); });
    sent += rig.drain();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().sequence, 100);
    QCOMPARE(sent.first().poses.first().pos[0], xAt(980, 0));
}

void tst_PoseInterpolatorEngine::removedEngineSendsNothing()
{
    Rig rig = build();
    Flow::runIn(rig.interpolator.data(), [&] { rig.interpolator->switchEngineOn(); });
    rig.sendPoseRun(3, 2, 900, 1000);
    rig.trigger(1000, 1000, 100);
    // Removed on its thread before the send instant, so a direct tick afterwards must send
    // nothing.
    Flow::runIn(rig.interpolator.data(), [&] { rig.interpolator->remove(); });
    rig.tick(1020);
    QVERIFY(rig.drain().isEmpty());
}

// Two interpolators on two threads write their traces at the same time.
void tst_PoseInterpolatorEngine::timingTracesFromTwoThreadsStayWhole()
{
    Rig first = build();
    Rig second = build();
    const QList<Rig *> rigs{ &first, &second };
    StdoutCapture capture;
    for (Rig *rig : rigs) {
        Flow::runIn(rig->interpolator.data(), [&] {
            // Warnings are off and timing traces on, so every captured line must be one of the
            // three trace forms below.
            rig->interpolator->enableWarnings->requestValue(false);
            rig->interpolator->dumpTime->requestValue(true);
        });
        rig->sendPoseRun(3, 2, 900, 1200);
    }
    const int triggers = 20;
    for (int i = 0; i < triggers; ++i) {
        const qint64 stamp = 1000 + 40 * i;
        for (Rig *rig : rigs) {
            // Each trigger arrives 20 ticks after its stamp.
            rig->clock.set(stamp + 20);
            QVERIFY(rig->triggers->send("trigger", [&](Cell *cell) {
                cell->timestamp = stamp;
                cell->sequence = i;
            }));
        }
        for (Rig *rig : rigs) {
            // Waits for both rigs' triggers to return before the next round, so the two threads
            // trace at the same time.
            QVERIFY(QTest::qWaitFor([&] { return rig->triggers->returnedCount() == i + 1; }));
            rig->sync();
        }
    }
    const QStringList lines = capture.lines();

    // A number right-aligned in nine characters: the lookahead requires nine spaces, digits or
    // minus signs before the number is read.
    const QString field = "(?=[ \\d-]{9}) *-?\\d+";
    const QRegularExpression pose("^New pose for interpolation after " + field + " us being "
                                  + field + " us old\\.$");
    const QRegularExpression trigger("^Pose interpolation trigger( after " + field + " us)? being "
                                     + field + " us old\\.$");
    const QRegularExpression sending("^Sending after " + field + " us / " + field
                                     + " us too late$");
    // Every line must match one whole form; two threads mixing their text in one line would match
    // none.
    int counts[3] = {};
    for (const QString &line : lines) {
        const int kind = pose.match(line).hasMatch()      ? 0
                         : trigger.match(line).hasMatch() ? 1
                         : sending.match(line).hasMatch() ? 2
                                                          : -1;
        QVERIFY2(kind >= 0, qPrintable(line));
        ++counts[kind];
    }
    // Each rig writes 31 pose lines (900 to 1200 by 10), plus one trigger line and one send line
    // per trigger.
    QCOMPARE(counts[0], 2 * 31);
    QCOMPARE(counts[1], 2 * triggers);
    QCOMPARE(counts[2], 2 * triggers);
    // Ages are in microseconds: 20 ticks at 1000 per second are 20000 us, never 20.
    QCOMPARE(lines.count("Pose interpolation trigger being        20 us old."), 0);
    QCOMPARE(lines.count("Pose interpolation trigger being     20000 us old."), 2);
    // Only each rig's first trigger lacks the time since the previous one; the other 19 per rig
    // are each 40000 us apart.
    QCOMPARE(lines.count("Pose interpolation trigger after     40000 us being     20000 us old."),
             2 * (triggers - 1));
    // The pose stamped 910 is traced 10000 us after the one before, with a negative age because
    // its stamp is ahead of the clock.
    QCOMPARE(lines.count("New pose for interpolation after     10000 us being   -910000 us old."),
             2);
}

// With DEBUG_DELAY the interpolator traces each skeleton it sends instead.
void tst_PoseInterpolatorEngine::debugDelayTracesEachSkeleton()
{
    // The variable is set only around build, so it must be read while the interpolator is
    // constructed, and it is unset before later tests run.
    qputenv("DEBUG_DELAY", "");
    Rig rig = build();
    qunsetenv("DEBUG_DELAY");
    StdoutCapture capture;
    Flow::runIn(rig.interpolator.data(), [&] { rig.interpolator->dumpTime->requestValue(true); });
    rig.sendPoseRun(3, 2, 900, 1200);
    rig.trigger(1000, 1000, 100);
    // One send, which traces skeleton 3 in one line in place of the timing traces.
    rig.tick(1020);
    QCOMPARE(rig.drain().size(), 1);
    QCOMPARE(capture.lines(),
             QStringList{ "Interpolation of skeleton 3: @0 21:0.000000 21:0.000000 " });
}

// QTEST_MAIN creates the application object whose event loop sync and qWaitFor process.
QTEST_MAIN(tst_PoseInterpolatorEngine)
#include "tst_poseinterpolatorengine.moc"
