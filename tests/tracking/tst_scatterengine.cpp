/*
 * Tests a ScatterEngine that fans each pose cell from one upstream source out to every linked
 * consumer and expects it back upstream only once all consumers have returned it. Each test builds
 * a graph with build(): the source and scatter run in the "tracking" worker, and consumers
 * alternate between the main factory and the "viewer" worker. Consumers keep what they receive in
 * `held`, so the test decides when, and in what order, each copy goes back through giveBack().
 * Reads and calls on engines go through Flow::runIn into the owning thread, and settle() flushes
 * pending deliveries before a count is checked, so a late or duplicate return would show up. The
 * trace test reruns one scenario in a child process registered by name and inspects its standard
 * error.
 */
#include "ChildProcess.h"
#include "FlowFixture.h"
#include "RecordFixture.h"
#include "ScatterEngine.h"

#include <QtTest>

using namespace Media;

namespace {

// Number of cells the source's outlet gets when build() links it to the scatter; after every
// test's returns, freeCells() must be back at this count.
constexpr int poolSize = 6;

// Both ends of a pose link use this spec, differing only in direction; its "JointPose" type is
// what outletsGrowWithTheirLinks expects on every scatter outlet.
ValveSpec poseValve(bool isOutlet)
{
    return { QStringLiteral("pose"), isOutlet, RecordKind::Pose, 64, QStringLiteral("JointPose") };
}

// Sends the oldest free cell of the source `times` times before anyone can
// return it; in the source's thread.
void sendSameCell(RecordEngine *source, int times, int cluster)
{
    const Ptr<Valve> out = source->outlet(QStringLiteral("pose"));
    ResourcePtr cell;
    // Takes the handle straight off the outlet's free queue rather than going through
    // source->send, so one handle can go out repeatedly; the caller must already be in the
    // source's thread.
    out->cells.popFront(cell);
    auto *poses = static_cast<JointPose *>(Valve::cellOf(cell)->data);
    poses[0].cluster = cluster;
    Valve::cellOf(cell)->size = 1;
    // Every send passes the same handle: with times = 2, each consumer gets two entries in `held`
    // for a single pool cell.
    for (int i = 0; i < times; ++i)
        out->send(cell);
}

// The child: one cell delivered twice to one consumer and returned twice,
// with the queue traces on.
int tracedDoubleDelivery()
{
    // Runs in a child process with its own GraphFixture and everything in the main factory; the
    // sink is left to give back each copy it gets.
    Flow::GraphFixture graph;
    const auto source = graph.make<RecordEngine>(graph.main, [&] {
        return new RecordEngine(QStringLiteral("source"), graph.main, { poseValve(true) });
    });
    const auto scatter = graph.make<ScatterEngine>(graph.main, [&] {
        return new ScatterEngine(QStringLiteral("poseScatter"), graph.main);
    });
    const auto sink = graph.make<RecordEngine>(graph.main, [&] {
        return new RecordEngine(QStringLiteral("sink"), graph.main, { poseValve(false) });
    });
    // Two cells in the pool, and one consumer on "out 1", the first outlet the scatter offers.
    Valve::link(source->outlet("pose"), 2, scatter->inlet("in"), 0);
    Valve::link(scatter->outlet("out 1"), 0, sink->inlet("pose"), 0);
    sendSameCell(source.data(), 2, 1);
    // Polls the event loop for up to ten seconds until the single return arrives.
    QDeadlineTimer deadline(10000);
    while (source->returnedCount() < 1 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const bool back = source->returnedCount() == 1;
    // tearDown() is the left operand, so it runs whatever `back` is; exit code 0 needs both a
    // clean tear-down and exactly one return.
    return graph.tearDown() && back ? 0 : 1;
}

// Registers the scenario under the name that debugTraceShowsTheSecondCopy passes to runChild().
TestSupport::ChildRegistration traced("tracedDoubleDelivery", tracedDoubleDelivery);

} // namespace

// The scatter between a pose source and consumers in other threads: every
// cell reaches every consumer and goes back upstream exactly once.
class tst_ScatterEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void noConsumerSendsStraightBack();
    void outletsGrowWithTheirLinks();
    void returnsInEveryOrder_data();
    void returnsInEveryOrder();
    void cellDeliveredTwice_data();
    void cellDeliveredTwice();
    void unlinkWhileHeld_data();
    void unlinkWhileHeld();
    void unlinkedInletForgetsItsCells();
    void removedOutletIsForgotten_data();
    void removedOutletIsForgotten();
    void returnOfAnUnheldCellIsRefused();
    void debugTraceShowsTheSecondCopy();

private:
    // Source and scatter in a worker; consumer i in the main factory for
    // even i, in a second worker for odd i. Consumers hold what they get.
    void build(int consumers);
    // Links consumer `consumer` to the scatter's current free outlet.
    void link(int consumer);
    // Sends one fresh pool cell carrying `cluster`, from the source's thread; fails the test if
    // the send reports false.
    void send(int cluster);
    // Size of a consumer's `held`, read in that consumer's thread.
    int held(int consumer);
    // Takes held cell `index` out and sends it back through the consumer's inlet, in the
    // consumer's thread.
    void giveBack(int consumer, int index);
    // Lets every delivery in flight arrive: a return crosses at most three
    // factories (consumer, scatter, source).
    void settle();
    // The source's count of unused pose cells.
    int freeCells();
    // The scatter's outlets in child order, comma-joined, with '*' after each one that has a
    // partner, e.g. "out 1*,out 2".
    QString outletNames();

    // Not owned: the graph holds them, and lets go of them at its tear-down.
    Factory *tracking = nullptr;
    Factory *viewer = nullptr;
    RecordEngine *source = nullptr;
    ScatterEngine *scatter = nullptr;
    QList<RecordEngine *> sinks;
};

void tst_ScatterEngine::build(int consumers)
{
    tracking = graph->startWorker(QStringLiteral("tracking")).data();
    viewer = graph->startWorker(QStringLiteral("viewer")).data();
    source = graph->make<RecordEngine>(tracking, [&] {
                      return new RecordEngine(QStringLiteral("source"), tracking,
                                              { poseValve(true) });
                  }).data();
    scatter = graph->make<ScatterEngine>(tracking, [&] {
                       return new ScatterEngine(QStringLiteral("poseScatter"), tracking);
                   }).data();
    // The whole pool of poolSize cells flows into the scatter's single inlet.
    Valve::link(source->outlet("pose"), poolSize, scatter->inlet("in"), 0);
    sinks.clear();
    for (int i = 0; i < consumers; ++i) {
        // Even consumers in the main factory, odd ones in "viewer": with three consumers, 0 and 2
        // live in main and 1 in viewer.
        Factory *home = i % 2 == 0 ? graph->main.data() : viewer;
        const QString name = QStringLiteral("consumer%1").arg(i);
        sinks << graph->make<RecordEngine>(home, [&] {
                          auto *sink = new RecordEngine(name, home, { poseValve(false) });
                          // Kept cells stay in `held` until giveBack() or a clear, so each test
                          // chooses the order of returns.
                          sink->returnCells = false;
                          return sink;
                      }).data();
        // Linked as soon as it exists, so consumer i takes the free outlet of that moment;
        // build(2) leaves "out 1*,out 2*,out 3".
        link(i);
    }
}

void tst_ScatterEngine::link(int consumer)
{
    Ptr<Valve> free;
    // The outlet lookup runs in the scatter's thread; outletsGrowWithTheirLinks shows that after
    // each link made here a new unlinked outlet exists for the next call.
    Flow::runIn(scatter, [&] { free = scatter->outlet(QStringLiteral("out"), true); });
    Valve::link(free, 0, sinks[consumer]->inlet("pose"), 0);
}

void tst_ScatterEngine::send(int cluster)
{
    bool sent = false;
    Flow::runIn(source, [&] {
        // The lambda fills the cell: the cluster of its first pose, and a size of one pose.
        sent = source->send("pose", [&](Cell *cell) {
            static_cast<JointPose *>(cell->data)[0].cluster = cluster;
            cell->size = 1;
        });
    });
    QVERIFY(sent);
}

int tst_ScatterEngine::held(int consumer)
{
    int n = 0;
    Flow::runIn(sinks[consumer], [&] { n = sinks[consumer]->held.size(); });
    return n;
}

void tst_ScatterEngine::giveBack(int consumer, int index)
{
    RecordEngine *sink = sinks[consumer];
    Flow::runIn(sink, [&] { sink->inlet("pose")->send(sink->held.takeAt(index)); });
}

void tst_ScatterEngine::settle()
{
    // Each runIn waits for its empty job, which a thread reaches only after the events queued
    // before it; three passes cover the three hops named in the declaration.
    for (int round = 0; round < 3; ++round) {
        for (Factory *factory : { tracking, viewer, graph->main.data() })
            Flow::runIn(factory, [] {});
    }
}

int tst_ScatterEngine::freeCells()
{
    int n = 0;
    Flow::runIn(source, [&] { n = source->freeCells("pose"); });
    return n;
}

QString tst_ScatterEngine::outletNames()
{
    QStringList names;
    Flow::runIn(scatter, [&] {
        for (const ResourcePtr &valve : qAsConst(scatter->children)) {
            const Ptr<Valve> v(valve);
            // Inlets are children too; only outlets are listed.
            if (v->isOutlet())
                names << v->objectName() + (v->partner.isNull() ? "" : "*");
        }
    });
    return names.join(',');
}

void tst_ScatterEngine::noConsumerSendsStraightBack()
{
    // No consumer at all: every cell is expected straight back to the source.
    build(0);
    for (int i = 0; i < 3; ++i)
        send(i);
    QTRY_COMPARE(source->returnedCount(), 3);
    // After settling the count must still be 3, so no cell came back twice.
    settle();
    QCOMPARE(source->returnedCount(), 3);
    QCOMPARE(freeCells(), poolSize);
}

void tst_ScatterEngine::outletsGrowWithTheirLinks()
{
    build(0);
    // Before any link the scatter offers exactly one free outlet.
    QCOMPARE(outletNames(), QString("out 1"));
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("consumer%1").arg(i);
        // These consumers keep the default returnCells; only the outlet layout is checked here.
        sinks << graph->make<RecordEngine>(graph->main, [&] {
                          return new RecordEngine(name, graph->main, { poseValve(false) });
                      }).data();
        link(i);
    }
    // Two links, three outlets: each link uses up the free outlet and a new free one appears.
    QCOMPARE(outletNames(), QString("out 1*,out 2*,out 3"));
    QString types;
    // All three outlets, the unlinked "out 3" included, carry "JointPose" as their "type"
    // property.
    Flow::runIn(scatter, [&] {
        for (int i = 1; i <= 3; ++i)
            types += scatter->outlet(QStringLiteral("out %1").arg(i))
                             ->properties.value("type")
                             .toString();
    });
    QCOMPARE(types, QString("JointPoseJointPoseJointPose"));
}

void tst_ScatterEngine::returnsInEveryOrder_data()
{
    QTest::addColumn<QVector<int>>("order");
    // next_permutation needs the sorted start {0,1,2} to yield all six orders; rows are named by
    // the order, so "120" gives back consumer 1, then 2, then 0.
    QVector<int> order{ 0, 1, 2 };
    do {
        QTest::newRow(
                qPrintable(QStringLiteral("%1%2%3").arg(order[0]).arg(order[1]).arg(order[2])))
                << order;
    } while (std::next_permutation(order.begin(), order.end()));
}

void tst_ScatterEngine::returnsInEveryOrder()
{
    QFETCH(QVector<int>, order);
    build(3);
    // One cell, cluster 7, must reach all three consumers.
    send(7);
    for (int i = 0; i < 3; ++i) {
        QTRY_COMPARE(sinks[i]->receivedCount(), 1);
        QCOMPARE(sinks[i]->received().first().poses.first().cluster, 7);
    }
    // Before each give-back the source must still have nothing: after the first and second
    // returns, some consumer still holds the cell.
    for (int n = 0; n < 3; ++n) {
        settle();
        QCOMPARE(source->returnedCount(), 0);
        giveBack(order[n], 0);
    }
    // Only the third return releases the cell upstream, exactly once.
    QTRY_COMPARE(source->returnedCount(), 1);
    settle();
    QCOMPARE(source->returnedCount(), 1);
    QCOMPARE(freeCells(), poolSize);
}

void tst_ScatterEngine::cellDeliveredTwice_data()
{
    QTest::addColumn<int>("consumers");
    QTest::newRow("one consumer") << 1;
    QTest::newRow("two consumers") << 2;
}

void tst_ScatterEngine::cellDeliveredTwice()
{
    QFETCH(int, consumers);
    build(consumers);
    // sendSameCell pops from the outlet's queue, so it runs in the source's thread.
    Flow::runIn(source, [&] { sendSameCell(source, 2, 3); });
    for (int i = 0; i < consumers; ++i)
        QTRY_COMPARE(held(i), 2);
    // Each consumer returns its first copy: every one still holds the second.
    for (int i = 0; i < consumers; ++i)
        giveBack(i, 0);
    // Every consumer still holds its second copy, so no return may have reached the source yet.
    settle();
    QCOMPARE(source->returnedCount(), 0);
    for (int i = 0; i < consumers; ++i)
        giveBack(i, 0);
    // Two deliveries and two returns per consumer, but one cell: the source sees exactly one
    // return.
    QTRY_COMPARE(source->returnedCount(), 1);
    settle();
    QCOMPARE(source->returnedCount(), 1);
    QCOMPARE(freeCells(), poolSize);
}

void tst_ScatterEngine::unlinkWhileHeld_data()
{
    QTest::addColumn<int>("consumers");
    QTest::addColumn<bool>("fromScatterSide");
    QTest::addColumn<bool>("heldPastReturns"); // consumer 0 lets go after consumer 1
    QTest::newRow("only holder, consumer side first") << 1 << false << false;
    QTest::newRow("only holder, scatter side first") << 1 << true << false;
    QTest::newRow("shared, consumer side first") << 2 << false << false;
    QTest::newRow("shared, scatter side first") << 2 << true << false;
    // heldPastReturns only applies with a second consumer whose returns come first.
    QTest::newRow("shared, held past the other's returns") << 2 << true << true;
}

void tst_ScatterEngine::unlinkWhileHeld()
{
    QFETCH(int, consumers);
    QFETCH(bool, fromScatterSide);
    QFETCH(bool, heldPastReturns);
    build(consumers);
    // Cells 1 and 2 plus one cell sent twice: four handles per consumer, but three distinct cells.
    send(1);
    send(2);
    Flow::runIn(source, [&] { sendSameCell(source, 2, 3); });
    for (int i = 0; i < consumers; ++i)
        QTRY_COMPARE(held(i), 4);
    // Consumer 0 sits on "out 1" because build() linked it first, so either side ends the same
    // link.
    if (fromScatterSide) {
        Ptr<Valve> out;
        Flow::runIn(scatter, [&] { out = scatter->outlet(QStringLiteral("out 1")); });
        out->unlink();
    } else {
        sinks[0]->inlet("pose")->unlink();
    }
    // Consumer 0 lets go of what it held past the unlink: its handles are
    // dropped, never returned.
    const auto letGo = [&] { Flow::runIn(sinks[0], [&] { sinks[0]->held.clear(); }); };
    // Normally consumer 0 drops its handles right after the unlink; otherwise it keeps them until
    // consumer 1 is done.
    if (!heldPastReturns)
        letGo();
    settle();
    // A second consumer holds all four handles, so nothing may come back before it returns them;
    // giveBack(1, 0) four times empties its `held`.
    if (consumers == 2) {
        QCOMPARE(source->returnedCount(), 0);
        for (int n = 0; n < 4; ++n)
            giveBack(1, 0);
    }
    if (heldPastReturns) {
        settle();
        // Consumer 0 still reads them.
        QCOMPARE(source->returnedCount(), 0);
        letGo();
    }
    // Four handles but three cells: each cell goes upstream once, the doubly sent one included.
    QTRY_COMPARE(source->returnedCount(), 3);
    settle();
    QCOMPARE(source->returnedCount(), 3);
    QCOMPARE(freeCells(), poolSize);
    // The unlinked outlet is the free one again and serves a new consumer.
    QCOMPARE(outletNames(),
             consumers == 1 ? QString("out 1,out 2") : QString("out 1,out 2*,out 3"));
    // From here consumer 0 returns what it gets, so the new cell does not wait on it.
    Flow::runIn(sinks[0], [&] { sinks[0]->returnCells = true; });
    link(0);
    send(4);
    // received() still lists the earlier cells, so the newest entry is the one checked.
    QTRY_COMPARE(sinks[0]->received().last().poses.first().cluster, 4);
    // Consumer 1 still keeps its cells, so it must give the new one back before the fourth return.
    if (consumers == 2) {
        QTRY_COMPARE(held(1), 1);
        giveBack(1, 0);
    }
    QTRY_COMPARE(source->returnedCount(), 4);
}

void tst_ScatterEngine::unlinkedInletForgetsItsCells()
{
    build(1);
    send(1);
    send(2);
    QTRY_COMPARE(held(0), 2);
    // The upstream's cells are gone with its link. Each holds its valve: once
    // the consumer has returned them and the source let go, the valve goes
    // too, unless the scatter still keeps cells of it. The returns are no
    // fault.
    Flow::MessageLog log;
    QPointer<Valve> outlet;
    // A guarded pointer, set in the source's thread, that turns null once the outlet object is
    // deleted.
    Flow::runIn(source, [&] { outlet = source->outlet("pose").data(); });
    // Ends the source-to-scatter link while the consumer still holds both cells.
    source->outlet("pose")->unlink();
    giveBack(0, 0);
    giveBack(0, 0);
    Flow::runIn(source, [&] { source->remove(); });
    QTRY_VERIFY(outlet.isNull());
    QCOMPARE(log.count(QtCriticalMsg, QString()), 0);
    const auto second = graph->make<RecordEngine>(tracking, [&] {
        return new RecordEngine(QStringLiteral("second"), tracking, { poseValve(true) });
    });
    // The same scatter inlet accepts a new upstream with a two-cell pool.
    Valve::link(second->outlet("pose"), 2, scatter->inlet("in"), 0);
    bool sent = false;
    Flow::runIn(second.data(),
                [&] { sent = second->send("pose", [](Cell *cell) { cell->size = 0; }); });
    QVERIFY(sent);
    QTRY_COMPARE(held(0), 1);
    giveBack(0, 0);
    QTRY_COMPARE(second->returnedCount(), 1);
}

void tst_ScatterEngine::removedOutletIsForgotten_data()
{
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("left"); // the outlets after the removal
    QTest::addColumn<QString>("relinked"); // and after two more consumers
    // Removing the free "out 2" leaves "out 1*" and a new free "out 3"; names are not reused, so
    // the next two consumers take "out 3" and "out 4" and "out 5" is free.
    QTest::newRow("the free outlet") << "out 2"
                                     << "out 1*,out 3"
                                     << "out 1*,out 3*,out 4*,out 5";
    // Removing consumer 0's "out 1" leaves the free "out 2", which the next consumers take in
    // turn, ending with "out 4" free.
    QTest::newRow("a linked outlet, its cell held") << "out 1"
                                                    << "out 2"
                                                    << "out 2*,out 3*,out 4";
}

// Consumer 0 holds a cell when an outlet is removed on its own: there is still
// exactly one free outlet, new consumers are linked to it one after another,
// and every cell goes back upstream once.
void tst_ScatterEngine::removedOutletIsForgotten()
{
    QFETCH(QString, removed);
    QFETCH(QString, left);
    QFETCH(QString, relinked);
    Flow::MessageLog log;
    build(1);
    send(1);
    QTRY_COMPARE(held(0), 1);
    // The outlet removes itself, in the scatter's thread, while consumer 0 holds cell 1.
    Flow::runIn(scatter, [&] { scatter->outlet(removed)->remove(); });
    QCOMPARE(outletNames(), left);
    // Returned while its link stands, let go once it has ended.
    RecordEngine *first = sinks[0];
    Flow::runIn(first, [&] {
        const Ptr<Valve> in = first->inlet("pose");
        // When the removed outlet was this consumer's, its inlet has no partner and the cell is
        // only cleared, not sent back.
        if (!in->partner.isNull())
            in->send(first->held.first());
        first->held.clear();
        first->returnCells = true;
    });
    // Either way cell 1 reaches the source once.
    QTRY_COMPARE(source->returnedCount(), 1);
    for (int i = 1; i <= 2; ++i) {
        const QString name = QStringLiteral("consumer%1").arg(i);
        sinks << graph->make<RecordEngine>(graph->main, [&] {
                          return new RecordEngine(name, graph->main, { poseValve(false) });
                      }).data();
        link(i);
    }
    QCOMPARE(outletNames(), relinked);
    // Consumers 1 and 2 return at once, and so does consumer 0 if still linked, since its
    // returnCells is now set.
    send(2);
    for (int i = 1; i <= 2; ++i)
        QTRY_COMPARE(sinks[i]->receivedCount(), 1);
    QTRY_COMPARE(source->returnedCount(), 2);
    settle();
    QCOMPARE(source->returnedCount(), 2);
    QCOMPARE(freeCells(), poolSize);
    QCOMPARE(log.count(QtCriticalMsg, QString()), 0);
}

void tst_ScatterEngine::returnOfAnUnheldCellIsRefused()
{
    Flow::MessageLog log;
    build(1);
    send(1);
    QTRY_COMPARE(held(0), 1);
    RecordEngine *sink = sinks[0];
    // A faulty consumer returns its cell twice.
    Flow::runIn(sink, [&] {
        const ResourcePtr cell = sink->held.takeFirst();
        sink->inlet("pose")->send(cell);
        // The second send repeats the handle already returned.
        sink->inlet("pose")->send(cell);
    });
    // Exactly one critical message with this text: the repeated return is refused.
    QTRY_COMPARE(log.count(QtCriticalMsg, "ScatterEngine could not find cell in queue"), 1);
    settle();
    // Only the first of the two sends counts upstream.
    QCOMPARE(source->returnedCount(), 1);
    QCOMPARE(freeCells(), poolSize);
}

void tst_ScatterEngine::debugTraceShowsTheSecondCopy()
{
    QProcessEnvironment env;
    // The variable is set in the environment handed to the child.
    env.insert(QStringLiteral("DEBUG_SCATTER_ENGINE"), QString());
    const auto result = TestSupport::runChild(QStringLiteral("tracedDoubleDelivery"), env);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QByteArray &err = result.standardError;
    // The double delivery must be traced once as a repeated store, with two receptions and one
    // hand-back upstream.
    QCOMPARE(err.count("CELL STORED IN QUEUE MULTIPLE TIMES"), 1);
    QCOMPARE(err.count("receiving cell"), 2);
    QCOMPARE(err.count("sending cell back to inlet"), 1);
    // Without the variable the child must write no "sending cell" trace.
    const auto quiet = TestSupport::runChild(QStringLiteral("tracedDoubleDelivery"));
    QCOMPARE(quiet.exitCode, 0);
    QVERIFY(!quiet.standardError.contains("sending cell"));
}

ORV_TEST_MAIN(tst_ScatterEngine)
#include "tst_scatterengine.moc"
