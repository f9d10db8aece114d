/*
 * Tests the time helpers: the wall-clock millisecond timer, the tick conversions every
 * AbstractTimer makes at its rate, how QThreadScheduler::sleepFor picks a unit and rounds, and how
 * the scheduler sets and restores thread priority. RateTimer gives any rate with a fixed now(), so
 * only the arithmetic is checked. bitsOf lets double results be compared bit for bit. The priority
 * tests run on a WorkerThread started at LowPriority, so each change or refusal shows against a
 * known value.
 */
#include "ChildProcess.h"
#include "QDateTimeTimer.h"
#include "QThreadScheduler.h"
#include "WorkerThread.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using Media::QDateTimeTimer;
using Media::QThreadScheduler;
using Sleep = Media::QThreadScheduler::Sleep;

Q_DECLARE_METATYPE(Sleep::Unit)

namespace {

// A clock of any rate that stands at 0: for the conversions.
class RateTimer : public Media::AbstractTimer
{
public:
    explicit RateTimer(int ticksPerSecond)
        : AbstractTimer(ticksPerSecond)
    { }
    qint64 now() const override { return 0; }
    AbstractTimer *clone() const override { return new RateTimer(ticksPerSecond); }
};

// Exact, where QCOMPARE of doubles would forgive the last bits.
quint64 bitsOf(double value)
{
    // Copying the bytes gives the exact pattern, so two doubles match only when identical; memcpy
    // avoids the aliasing a pointer cast would break.
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void timerReadsWallClockMilliseconds()
    {
        const QDateTimeTimer timer;
        QCOMPARE(timer.ticksPerSecond, 1000);
        QCOMPARE(timer.tickFrequency, 1000.0);
        QCOMPARE(timer.secondsPerTick, 0.001);
        // Bracketing the reading between two wall-clock reads lets it pass however slow the
        // machine is.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 now = timer.now();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(before <= now && now <= after);
        const std::unique_ptr<Media::AbstractTimer> clone(timer.clone());
        QVERIFY(dynamic_cast<QDateTimeTimer *>(clone.get()));
        QCOMPARE(clone->ticksPerSecond, 1000);
    }

    void nanosecondsAreExact_data()
    {
        QTest::addColumn<int>("ticksPerSecond");
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<qint64>("nanoseconds");
        QTest::newRow("zero") << 1000 << 0LL << 0LL;
        QTest::newRow("one millisecond") << 1000 << 1LL << 1000000LL;
        QTest::newRow("minus one millisecond") << 1000 << -1LL << -1000000LL;
        // Rows round to the nearest nanosecond: at 3 ticks per second one tick is 333333333.33 ns
        // and goes down, two are 666666666.67 and go up; at 7 per second -1 tick is -142857142.86
        // and goes to -142857143.
        QTest::newRow("a third, down") << 3 << 1LL << 333333333LL;
        QTest::newRow("two thirds, up") << 3 << 2LL << 666666667LL;
        QTest::newRow("negative, to the nearest") << 7 << -1LL << -142857143LL;
        // At 2000000000 per second a tick is half a nanosecond: 3 ticks make 1.5 and give 2, -1
        // tick makes -0.5 and gives 0, so halves go up, not away from zero.
        QTest::newRow("half up") << 2000000000 << 3LL << 2LL;
        QTest::newRow("negative half up") << 2000000000 << -1LL << 0LL;
        QTest::newRow("nanosecond clock") << 1000000000 << -12345LL << -12345LL;
        QTest::newRow("a century of milliseconds")
                << 1000 << 3155695200000LL << 3155695200000000000LL;
    }

    void nanosecondsAreExact()
    {
        QFETCH(int, ticksPerSecond);
        QFETCH(qint64, ticks);
        QFETCH(qint64, nanoseconds);
        QCOMPARE(RateTimer(ticksPerSecond).toNanoseconds(ticks), nanoseconds);
    }

    // Engines have always multiplied in this order; the results, and the
    // stamps and texts made from them, stay the same to the last bit.
    void floatingConversionsKeepTheirOrder()
    {
        const RateTimer millisecondClock(1000);
        QCOMPARE(bitsOf(millisecondClock.toSeconds(9)), bitsOf(0.009000000000000001));
        QCOMPARE(bitsOf(millisecondClock.toMilliseconds(9)), bitsOf(9.000000000000002));
        QCOMPARE(bitsOf(millisecondClock.toMicroseconds(9)), bitsOf(9000.000000000002));
        QCOMPARE(bitsOf(millisecondClock.toMicroseconds(1)), bitsOf(1000.0));
        QCOMPARE(bitsOf(millisecondClock.ticksFor(0.004)), bitsOf(4.0));
        QCOMPARE(bitsOf(millisecondClock.ticksForMilliseconds(7)), bitsOf(7.0));
        QCOMPARE(bitsOf(millisecondClock.ticksForMilliseconds(-2.5)), bitsOf(-2.5));
        const RateTimer thirds(3);
        // The expected value fixes the order ticks times (1.0 / 3) times 1000; regrouping could
        // change the last bit.
        QCOMPARE(bitsOf(thirds.toMilliseconds(7)), bitsOf(7 * (1.0 / 3) * 1000));
        QCOMPARE(bitsOf(thirds.ticksForMilliseconds(9)), bitsOf(0.027));
        // 999999 microseconds are 2.999997 ticks at 3 per second; 2 and -2 show truncation toward
        // zero here, unlike toNanoseconds.
        QCOMPARE(thirds.ticksForMicroseconds(999999), 2LL);
        QCOMPARE(thirds.ticksForMicroseconds(-999999), -2LL);
    }

    void sleepRounding_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Sleep::Unit>("unit");
        QTest::addColumn<qulonglong>("amount");
        QTest::newRow("negative") << -1.0 << Sleep::None << 0ull;
        QTest::newRow("NaN") << std::nan("") << Sleep::None << 0ull;
        QTest::newRow("zero") << 0.0 << Sleep::Microseconds << 0ull;
        // The unit follows the seconds: below 1 microseconds, from 1 to below 1000 milliseconds,
        // from 1000 on seconds; the amount rounds to nearest, halves up.
        QTest::newRow("0.0005") << 0.0005 << Sleep::Microseconds << 500ull;
        QTest::newRow("half a microsecond up") << 0.0000025 << Sleep::Microseconds << 3ull;
        QTest::newRow("just below 1") << 0.9999994 << Sleep::Microseconds << 999999ull;
        QTest::newRow("1") << 1.0 << Sleep::Milliseconds << 1000ull;
        QTest::newRow("2.5") << 2.5 << Sleep::Milliseconds << 2500ull;
        QTest::newRow("half a millisecond up") << 2.0005 << Sleep::Milliseconds << 2001ull;
        // 999.9996 s is placed in milliseconds before rounding, so it stays there though 999999.6
        // rounds to 1000000.
        QTest::newRow("just below 1000") << 999.9996 << Sleep::Milliseconds << 1000000ull;
        QTest::newRow("1000") << 1000.0 << Sleep::Seconds << 1000ull;
        QTest::newRow("1500.4") << 1500.4 << Sleep::Seconds << 1500ull;
        QTest::newRow("1500.5") << 1500.5 << Sleep::Seconds << 1501ull;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << Sleep::Seconds
                                  << qulonglong(std::numeric_limits<unsigned long>::max());
    }

    void sleepRounding()
    {
        QFETCH(double, seconds);
        QFETCH(Sleep::Unit, unit);
        QFETCH(qulonglong, amount);
        const Sleep s = QThreadScheduler::sleepFor(seconds);
        QCOMPARE(s.unit, unit);
        QCOMPARE(qulonglong(s.amount), amount);
    }

    void priorityRange_data()
    {
        QTest::addColumn<int>("priority");
        QTest::addColumn<bool>("taken");
        QTest::newRow("-1") << -1 << false;
        // Every priority from IdlePriority to TimeCriticalPriority is accepted; -1 and
        // InheritPriority are refused and leave LowPriority.
        for (int p = QThread::IdlePriority; p <= QThread::TimeCriticalPriority; ++p)
            QTest::newRow(qPrintable(QString::number(p))) << p << true;
        QTest::newRow("7, inherit") << 7 << false;
    }

    void priorityRange()
    {
        QFETCH(int, priority);
        QFETCH(bool, taken);
        WorkerThread worker(QThread::LowPriority);
        bool result = false;
        int after = -1;
        worker.runAndWait([&] {
            QThreadScheduler scheduler;
            result = scheduler.setPriority(priority);
            after = QThread::currentThread()->priority();
        });
        QCOMPARE(result, taken);
        QCOMPARE(after, taken ? priority : int(QThread::LowPriority));
    }

    // A clone binds to the thread that makes it, not to the original's.
    void cloneBindsToCallingThread()
    {
        const QThreadScheduler company;
        WorkerThread worker(QThread::LowPriority);
        int raised = -1;
        int restored = -1;
        worker.runAndWait([&] {
            // The clone is made in the worker from a scheduler made on the test thread; raising
            // and restoring through it moves the worker's priority and brings back its starting
            // LowPriority.
            const std::unique_ptr<Media::AbstractScheduler> clone(company.clone());
            clone->setPriority(QThread::HighestPriority);
            raised = QThread::currentThread()->priority();
            clone->restorePriority();
            restored = QThread::currentThread()->priority();
        });
        QCOMPARE(raised, int(QThread::HighestPriority));
        QCOMPARE(restored, int(QThread::LowPriority));
    }
};

ORV_TEST_MAIN(TestClock)
#include "tst_clock.moc"
