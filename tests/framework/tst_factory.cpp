/*
 * Exercises a Factory through the Flow::GraphTest fixture, whose graph object provides a main
 * factory, a company and an engine() helper that makes TestEngine objects with named inlets and
 * outlets. Each test builds engines in graph->main, links their outlets to inlets with
 * Valve::link, and drives them by switching the factory or sending timestamped cells. It then
 * checks the outcome with QSignalSpy or with the factory's queue queries. The cases cover when
 * switchedOff is emitted, the order in which cells reach a sink across batches, what removal does
 * to queued cells and to the engines, and starting a factory on its own FactoryThread.
 */
#include "FlowFixture.h"

#include "ChildProcess.h"
#include "FactoryThread.h"

#include <QtTest>

#include <atomic>

using namespace Media;

namespace {

// Atomic because buildOneEngine writes them in the factory's thread while the test reads them from
// its own thread; -1 means the callback has not run yet.
std::atomic<QThread *> callbackThread{ nullptr };
std::atomic<int> enginesWhenCalled{ -1 };

// Installed as the thread's init callback: it records which thread runs it and builds one
// TestEngine in the new factory. The test expects the child count to be 1 afterwards, so the
// engine has joined factory->children before the count is taken.
void buildOneEngine(Ptr<Factory> &factory)
{
    callbackThread = QThread::currentThread();
    new TestEngine(QStringLiteral("built"), factory, {}, {});
    enginesWhenCalled = factory->children.size();
}

} // namespace

class TestFactory : public Flow::GraphTest
{
    Q_OBJECT

private slots:
    // With no engines, or only engines that switch off, switchedOff is emitted inside switchOff();
    // with an engine flagged stayOn, it waits until that engine reports EngineOff.
    void switchOffCompletesWhenEveryEngineIsOff_data()
    {
        QTest::addColumn<int>("engines");
        QTest::addColumn<bool>("oneStaysOn");
        QTest::newRow("no engines: at once") << 0 << false;
        QTest::newRow("engines that switch off: at once") << 2 << false;
        QTest::newRow("an engine that stays on: when it reports") << 2 << true;
    }

    void switchOffCompletesWhenEveryEngineIsOff()
    {
        QFETCH(int, engines);
        QFETCH(bool, oneStaysOn);
        QList<Ptr<TestEngine>> made;
        for (int i = 0; i < engines; ++i)
            made << graph->engine(graph->main, QStringLiteral("engine %1").arg(i), {}, {});
        // Every engine must be on before the switch-off is measured, so a count of 0 later comes
        // from stayOn and not from an engine that never started.
        graph->main->switchOn();
        for (const auto &engine : made)
            QCOMPARE(engine->status, int(EngineOn));
        // The flag is set only after switch-on, so it affects only the switch-off.
        if (oneStaysOn)
            made.last()->stayOn = true;
        QSignalSpy switchedOff(graph->main.data(), &Factory::switchedOff);
        graph->main->switchOff();
        QCOMPARE(switchedOff.count(), oneStaysOn ? 0 : 1);
        if (!oneStaysOn)
            return;
        // The first engine reporting off is not enough. The signal comes once the last engine also
        // reports EngineOff, and a later on/off cycle of that engine does not emit it again.
        made.first()->setEngineStatus(EngineOff);
        QCOMPARE(switchedOff.count(), 0);
        made.last()->setEngineStatus(EngineOff);
        QCOMPARE(switchedOff.count(), 1);
        made.last()->setEngineStatus(EngineOn);
        made.last()->setEngineStatus(EngineOff);
        QCOMPARE(switchedOff.count(), 1);
    }

    // The source sends timestamp 30 and then 20 on "out", and the sink receives 20 first. When 20
    // arrives, the hook sends 10 on "late". Although 10 is earlier than both, it is delivered
    // last, so the expected order is 20, 30, 10.
    void cellsSentDuringABatchFormTheNextOne()
    {
        const Ptr<TestEngine> source
                = graph->engine(graph->main, QStringLiteral("source"), {},
                                { QStringLiteral("out"), QStringLiteral("late") });
        const Ptr<TestEngine> sink
                = graph->engine(graph->main, QStringLiteral("sink"),
                                { QStringLiteral("in"), QStringLiteral("in2") }, {});
        Valve::link(source->outlet(QStringLiteral("out")), 4, sink->inlet(0), 0);
        Valve::link(source->outlet(QStringLiteral("late")), 4, sink->inlet(1), 0);
        sink->onInletCell = [&](Valve *, const ResourcePtr &cell) {
            if (Valve::cellOf(cell)->timestamp == 20)
                source->sendFrom(QStringLiteral("late"), 10, 3);
        };
        QVERIFY(source->sendFrom(QStringLiteral("out"), 30, 1));
        QVERIFY(source->sendFrom(QStringLiteral("out"), 20, 2));
        // Delivery has not finished when sendFrom returns, so the event loop is spun until all
        // three cells have arrived.
        QTRY_COMPARE(sink->deliveries().size(), 3);
        QList<qint64> order;
        for (const Flow::Delivery &d : sink->deliveries())
            order << d.timestamp;
        QCOMPARE(order, (QList<qint64>{ 20, 30, 10 }));
    }

    void removalReleasesQueuedCellsWithoutDelivery()
    {
        const Ptr<TestEngine> source = graph->engine(graph->main, QStringLiteral("source"), {},
                                                     { QStringLiteral("out") });
        const Ptr<TestEngine> sink
                = graph->engine(graph->main, QStringLiteral("sink"), { QStringLiteral("in") }, {});
        Valve::link(source->outlet(0), 4, sink->inlet(0), 0);
        // The three sends leave cells queued for the sink only. The source, which sends but has no
        // inlet, is not counted as a queued engine.
        QVERIFY(!graph->main->hasPendingCells());
        for (int i = 1; i <= 3; ++i)
            QVERIFY(source->sendFrom(QStringLiteral("out"), 0, i));
        QVERIFY(graph->main->hasPendingCells());
        QVERIFY(graph->main->isQueued(sink->inlet(0)));
        QVERIFY(graph->main->isEngineQueued(sink));
        QVERIFY(!graph->main->isEngineQueued(source));
        QSignalSpy removed(graph->main.data(), &Resource::removed);
        // The second remove() must be a no-op: removed is emitted once, both engines are removed,
        // the factory leaves the company's list, and after a 20 ms wait nothing has been
        // delivered.
        graph->main->remove();
        graph->main->remove();
        QCOMPARE(removed.count(), 1);
        QVERIFY(!graph->main->hasPendingCells());
        QVERIFY(source->isRemoved);
        QVERIFY(sink->isRemoved);
        QVERIFY(!graph->company->factories().contains(graph->main));
        QTest::qWait(20);
        QCOMPARE(sink->deliveries().size(), 0);
    }

    // The last handle of a queued cell goes during removal; its engine's hook
    // calls back into the factory, which must not hold its lock then.
    void removalReleasesQueuedCellsUnlocked()
    {
        const Ptr<TestEngine> source = graph->engine(graph->main, QStringLiteral("source"), {},
                                                     { QStringLiteral("out") });
        const Ptr<TestEngine> sink
                = graph->engine(graph->main, QStringLiteral("sink"), { QStringLiteral("in") }, {});
        Valve::link(source->outlet(0), 1, sink->inlet(0), 0);
        QVERIFY(source->sendFrom(QStringLiteral("out"), 0, 1));
        // Unlinking after the send leaves the cell queued in the factory, with nothing downstream
        // to take it.
        source->outlet(0)->unlink();
        int callbacks = 0;
        // Starts true, so the check fails if the hook never runs as well as if it saw cells still
        // pending.
        bool pendingSeen = true;
        source->onDestroyCell = [&] {
            ++callbacks;
            pendingSeen = graph->main->hasPendingCells();
        };
        graph->main->remove();
        QCOMPARE(callbacks, 1);
        QVERIFY(!pendingSeen);
        QCOMPARE(source->freedCells, 1);
    }

    // startFactory must return only after the init callback has run in the new thread. The factory
    // lives in that thread, carries the given name, is listed by the company and has its own
    // timer.
    void threadRunsTheCallbackBeforeReturningTheFactory()
    {
        // Created before the thread starts, so it also captures messages from the thread's
        // teardown.
        Flow::MessageLog log;
        // QPointer lets the test see the thread object delete itself; the test never deletes it
        // directly.
        QPointer<FactoryThread> thread = new FactoryThread(QStringLiteral("built factory"));
        thread->company = graph->company;
        thread->initCallback = &buildOneEngine;
        Ptr<Factory> factory = thread->startFactory(QThread::InheritPriority);
        QCOMPARE(enginesWhenCalled.load(), 1);
        QCOMPARE(callbackThread.load(), static_cast<QThread *>(thread.data()));
        QCOMPARE(factory->thread(), static_cast<QThread *>(thread.data()));
        QCOMPARE(factory->objectName(), QStringLiteral("built factory"));
        QVERIFY(graph->company->factories().contains(factory));
        QVERIFY(factory->timer != graph->company->timer);
        // Removal runs in the factory's own thread. Only after the last handle is dropped can the
        // thread end and destroy itself, without the warning about a running thread.
        Flow::runIn(factory.data(), [&] { factory->remove(); });
        factory.reset();
        QTRY_VERIFY(thread.isNull());
        QCOMPARE(log.count(QStringLiteral("Destroyed while thread is still running")), 0);
    }
};

ORV_TEST_MAIN(TestFactory)
#include "tst_factory.moc"
