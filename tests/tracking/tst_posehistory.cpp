/*
 * Checks how PoseHistory stores poses and samples them, against hand-worked rows and against a
 * small reference model. historyOf stores the poses and marks each with its storing order, so a
 * test can tell which record a sample's rotation and length came from. storing walks the ring from
 * the newest slot backwards. sampling compares positions, copied fields, the warnings logged
 * through Flow::MessageLog and the trace text. The random test compares samples with heldPath,
 * pointSample and windowMean over the poses the ring still holds.
 */
#include "FlowFixture.h"
#include "PoseHistory.h"

#include <QRandomGenerator>
#include <QTextStream>
#include <QtTest>

#include <cmath>

namespace {

// A pose reduced to its stamp and x; historyOf derives y and z as -x and 2x, so one number checks
// all three axes.
struct Stored
{
    qint64 timestamp;
    double x;
};

// Each pose gets its order of storing in rot[0] and length, to tell which
// record the non-position fields of a sample came from.
PoseHistory historyOf(const QVector<Stored> &poses)
{
    PoseHistory history;
    for (int i = 0; i < poses.size(); ++i) {
        JointPose pose;
        pose.cluster = 3;
        pose.id = 5;
        pose.pos[0] = poses[i].x;
        pose.pos[1] = -poses[i].x;
        pose.pos[2] = 2 * poses[i].x;
        pose.rot[0] = i;
        pose.length = i;
        history.store(pose, poses[i].timestamp);
    }
    return history;
}

// An independent model of the position over time: linear between stored
// poses, held before the oldest and after the newest.
double heldPath(const QVector<Stored> &poses, double t)
{
    if (t <= poses.first().timestamp)
        return poses.first().x;
    for (int i = 1; i < poses.size(); ++i) {
        // Only reached with t past poses[i - 1], because earlier indices have already returned, so
        // ascending stamps give a positive divisor. For example, {0,0},{40,4} at t = 20 gives 0 +
        // 4·20/40 = 2.
        if (t <= poses[i].timestamp) {
            const Stored &a = poses[i - 1];
            const Stored &b = poses[i];
            return a.x + (b.x - a.x) * (t - a.timestamp) / double(b.timestamp - a.timestamp);
        }
    }
    // After the newest pose the path holds its value, unlike pointSample's short extrapolation.
    return poses.last().x;
}

// The sample at one instant: interpolated, extrapolated at most four sample
// intervals beyond the newest, otherwise the newest; the oldest before all.
double pointSample(const QVector<Stored> &poses, qint64 t)
{
    if (t < poses.first().timestamp)
        return poses.first().x;
    if (t <= poses.last().timestamp)
        return heldPath(poses, double(t));
    // A single pose gives no interval to extrapolate with.
    if (poses.size() < 2)
        return poses.last().x;
    const Stored &a = poses[poses.size() - 2];
    const Stored &b = poses.last();
    // With {0,0},{40,4},{80,8}, t = 240 lies 160 = 4·40 past the newest and gives 4 + 4·200/40 =
    // 24, while t = 241 falls back to 8, as the sampling rows expect.
    if (t - b.timestamp > 4 * (b.timestamp - a.timestamp))
        return b.x;
    return a.x + (b.x - a.x) * (t - a.timestamp) / double(b.timestamp - a.timestamp);
}

// The path is linear within each tick, so the midpoint sum is its exact mean.
double windowMean(const QVector<Stored> &poses, qint64 t0, qint64 t1)
{
    double sum = 0;
    // Tick t covers [t, t + 1], and stamps are whole ticks, so no bend of the path lies inside a
    // tick. Callers need t1 > t0 (storedInside guarantees it), or the division below is by zero.
    for (qint64 t = t0; t < t1; ++t)
        sum += heldPath(poses, t + 0.5);
    return sum / double(t1 - t0);
}

// True when some stamp lies in the half-open window (t0, t1]. The reference then averages the
// window; otherwise it samples the instant t1. A point window with t0 = t1 always gives false.
bool storedInside(const QVector<Stored> &poses, qint64 t0, qint64 t1)
{
    for (const Stored &p : poses) {
        if (p.timestamp > t0 && p.timestamp <= t1)
            return true;
    }
    return false;
}

} // namespace

// Lets QVector<Stored> serve as a QTest data column.
Q_DECLARE_METATYPE(QVector<Stored>)

class tst_PoseHistory : public QObject
{
    Q_OBJECT
private slots:
    void storing_data();
    void storing();
    void sampling_data();
    void sampling();
    void matchesReferenceOnRandomHistories();
};

// Each row stores the poses in the given order and lists, oldest first, the stamps and x values
// the ring must still hold.
void tst_PoseHistory::storing_data()
{
    QTest::addColumn<QVector<Stored>>("poses");
    QTest::addColumn<QVector<qint64>>("timestamps"); // oldest first
    QTest::addColumn<QVector<double>>("xs");

    QTest::newRow("in order") << QVector<Stored>{ { 0, 0 }, { 40, 4 }, { 80, 8 } }
                              << QVector<qint64>{ 0, 40, 80 } << QVector<double>{ 0, 4, 8 };
    // A stamp equal to the newest replaces that record in place, leaving two records with the
    // newest at x = 6.
    QTest::newRow("equal replaces the newest")
            << QVector<Stored>{ { 0, 0 }, { 40, 4 }, { 40, 6 } } << QVector<qint64>{ 0, 40 }
            << QVector<double>{ 0, 6 };
    // A stamp older than the newest discards everything stored before it, leaving only 20 and 30.
    QTest::newRow("older restarts")
            << QVector<Stored>{ { 0, 0 }, { 40, 4 }, { 80, 8 }, { 20, 1 }, { 30, 2 } }
            << QVector<qint64>{ 20, 30 } << QVector<double>{ 1, 2 };
    QVector<Stored> many;
    QVector<qint64> lastTimes;
    QVector<double> lastXs;
    // Makes 35 stores at 10-tick steps; the row expects only the last 32 (i from 3) to remain, so
    // the first three are overwritten.
    for (int i = 0; i < 35; ++i) {
        many.append({ 10 * i, double(i) });
        if (i >= 3) {
            lastTimes.append(10 * i);
            lastXs.append(i);
        }
    }
    QTest::newRow("the 33rd overwrites the oldest") << many << lastTimes << lastXs;
}

void tst_PoseHistory::storing()
{
    QFETCH(QVector<Stored>, poses);
    QFETCH(QVector<qint64>, timestamps);
    QFETCH(QVector<double>, xs);

    const PoseHistory history = historyOf(poses);
    QCOMPARE(history.count, timestamps.size());
    // Walks back from the newest slot and steps from 0 to capacity - 1 when it wraps. Each age is
    // compared with the expected list read from its end.
    int k = history.newest;
    for (int age = 0; age < history.count; ++age) {
        const int expected = timestamps.size() - 1 - age;
        QCOMPARE(history.timestamps[k], timestamps[expected]);
        QCOMPARE(history.records[k].pos[0], xs[expected]);
        k = k == 0 ? PoseHistory::capacity - 1 : k - 1;
    }
    QCOMPARE(history.newestTimestamp(), timestamps.last());
}

void tst_PoseHistory::sampling_data()
{
    QTest::addColumn<QVector<Stored>>("poses");
    QTest::addColumn<qint64>("t0");
    QTest::addColumn<qint64>("t1");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("source"); // the pose rot and length come from
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("trace");

    // x = t / 10 from 0 to 80; the worked numbers below use this history.
    const QVector<Stored> three{ { 0, 0 }, { 40, 4 }, { 80, 8 } };
    const QString tooOld = "All stored poses are too old!";
    const QString notEnough = "Not enough old stored poses!";
    const QString newestOld = "Most recent stored pose is too old!";

    // 60 lies halfway between the poses at 40 and 80, so x = 6, with rot and length taken from
    // pose 2.
    QTest::newRow("interpolation")
            << three << 60LL << 60LL << 6.0 << 2 << QStringList() << "0:0.500000 ";
    QTest::newRow("at a stored instant")
            << three << 40LL << 40LL << 4.0 << 2 << QStringList() << "0:0.000000 ";
    // 200 lies 120 past the newest, within 4·40, so x = 4 + 4·(200 - 40)/40 = 20.
    QTest::newRow("extrapolation")
            << three << 200LL << 200LL << 20.0 << 2 << QStringList() << "L0 ";
    QTest::newRow("extrapolation limit")
            << three << 240LL << 240LL << 24.0 << 2 << QStringList() << "L0 ";
    QTest::newRow("beyond the limit")
            << three << 241LL << 241LL << 8.0 << 2 << QStringList{ tooOld } << "L0 ";
    // The window [20, 60] averages x rising from 2 to 6, which gives 4 and no warning.
    QTest::newRow("window") << three << 20LL << 60LL << 4.0 << 2 << QStringList()
                            << "2:0.500000/1:0.500000 ";
    // [60, 100] has a mean of 7 over 60 to 80, then 8 held over 80 to 100, which gives 7.5 and the
    // newest-too-old warning.
    QTest::newRow("window past the newest")
            << three << 60LL << 100LL << 7.5 << 2 << QStringList{ newestOld } << "1:0.500000/E ";
    // One pose gives no interval, so 60 gets the held x = 3 and a too-old warning; source 0 is
    // that single pose.
    QTest::newRow("single pose") << QVector<Stored>{ { 50, 3 } } << 60LL << 60LL << 3.0 << 0
                                 << QStringList{ tooOld } << "L0 ";
    QTest::newRow("single pose, window before it")
            << QVector<Stored>{ { 50, 3 } } << 20LL << 60LL << 3.0 << 0
            << QStringList{ notEnough, tooOld } << "L0 ";
    QTest::newRow("all too young") << three << -10LL << -10LL << 0.0 << 0
                                   << QStringList{ "All stored poses are too young!" } << "Y0 ";
    QTest::newRow("too young by seconds")
            << three << -5000LL << -5000LL << 0.0 << 0
            << QStringList{ "All stored poses are too young!" } << "Y5 ";
    // With {0,0},{1000,1}, the instant 3000 lies 2000 past the newest, within 4·1000, so x =
    // 3000/1000 = 3.
    QTest::newRow("extrapolation by seconds") << QVector<Stored>{ { 0, 0 }, { 1000, 1 } } << 3000LL
                                              << 3000LL << 3.0 << 1 << QStringList() << "L2 ";
    // Equal stamps would give 0/0 weights here and a false "too old".
    QTest::newRow("equal stamps keep the last")
            << QVector<Stored>{ { 0, 0 }, { 40, 4 }, { 40, 6 } } << 60LL << 60LL << 9.0 << 2
            << QStringList() << "L0 ";
    // Storing 20 after 80 leaves only {20, 1}, stored fourth (source 3); 10 lies before it, so the
    // value is held and warned too young.
    QTest::newRow("older stamp restarts")
            << QVector<Stored>{ { 0, 0 }, { 40, 4 }, { 80, 8 }, { 20, 1 } } << 10LL << 10LL << 1.0
            << 3 << QStringList{ "All stored poses are too young!" } << "Y0 ";
    // Extrapolating back to t0 would give x = -60 there and a mean of -28.
    QTest::newRow("long window holds the oldest")
            << QVector<Stored>{ { 0, 0 }, { 40, 4 } } << -600LL << 40LL << 0.125 << 1
            << QStringList{ notEnough, newestOld } << "1:0.000000/E ";
    // [-20, 20] holds 0 for 20 ticks, then has a mean of 1 for 20 ticks, which gives 0.5.
    QTest::newRow("window from before the oldest")
            << three << -20LL << 20LL << 0.5 << 2 << QStringList{ notEnough }
            << "2:0.000000/2:0.500000 ";
    // [-40, 80] holds 0 for 40 ticks, then has a mean of 2 over 0 to 40 and a mean of 6 over 40 to
    // 80.
    QTest::newRow("window back to the oldest")
            << three << -40LL << 80LL << (0 * 40 + 2 * 40 + 6 * 40) / 120.0 << 2
            << QStringList{ notEnough, newestOld } << "2:0.000000/E ";
}

void tst_PoseHistory::sampling()
{
    QFETCH(QVector<Stored>, poses);
    QFETCH(qint64, t0);
    QFETCH(qint64, t1);
    QFETCH(double, x);
    QFETCH(int, source);
    QFETCH(QStringList, warnings);
    QFETCH(QString, trace);

    const PoseHistory history = historyOf(poses);
    JointPose out;
    QString traced;
    // The trace column is written in fixed notation with six digits.
    QTextStream stream(&traced);
    stream.setRealNumberNotation(QTextStream::FixedNotation);
    stream.setRealNumberPrecision(6);
    QStringList logged;
    {
        const Flow::MessageLog log; // one at a time: the logs do not nest
        history.sample(t0, t1, &out, true, &stream);
        logged = log.lines();
    }
    // Flushing moves the stream's buffered text into traced before the comparison.
    stream.flush();

    // y and z must come from the same sample as x, and rot and length from the record named by
    // source; cluster and id carry over unchanged.
    QCOMPARE(out.pos[0], x);
    QCOMPARE(out.pos[1], -x);
    QCOMPARE(out.pos[2], 2 * x);
    QCOMPARE(out.rot[0], double(source));
    QCOMPARE(out.length, double(source));
    QCOMPARE(out.cluster, 3);
    QCOMPARE(out.id, 5);
    QCOMPARE(logged, warnings);
    QCOMPARE(traced, trace);

    // A second run with the flag false and no stream must give the same x and log nothing.
    const Flow::MessageLog quiet;
    JointPose again;
    history.sample(t0, t1, &again, false, nullptr);
    QCOMPARE(again.pos[0], x);
    QVERIFY(quiet.lines().isEmpty());
}

void tst_PoseHistory::matchesReferenceOnRandomHistories()
{
    // A fixed seed makes every round reproducible.
    QRandomGenerator random(20240917);
    for (int round = 0; round < 300; ++round) {
        QVector<Stored> poses;
        // Stamps start anywhere in [-1000, 1000) and rise by 1 to 50 ticks, so they are strictly
        // ascending, as the model functions need.
        qint64 t = random.bounded(-1000, 1000);
        const int stores = 1 + random.bounded(40);
        for (int i = 0; i < stores; ++i) {
            poses.append({ t, random.bounded(20.0) - 10 });
            t += 1 + random.bounded(50);
        }
        const PoseHistory history = historyOf(poses);
        // The ring keeps only the newest capacity poses, so the model uses just those.
        const QVector<Stored> kept = poses.mid(qMax(0, poses.size() - PoseHistory::capacity));
        for (int window = 0; window < 20; ++window) {
            // t1 runs from 100 before the oldest kept pose to 300 past the newest, which reaches
            // the hold, interpolation and extrapolation cases.
            const qint64 t1 = random.bounded(int(kept.first().timestamp) - 100,
                                             int(kept.last().timestamp) + 300);
            // Every fourth window is a single instant; the others span up to 640 ticks.
            const qint64 t0 = t1 - (window % 4 == 0 ? 0 : random.bounded(641));
            JointPose out;
            history.sample(t0, t1, &out, false, nullptr);
            const double expected
                    = storedInside(kept, t0, t1) ? windowMean(kept, t0, t1) : pointSample(kept, t1);
            QVERIFY2(std::isfinite(out.pos[0]) && std::isfinite(out.pos[1])
                             && std::isfinite(out.pos[2]),
                     qPrintable(QString("round %1 window [%2, %3]").arg(round).arg(t0).arg(t1)));
            // The tolerance is relative, 1e-9, with 1 added so that values near zero are compared
            // absolutely.
            QVERIFY2(std::abs(out.pos[0] - expected) <= 1e-9 * (1 + std::abs(expected)),
                     qPrintable(QString("round %1 window [%2, %3]: %4 instead of %5")
                                        .arg(round)
                                        .arg(t0)
                                        .arg(t1)
                                        .arg(out.pos[0], 0, 'g', 17)
                                        .arg(expected, 0, 'g', 17)));
        }
    }
}

// No application object is created, since the history needs no event loop.
QTEST_APPLESS_MAIN(tst_PoseHistory)
#include "tst_posehistory.moc"
