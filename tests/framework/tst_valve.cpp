/*
 * Tests how valves link, send cells and clean up between two TestEngine objects in one
 * GraphFixture. Before each test, init() creates a source engine with outlets "out" and "out2" and
 * a sink engine with inlets "in" and "in2". After each test, cleanup() drops both handles, tears
 * the graph down and checks Flow::ledger() for leftovers. Errors are read back from a
 * Flow::MessageLog by level and text. QTRY_ waits let the queued deliveries, returns and frees run
 * before the checks.
 */
#include "FlowFixture.h"

#include "ChildProcess.h"

#include <QtTest>

using namespace Media;

namespace {

const QString sourcePrefix
        = QStringLiteral("Valve \"out\" of engine \"source\" of type Media::TestEngine");

// Ways of calling Valve::link wrongly after a good link already exists, one per data row.
enum LinkMisuse { NullValve, SameDirection, OutletLinkedElsewhere, InletLinkedElsewhere };
// Moments at which a sent cell's link is broken: while the cell travels to the inlet or while the
// sink holds it, either by unlinking or by removing an engine.
enum InFlight {
    UnlinkWhileTravelling,
    UnlinkWhileHeld,
    SinkRemovedWhileTravelling,
    SourceRemovedWhileHeld
};

} // namespace

// Registered so that the enums can serve as test data columns and QFETCH values.
Q_DECLARE_METATYPE(LinkMisuse)
Q_DECLARE_METATYPE(InFlight)

// Links, sends and drops within the test's thread: every delivery still goes
// through the factory's queue.
class TestValve : public QObject
{
    Q_OBJECT

    Flow::GraphFixture *graph = nullptr;
    Ptr<TestEngine> source;
    Ptr<TestEngine> sink;

    // Each call asks the engine again for its valve by name.
    Ptr<Valve> out() const { return source->outlet(QStringLiteral("out")); }
    Ptr<Valve> in() const { return sink->inlet(QStringLiteral("in")); }

private slots:
    void init()
    {
        // A cell left live by an earlier test fails here, before any new cell is made.
        QCOMPARE(Flow::ledger().live(), 0);
        graph = new Flow::GraphFixture;
        source = graph->engine(graph->main, QStringLiteral("source"), {},
                               { QStringLiteral("out"), QStringLiteral("out2") });
        sink = graph->engine(graph->main, QStringLiteral("sink"),
                             { QStringLiteral("in"), QStringLiteral("in2") }, {});
    }

    void cleanup()
    {
        // The test's own handles go before tearDown, so that only the fixture's hold on the
        // engines remains.
        source.reset();
        sink.reset();
        QVERIFY(graph->tearDown());
        delete graph;
        // The ledger must show nothing live and no bad frees, whatever the test did.
        QCOMPARE(Flow::ledger().live(), 0);
        QCOMPARE(Flow::ledger().badFrees(), 0);
    }

    void linkDoesTheOutletSideFirst_data()
    {
        QTest::addColumn<bool>("inletFirst");
        QTest::newRow("outlet given first") << false;
        QTest::newRow("inlet given first") << true;
    }

    void linkDoesTheOutletSideFirst()
    {
        QFETCH(bool, inletFirst);
        QList<Valve *> order;
        // Both engines record the valve passed to their hook, so order shows which side link()
        // prepared first.
        source->onToBeLinked = sink->onToBeLinked = [&](Valve *v) { order << v; };
        if (inletFirst)
            Valve::link(in(), 0, out(), 4);
        else
            Valve::link(out(), 4, in(), 0);
        // Whatever the argument order, the outlet's hook ran first and the count of 4 given with
        // the outlet went to its cells; each hook ran with its own engine as the current one.
        QCOMPARE(order, (QList<Valve *>{ out().data(), in().data() }));
        QCOMPARE(out()->partner, Ptr<Valve>(in()));
        QCOMPARE(in()->partner, Ptr<Valve>(out()));
        QCOMPARE(out()->cells.count(), 4);
        QCOMPARE(source->currentEngineInHook, static_cast<Engine *>(source.data()));
        QCOMPARE(sink->currentEngineInHook, static_cast<Engine *>(sink.data()));
    }

    void sendIsDeliveredLaterAndReturned()
    {
        Valve::link(out(), 4, in(), 0);
        QVERIFY(source->sendFrom(QStringLiteral("out"), 0, 1));
        // Nothing arrives synchronously: the delivery waits for the event loop, which QTRY_COMPARE
        // spins.
        QCOMPARE(sink->deliveries().size(), 0);
        QTRY_COMPARE(sink->deliveries().size(), 1);
        QTRY_COMPARE(source->returnedCells, 1);
        // Once the cell is returned it is back in the outlet's queue, so all 4 cells are free
        // again.
        QCOMPARE(out()->cells.count(), 4);
    }

    void misuseIsRefusedAndKeepsTheGoodLink_data()
    {
        QTest::addColumn<LinkMisuse>("misuse");
        QTest::addColumn<QString>("message");
        QTest::newRow("null valve")
                << NullValve
                << QStringLiteral("Unable to link valves because valve pointer is null !");
        QTest::newRow("same direction")
                << SameDirection << QStringLiteral("Unable to link valves with same direction !");
        QTest::newRow("outlet linked elsewhere")
                << OutletLinkedElsewhere
                << QStringLiteral("Trying to link to already linked valve \"out\" of engine "
                                  "\"source\" of type Media::TestEngine");
        QTest::newRow("inlet linked elsewhere")
                << InletLinkedElsewhere
                << QStringLiteral("Trying to link to already linked valve \"in\" of engine "
                                  "\"sink\" of type Media::TestEngine");
    }

    void misuseIsRefusedAndKeepsTheGoodLink()
    {
        QFETCH(LinkMisuse, misuse);
        QFETCH(QString, message);
        const Ptr<Valve> out2 = source->outlet(QStringLiteral("out2"));
        const Ptr<Valve> in2 = sink->inlet(QStringLiteral("in2"));
        Valve::link(out(), 4, in(), 0);
        // Created after the good link, so that only the misuse's messages are counted.
        Flow::MessageLog log;
        switch (misuse) {
        case NullValve:
            Valve::link(ResourcePtr(), 4, in2, 0);
            break;
        case SameDirection:
            Valve::link(out2, 4, out(), 0);
            break;
        case OutletLinkedElsewhere:
            Valve::link(out(), 4, in2, 0);
            break;
        case InletLinkedElsewhere:
            Valve::link(out2, 4, in(), 0);
            break;
        }
        // Exactly one critical message in total, and it is the expected one.
        QCOMPARE(log.count(QtCriticalMsg, QString()), 1);
        QCOMPARE(log.count(QtCriticalMsg, message), 1);
        // The refused link leaves the spare valves unlinked and gives out2 no cells.
        QVERIFY(out2->partner.isNull());
        QVERIFY(in2->partner.isNull());
        QCOMPARE(out2->cells.count(), 0);
        QCOMPARE(out()->partner, Ptr<Valve>(in()));
        QCOMPARE(in()->partner, Ptr<Valve>(out()));
        // The first link still carries a cell and gets it back.
        QVERIFY(source->sendFrom(QStringLiteral("out"), 0, 1));
        QTRY_COMPARE(source->returnedCells, 1);
        QCOMPARE(out()->cells.count(), 4);
    }

    void tooFewCellsAreReported()
    {
        Flow::MessageLog log;
        // The engine makes at most 20 cells, so a request for 24 falls 4 short.
        source->cellLimit = 20;
        Valve::link(out(), 24, in(), 0);
        QCOMPARE(log.count(QtCriticalMsg,
                           QStringLiteral("Missing cells for valve \"out\" of engine \"source\" of "
                                          "type Media::TestEngine - only 20 out of 24 cells were "
                                          "created")),
                 1);
        QCOMPARE(out()->cells.count(), 20);
        // The shortfall is reported, but the link still stands with the 20 cells that were made.
        QCOMPARE(out()->partner, Ptr<Valve>(in()));
    }

    // A producer's view of its outlet: the oldest free cell, left queued;
    // none while unlinked, even with a cell queued, or while all are out.
    void freeCellPeeksAtTheOldestWithoutTakingIt()
    {
        // A cell made directly on the unlinked outlet; the Cell constructor queues it there, as
        // the count of 1 shows.
        new Cell(out(), Flow::ledger().allocate(QThread::currentThread()), 4);
        QCOMPARE(out()->cells.count(), 1);
        // The outlet is unlinked, so no free cell is reported even though one is queued.
        QCOMPARE(out()->freeCell(), static_cast<Cell *>(nullptr));
        ResourcePtr stray = out()->takeCell();
        // Removed by hand because it belongs to no link, which keeps the ledger balanced for
        // cleanup().
        stray->remove();
        stray.reset();

        Valve::link(out(), 2, in(), 0);
        Cell *oldest = Valve::cellOf(out()->cells.at(0));
        // freeCell returns the front cell but leaves it queued; only takeCell removes it.
        QCOMPARE(out()->freeCell(), oldest);
        QCOMPARE(out()->cells.count(), 2);
        ResourcePtr first = out()->takeCell();
        QCOMPARE(Valve::cellOf(first), oldest);
        ResourcePtr second = out()->takeCell();
        QCOMPARE(out()->freeCell(), static_cast<Cell *>(nullptr));
        // Pushing a taken cell back makes it the only free cell again.
        out()->cells.push(second);
        QCOMPARE(out()->freeCell(), Valve::cellOf(second));
    }

    void inletCellsBecomeFreeOutletCells()
    {
        // Zero outlet cells and 3 inlet cells: the inlet owns the cells as children but hands them
        // to the outlet instead of keeping them queued.
        Valve::link(out(), 0, in(), 3);
        QCOMPARE(in()->cells.count(), 0);
        QCOMPARE(in()->children.size(), 3);
        // The handover is queued, so the outlet's count reaches 3 only after events run, and each
        // cell still names the inlet as its valve.
        QTRY_COMPARE(out()->cells.count(), 3);
        QCOMPARE(Valve::cellOf(out()->cells.at(0))->valve, Ptr<Valve>(in()));
        // Unlinking takes the inlet's cells back out of the outlet queue, and they are freed by
        // the sink that owns them, not by the source.
        out()->unlink();
        QCOMPARE(in()->children.size(), 0);
        QCOMPARE(out()->cells.count(), 0);
        QTRY_COMPARE(sink->freedCells, 3);
        QCOMPARE(source->freedCells, 0);
    }

    void sendingFromAnUnlinkedValveIsRefused()
    {
        Flow::MessageLog log;
        // Made on the inlet and popped, so the test holds the only handle to the cell; in is never
        // linked in this test.
        new Cell(in(), Flow::ledger().allocate(QThread::currentThread()), 4);
        ResourcePtr cell;
        in()->cells.popFront(cell);
        in()->send(cell);
        QCOMPARE(log.count(QtCriticalMsg,
                           QStringLiteral("Trying to send a cell from unlinked valve \"in\" of "
                                          "engine \"sink\" of type Media::TestEngine")),
                 1);
        // The refused cell is still the test's to free.
        cell->remove();
    }

    void cellsInFlightAreDroppedAndFreedOnce_data()
    {
        QTest::addColumn<InFlight>("when");
        QTest::addColumn<QString>("drop");
        const QString inPrefix
                = QStringLiteral("Valve \"in\" of engine \"sink\" of type Media::TestEngine ");
        QTest::newRow("unlinked while travelling to the inlet")
                << UnlinkWhileTravelling << inPrefix + "DROPS received removed cell";
        QTest::newRow("unlinked while the sink holds it")
                << UnlinkWhileHeld << inPrefix + "DROPS removed cell";
        QTest::newRow("sink engine removed while travelling")
                << SinkRemovedWhileTravelling << inPrefix + "DROPS received removed cell";
        QTest::newRow("source engine removed while the sink holds it")
                << SourceRemovedWhileHeld << inPrefix + "DROPS removed cell";
    }

    void cellsInFlightAreDroppedAndFreedOnce()
    {
        QFETCH(InFlight, when);
        QFETCH(QString, drop);
        Flow::MessageLog log;
        // Kept in a local so that the same inlet is used after its engine is removed.
        const Ptr<Valve> inlet = in();
        Valve::link(out(), 4, inlet, 0);
        const bool held = when == UnlinkWhileHeld || when == SourceRemovedWhileHeld;
        // In the held cases the sink keeps the delivered cell instead of returning it, and the
        // test waits until the sink has it.
        sink->returnCells = !held;
        QVERIFY(source->sendFrom(QStringLiteral("out"), 0, 1));
        if (held)
            QTRY_COMPARE(sink->held.size(), 1);
        if (when == UnlinkWhileTravelling || when == UnlinkWhileHeld)
            inlet->unlink();
        else if (when == SinkRemovedWhileTravelling)
            sink->remove();
        else
            source->remove();
        // Every variant leaves the inlet with no partner.
        QVERIFY(inlet->partner.isNull());
        if (held)
            inlet->send(sink->held.takeFirst());
        // One debug DROPS line with the wording for the case and no critical message: the drop is
        // expected, not an error. Only held cells were delivered, and in the end the source frees
        // all 4 outlet cells.
        QTRY_COMPARE(log.count(QtDebugMsg, drop), 1);
        QCOMPARE(log.count(QStringLiteral("DROPS")), 1);
        QCOMPARE(log.count(QtCriticalMsg, QString()), 0);
        QCOMPARE(sink->deliveries().size(), held ? 1 : 0);
        QTRY_COMPARE(source->freedCells, 4);
    }

    void aConnectedSignalReplacesTheHook()
    {
        Valve::link(out(), 4, in(), 0);
        int signalled = 0;
        // Once cellReceived is connected the engine's hook is skipped, so nothing reaches
        // deliveries and the cell stays queued on the inlet.
        connect(in().data(), &Valve::cellReceived, this, [&] { ++signalled; });
        QVERIFY(source->sendFrom(QStringLiteral("out"), 0, 1));
        QTRY_COMPARE(signalled, 1);
        QCOMPARE(sink->deliveries().size(), 0);
        QCOMPARE(in()->cells.count(), 1);
    }
};

ORV_TEST_MAIN(TestValve)
#include "tst_valve.moc"
