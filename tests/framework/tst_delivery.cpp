/*
 * Tests how cells move from source engines to a sink engine whose factory runs on a worker thread:
 * the order of delivery inside and across batches, hooks that link or send while a pass is
 * running, and a steady two-way flow between two factory threads. Each test builds its graph
 * through a GraphFixture, links an outlet to an inlet with a number of cells, and may hold the
 * worker with a ThreadHold so that several sends reach the sink as one batch. The engine handles
 * live in an inner scope, so they are released before graph.tearDown() runs. After tear-down the
 * ledger and the message log must show no live payloads, bad frees, drops or critical messages.
 * Repeater keeps sending each returned cell again until its budget is spent.
 */
#include "FlowFixture.h"

#include "ChildProcess.h"
#include "Handover.h"

#include <QtTest>

using namespace Media;
using Flow::Delivery;

// Lets the data-driven columns below hold a list of timestamps as one value.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

using Batches = QList<QList<qint64>>;

// Keeps delivery order, so a whole delivery sequence can be compared to an expected list in one
// QCOMPARE.
QList<qint64> timestampsOf(const QList<Delivery> &deliveries)
{
    QList<qint64> stamps;
    for (const Delivery &d : deliveries)
        stamps << d.timestamp;
    return stamps;
}

// After a tear-down: every payload freed once, nothing dropped or misused.
void expectCleanFlow(const Flow::MessageLog &log)
{
    QCOMPARE(Flow::ledger().live(), 0);
    QCOMPARE(Flow::ledger().badFrees(), 0);
    QCOMPARE(log.count(QStringLiteral("DROPS")), 0);
    QCOMPARE(log.count(QtCriticalMsg, QString()), 0);
}

} // namespace

// Placed at global scope because Q_DECLARE_METATYPE cannot be used inside a namespace, yet it
// still names the alias from the anonymous namespace.
Q_DECLARE_METATYPE(Batches)

namespace Media {

// Sends each returned cell out again while its budget lasts; the budget
// numbers the cells, so that every sequence from 1 to the budget goes out once.
class Repeater : public TestEngine
{
    Q_OBJECT
public:
    // One outlet named "out" and no inlets; budget is both the number of cells left to send and
    // the sequence number of the next one.
    Repeater(ResourcePtr factory, int budget)
        : TestEngine(QStringLiteral("repeater"), factory, {}, { QStringLiteral("out") })
        , budget(budget)
    { }

    // In the engine's thread: sends every free cell.
    void start()
    {
        // Stops at the first send that is refused, which leaves the countdown to cellReceived.
        // With 8 cells and a budget of 1000, it sends sequences 1000 down to 993 and leaves budget
        // at 992.
        while (budget > 0 && sendFrom(QStringLiteral("out"), 0, budget))
            --budget;
    }

protected:
    void cellReceived(Valve *valve) override
    {
        // The base call runs first, so TestEngine's own bookkeeping of the returned cell is done
        // before the cell goes out again.
        TestEngine::cellReceived(valve);
        // Only a cell coming back to an outlet is resent; budget decreases only when sendFrom
        // succeeds, so no sequence number is skipped.
        if (valve->isOutlet() && budget > 0 && sendFrom(QStringLiteral("out"), 0, budget))
            --budget;
    }

private:
    // Read and written only in the engine's thread, so it needs no lock; tests read engine state
    // through Flow::runIn for the same reason.
    int budget; // engine thread only
};

} // namespace Media

MEDIA_DECLARE_PTR(Repeater)

// Cells between a source in the test's thread and a sink on a thread of its own.
class TestDelivery : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and fails at once if an earlier test left payloads alive.
    void init() { QCOMPARE(Flow::ledger().live(), 0); }

    // Rows are batches that reach the sink while it is held. Within a batch, non-zero stamps come
    // first in ascending order, ties keep arrival order, and zero stamps come last. For example
    // {30, 0, 10, 10} becomes {10, 10, 30, 0}.
    void batchesAreOrderedByTimestamp_data()
    {
        QTest::addColumn<Batches>("batches");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("earliest non-zero first, ties in arrival order, zero last")
                << Batches{ { 30, 0, 10, 10 } } << QList<qint64>{ 10, 10, 30, 0 };
        QTest::newRow("all zero in arrival order")
                << Batches{ { 0, 0, 0, 0 } } << QList<qint64>{ 0, 0, 0, 0 };
        QTest::newRow("negative before positive, zero last")
                << Batches{ { 5, 0, -7, -20, 3 } } << QList<qint64>{ -20, -7, 3, 5, 0 };
        QTest::newRow("no reordering across batches")
                << Batches{ { 30, 20 }, { 10, 0 }, { 5 } } << QList<qint64>{ 20, 30, 10, 0, 5 };
    }

    void batchesAreOrderedByTimestamp()
    {
        QFETCH(Batches, batches);
        QFETCH(QList<qint64>, expected);
        Flow::MessageLog log;
        Flow::GraphFixture graph;
        {
            const Ptr<Factory> worker = graph.startWorker(QStringLiteral("sink factory"));
            const Ptr<TestEngine> source = graph.engine(graph.main, QStringLiteral("source"), {},
                                                        { QStringLiteral("out") });
            const Ptr<TestEngine> sink
                    = graph.engine(worker, QStringLiteral("sink"), { QStringLiteral("in") }, {});
            // The outlet gets 8 cells and the inlet none, so up to 8 sends can be in flight; every
            // batch here is smaller than that.
            Valve::link(source->outlet(0), 8, sink->inlet(0), 0);
            QCOMPARE(source->outlet(0)->cells.count(), 8);

            int sequence = 0;
            int delivered = 0;
            for (const QList<qint64> &batch : batches) {
                // Holding the worker thread queues the whole batch before the sink runs, so the
                // batch is delivered in one pass, which is where the reordering applies.
                Flow::ThreadHold gate;
                gate.close(worker.data());
                for (qint64 t : batch)
                    QVERIFY(source->sendFrom(QStringLiteral("out"), t, ++sequence));
                gate.open();
                delivered += batch.size();
                // Waits until this batch has arrived before sending the next, so two batches can
                // never merge and be sorted together.
                QTRY_COMPARE(sink->deliveries().size(), delivered);
            }
            QCOMPARE(timestampsOf(sink->deliveries()), expected);
            for (const Delivery &d : sink->deliveries())
                QCOMPARE(d.thread, static_cast<QThread *>(worker->thread()));
            // Polls because cells travel back to the outlet asynchronously; all 8 must be free
            // again once the sink is done.
            QTRY_COMPARE(source->outlet(0)->cells.count(), 8);
            QCOMPARE(source->returnedCells, sequence);
        }
        QVERIFY(graph.tearDown());
        expectCleanFlow(log);
        // Also checks that no payload was freed in a thread other than its own.
        QCOMPARE(Flow::ledger().foreignThreadFrees(), 0);
    }

    // The sink's hook links a valve across threads and waits; meanwhile the
    // source sends more cells, whose wake-up reaches the sink factory inside
    // the nested event loop.
    void waitingHookLosesAndDoublesNothing()
    {
        Flow::MessageLog log;
        Flow::GraphFixture graph;
        {
            const Ptr<Factory> worker = graph.startWorker(QStringLiteral("sink factory"));
            const Ptr<TestEngine> source = graph.engine(graph.main, QStringLiteral("source"), {},
                                                        { QStringLiteral("out") });
            const Ptr<TestEngine> helper = graph.engine(graph.main, QStringLiteral("helper"), {},
                                                        { QStringLiteral("extra out") });
            const Ptr<TestEngine> sink
                    = graph.engine(worker, QStringLiteral("sink"),
                                   { QStringLiteral("in"), QStringLiteral("extra in") }, {});
            Valve::link(source->outlet(0), 8, sink->inlet(QStringLiteral("in")), 0);

            int sequence = 0;
            // This hook runs when the sink's hook links the helper's outlet; it sends sequences 5
            // to 8 while the sink is still waiting inside that link.
            helper->onToBeLinked = [&](Valve *) {
                for (int i = 0; i < 4; ++i)
                    source->sendFrom(QStringLiteral("out"), 0, ++sequence);
            };
            bool linkedInHook = false;
            sink->onInletCell = [&](Valve *, const ResourcePtr &cell) {
                // Acts only on the first cell, so the link is made once and the nested sends
                // happen while sequence 1 is being delivered.
                if (Valve::cellOf(cell)->sequence != 1)
                    return;
                // The helper's outlet gets 2 cells, which the helper never sends; the check below
                // finds them still in the outlet.
                Valve::link(helper->outlet(0), 2, sink->inlet(QStringLiteral("extra")), 0);
                // True only if the link was complete by the time Valve::link returned inside the
                // hook.
                linkedInHook = !sink->inlet(QStringLiteral("extra"))->partner.isNull();
            };
            for (int i = 0; i < 4; ++i)
                QVERIFY(source->sendFrom(QStringLiteral("out"), 0, ++sequence));

            QTRY_COMPARE(sink->deliveries().size(), 8);
            QList<int> order;
            for (const Delivery &d : sink->deliveries())
                order << d.sequence;
            // Sequences 1 to 4 come from the loop below and 5 to 8 from the helper's hook; this
            // order shows nothing was lost or repeated through the nested event loop.
            QCOMPARE(order, (QList<int>{ 1, 2, 3, 4, 5, 6, 7, 8 }));
            QVERIFY(linkedInHook);
            QCOMPARE(helper->outlet(0)->cells.count(), 2);
            QTRY_COMPARE(source->outlet(0)->cells.count(), 8);
            // Waits a little longer so that a late duplicate delivery would show up in the count
            // that follows.
            QTest::qWait(50);
            QCOMPARE(sink->deliveries().size(), 8);
        }
        QVERIFY(graph.tearDown());
        expectCleanFlow(log);
    }

    // A cell sent while a batch is being delivered, by an engine of the same
    // factory or, through a job the hook waits for, from another thread, comes
    // after the whole batch although its stamp is earlier, and is delivered
    // by the same pass without a wake-up of its own.
    void cellsSentDuringAPassFormTheNextBatch_data()
    {
        // true sends the late cell from the sink's own factory thread; false sends it from the
        // main thread through a job the hook waits for.
        QTest::addColumn<bool>("senderOnSinkFactory");
        QTest::newRow("sender in the sink's factory") << true;
        QTest::newRow("sender in another thread") << false;
    }

    void cellsSentDuringAPassFormTheNextBatch()
    {
        QFETCH(bool, senderOnSinkFactory);
        Flow::MessageLog log;
        Flow::GraphFixture graph;
        {
            const Ptr<Factory> worker = graph.startWorker(QStringLiteral("sink factory"));
            const Ptr<TestEngine> source = graph.engine(graph.main, QStringLiteral("source"), {},
                                                        { QStringLiteral("out") });
            // The late source lives either next to the sink or in the test's thread, so the sends
            // below take one of the two paths.
            const Ptr<Factory> lateFactory = senderOnSinkFactory ? worker : graph.main;
            const Ptr<TestEngine> late = graph.engine(lateFactory, QStringLiteral("late source"),
                                                      {}, { QStringLiteral("out") });
            const Ptr<TestEngine> sink
                    = graph.engine(worker, QStringLiteral("sink"),
                                   { QStringLiteral("in"), QStringLiteral("late") }, {});
            Valve::link(source->outlet(0), 4, sink->inlet(QStringLiteral("in")), 0);
            Valve::link(late->outlet(0), 2, sink->inlet(QStringLiteral("late")), 0);

            sink->onInletCell = [&](Valve *valve, const ResourcePtr &cell) {
                // Acts only on the first cell on "in" (stamp 20), so exactly one late cell, stamp
                // 5 and sequence 3, is sent in the middle of the pass.
                if (valve->objectName() != QLatin1String("in")
                    || Valve::cellOf(cell)->sequence != 1)
                    return;
                if (senderOnSinkFactory)
                    late->sendFrom(QStringLiteral("out"), 5, 3);
                else
                    Flow::runIn(graph.main.data(),
                                [&] { late->sendFrom(QStringLiteral("out"), 5, 3); });
            };
            // Both sends are queued while the worker is held, so stamps 30 and 20 form one batch
            // and arrive as 20, 30; the late stamp 5 still comes after them.
            Flow::ThreadHold gate;
            gate.close(worker.data());
            QVERIFY(source->sendFrom(QStringLiteral("out"), 30, 2));
            QVERIFY(source->sendFrom(QStringLiteral("out"), 20, 1));
            gate.open();

            QTRY_COMPARE(sink->deliveries().size(), 3);
            QList<QString> valves;
            for (const Delivery &d : sink->deliveries()) {
                valves << d.valve;
                QCOMPARE(d.thread, static_cast<QThread *>(worker->thread()));
            }
            QCOMPARE(timestampsOf(sink->deliveries()), (QList<qint64>{ 20, 30, 5 }));
            QCOMPARE(valves, (QList<QString>{ QStringLiteral("in"), QStringLiteral("in"),
                                              QStringLiteral("late") }));
            QTRY_COMPARE(source->outlet(0)->cells.count(), 4);
            // The late outlet belongs to lateFactory's thread, so its free cells are counted there
            // through runIn.
            const auto lateFreeCells = [&] {
                int count = 0;
                Flow::runIn(lateFactory.data(), [&] { count = late->outlet(0)->cells.count(); });
                return count;
            };
            QTRY_COMPARE(lateFreeCells(), 2);
        }
        QVERIFY(graph.tearDown());
        expectCleanFlow(log);
    }

    // Both ends on factory threads of their own, every cell sent out again as
    // soon as it is back: each side keeps waking the other while it may be in
    // the middle of a pass. Every cell arrives once, in the sink's thread, and
    // comes back.
    void steadyFlowBetweenFactoryThreadsLosesNothing()
    {
        // Enough cells to cycle the 8 linked cells many times while both threads keep waking each
        // other.
        constexpr int total = 1000;
        Flow::MessageLog log;
        Flow::GraphFixture graph;
        {
            const Ptr<Factory> sourceFactory = graph.startWorker(QStringLiteral("source factory"));
            const Ptr<Factory> sinkFactory = graph.startWorker(QStringLiteral("sink factory"));
            // Repeater is built through make with a creator lambda, because it takes a budget that
            // the generic engine helper does not pass.
            const Ptr<Repeater> source = graph.make<Repeater>(
                    sourceFactory, [&] { return new Repeater(sourceFactory, total); });
            const Ptr<TestEngine> sink = graph.engine(sinkFactory, QStringLiteral("sink"),
                                                      { QStringLiteral("in") }, {});
            Valve::link(source->outlet(0), 8, sink->inlet(0), 0);
            // start() is run in the source factory's thread because budget may be touched only
            // there.
            Flow::runIn(sourceFactory.data(), [&] { source->start(); });

            const auto returned = [&] {
                int count = 0;
                Flow::runIn(sourceFactory.data(), [&] { count = source->returnedCells; });
                return count;
            };
            // The long timeout allows for slow machines; the flow is done when every cell has come
            // back once.
            QTRY_COMPARE_WITH_TIMEOUT(returned(), total, 30000);
            const QList<Delivery> deliveries = sink->deliveries();
            QCOMPARE(deliveries.size(), total);
            QList<int> sequences;
            for (const Delivery &d : deliveries) {
                sequences << d.sequence;
                QCOMPARE(d.thread, static_cast<QThread *>(sinkFactory->thread()));
            }
            // The sequences are sorted because the arrival order is not fixed. The size check
            // above, plus values 1 to total after sorting, proves each cell arrived exactly once.
            std::sort(sequences.begin(), sequences.end());
            for (int i = 0; i < total; ++i)
                QCOMPARE(sequences.at(i), i + 1);
        }
        QVERIFY(graph.tearDown());
        expectCleanFlow(log);
    }

    // The inlet's side runs in the sink's thread, and its linked signal
    // reaches the test's thread; unlinking from here reads the partner there.
    void linkedCrossesThreadsAndUnlinkWorksFromAnyThread()
    {
        Flow::MessageLog log;
        Flow::GraphFixture graph;
        {
            const Ptr<Factory> worker = graph.startWorker(QStringLiteral("sink factory"));
            const Ptr<TestEngine> source = graph.engine(graph.main, QStringLiteral("source"), {},
                                                        { QStringLiteral("out") });
            const Ptr<TestEngine> sink
                    = graph.engine(worker, QStringLiteral("sink"), { QStringLiteral("in") }, {});
            const Ptr<Valve> in = sink->inlet(0);
            QList<Ptr<Valve>> linkedTo;
            // `in` lives in the worker thread and the receiver context is `this`, so the signal
            // reaches the lambda through the test thread's event loop.
            connect(in.data(), &Valve::linked, this,
                    [&](const Ptr<Valve> &partner) {
                        takeOver(&partner);
                        linkedTo << partner;
                    });
            // Linked from the inlet's side: the inlet gets no cells and the source outlet gets 2.
            Valve::link(in, 0, source->outlet(0), 2);
            QTRY_COMPARE(linkedTo.size(), 1);
            QCOMPARE(linkedTo.first(), Ptr<Valve>(source->outlet(0)));
            linkedTo.clear();
            QCOMPARE(in->partner, Ptr<Valve>(source->outlet(0)));
            // Called from the test's thread, yet both partners must be cleared by the time it
            // returns.
            in->unlink();
            QVERIFY(in->partner.isNull());
            QVERIFY(source->outlet(0)->partner.isNull());
            // The outlet's two cells are gone at once, but freedCells is polled because the frees
            // finish asynchronously.
            QCOMPARE(source->outlet(0)->cells.count(), 0);
            QTRY_COMPARE(source->freedCells, 2);
        }
        QVERIFY(graph.tearDown());
        // Qt's "Cannot queue" warning would mean the Ptr<Valve> argument could not be carried
        // across the queued connection.
        QCOMPARE(log.count(QStringLiteral("Cannot queue")), 0);
        QCOMPARE(log.count(QtCriticalMsg, QString()), 0);
    }
};

ORV_TEST_MAIN(TestDelivery)
#include "tst_delivery.moc"
