/*
 * Tests cells through the flow fixture: their place among a valve's children and queue, their
 * stamps, the report when a cell dies with its payload attached, the thread that frees a payload
 * on the last release, and the destroyCell signal in place of the engine hook. CarelessEngine
 * frees a payload but keeps the pointer. CellWatcher frees only when called in the valve's thread.
 * WatcherThread hosts a watcher in a thread of its own, with promises marking when it is ready and
 * when it is gone. GraphTest's cleanup then checks every test for live payloads and bad frees.
 */
#include "FlowFixture.h"

#include "ChildProcess.h"

#include <QtTest>

#include <atomic>
#include <climits>
#include <future>

using namespace Media;

namespace {

// Frees payloads but forgets to clear the cell's pointer.
class CarelessEngine : public Engine
{
    Q_OBJECT
public:
    explicit CarelessEngine(ResourcePtr factory)
        : Engine(QStringLiteral("careless"), factory)
    {
        new Outlet(QStringLiteral("out"));
        announce();
    }

protected:
    // The payload leaves the ledger but cell->data stays set, which triggers the critical report
    // when the cell is destroyed.
    void destroyCell(Valve *, Cell *cell) override
    {
        Flow::ledger().free(cell->data, QThread::currentThread());
    }
};

// Receives destroyCell signals in whichever thread it lives in; it frees the
// payload only when called directly, while the cell still exists.
class CellWatcher : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> calls{ 0 };
    QThread *valveThread = nullptr;

public slots:
    // Counted atomically because the test polls it from its own thread. A queued call arrives
    // after the cell is destroyed, so only a call in the valve's thread frees the payload and
    // clears the pointer.
    void onDestroyCell(Media::Cell *cell)
    {
        ++calls;
        if (QThread::currentThread() != valveThread)
            return;
        Flow::ledger().free(cell->data, QThread::currentThread());
        cell->data = nullptr;
    }
};

// Connects a watcher of its own to a valve's destroyCell, all in its thread:
// Qt's queue is invisible to ThreadSanitizer, thread start and the promise
// are not.
class WatcherThread : public QThread
{
public:
    explicit WatcherThread(Valve *valve)
        : valve(valve)
    { }
    ~WatcherThread() override { wait(); }

    Valve *const valve;
    CellWatcher *watcher = nullptr; // set before `ready`
    std::promise<void> ready;
    std::promise<void> done;

protected:
    // The watcher is a local of run(), so it lives in this thread and its connection to the valve
    // is queued. `ready` follows the assignment to watcher, and `done` follows the watcher's
    // destruction.
    void run() override
    {
        {
            CellWatcher own;
            own.valveThread = valve->thread();
            connect(valve, &Valve::destroyCell, &own, &CellWatcher::onDestroyCell);
            watcher = &own;
            ready.set_value();
            exec();
        }
        done.set_value(); // the watcher, and its connection, are gone
    }
};

} // namespace

class TestCell : public Flow::GraphTest
{
    Q_OBJECT

private slots:
    void newCellIsTheNewestChildAndQueued_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("expected");
        QTest::newRow("positive") << 4 << 4;
        // A negative capacity is clamped to zero.
        QTest::newRow("negative becomes zero") << -3 << 0;
    }

    void newCellIsTheNewestChildAndQueued()
    {
        QFETCH(int, capacity);
        QFETCH(int, expected);
        const Ptr<TestEngine> engine = graph->engine(graph->main, QStringLiteral("engine"), {},
                                                     { QStringLiteral("out") });
        const Ptr<Valve> out = engine->outlet(0);
        // An earlier cell, so the check tells "newest" apart from "only".
        new Cell(out, Flow::ledger().allocate(QThread::currentThread()), 1);
        auto *cell = new Cell(out, Flow::ledger().allocate(QThread::currentThread()), capacity);
        QCOMPARE(cell->capacity, expected);
        QCOMPARE(cell->size, 0);
        QCOMPARE(cell->timestamp, qint64(0));
        QCOMPARE(out->children.last().data(), static_cast<Resource *>(cell));
        QCOMPARE(out->cells.at(out->cells.count() - 1).data(), static_cast<Resource *>(cell));
        QCOMPARE(out->cells.count(), 2);
        QCOMPARE(cell->engine, Ptr<Engine>(engine));
        out->remove();
    }

    void stampsAreSetTogetherAndCopiedTogether()
    {
        const Ptr<TestEngine> engine = graph->engine(graph->main, QStringLiteral("engine"), {},
                                                     { QStringLiteral("out") });
        const Ptr<Valve> out = engine->outlet(0);
        auto *source = new Cell(out, Flow::ledger().allocate(QThread::currentThread()), 1);
        auto *derived = new Cell(out, Flow::ledger().allocate(QThread::currentThread()), 1);
        // Extreme values: a negative timestamp, INT_MIN and a fractional tag; copyStamps must
        // overwrite 1, 2, 3 with all three.
        source->stamp(-7, INT_MIN, 0.25);
        QCOMPARE(source->timestamp, qint64(-7));
        QCOMPARE(source->sequence, INT_MIN);
        QCOMPARE(source->tag, 0.25);
        derived->stamp(1, 2, 3);
        derived->copyStamps(*source);
        QCOMPARE(derived->timestamp, qint64(-7));
        QCOMPARE(derived->sequence, INT_MIN);
        QCOMPARE(derived->tag, 0.25);
        out->remove();
    }

    void payloadLeftAttachedIsReported_data()
    {
        QTest::addColumn<bool>("withValve");
        QTest::addColumn<QString>("message");
        QTest::newRow("made for a valve")
                << true
                << "Destroying a cell with non-zero data pointer ! Cell originates from valve "
                   "\"out\" of engine \"careless\" of type CarelessEngine";
        QTest::newRow("without a valve")
                << false << "Destroying a cell with non-zero data pointer !";
    }

    void payloadLeftAttachedIsReported()
    {
        QFETCH(bool, withValve);
        QFETCH(QString, message);
        Ptr<Engine> careless(new CarelessEngine(graph->main));
        Flow::MessageLog log;
        void *payload = Flow::ledger().allocate(QThread::currentThread());
        {
            // The cell belongs to careless's outlet or to no valve. It is destroyed when the
            // handle leaves this block, after both removals, and must report exactly once.
            Ptr<Cell> cell(
                    new Cell(withValve ? ResourcePtr(careless->findValve(0, false, true, false))
                                       : ResourcePtr(),
                             payload, 4));
            careless->remove();
            cell->remove();
        }
        QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Destroying a cell")), 1);
        QCOMPARE(log.count(QtCriticalMsg, message), 1);
        // Without a valve no engine hook ran, so the payload is still live and is freed here to
        // keep the ledger clean.
        if (!withValve)
            Flow::ledger().free(payload, QThread::currentThread());
    }

    void lastReleaseElsewhereFreesInTheCellsThread()
    {
        const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
        const Ptr<TestEngine> engine
                = graph->engine(worker, QStringLiteral("maker"), {}, { QStringLiteral("out") });
        ResourcePtr cell;
        // The cell is made, dequeued and removed in the worker thread, leaving the test's handle
        // as the last one.
        Flow::runIn(worker.data(), [&] {
            new Cell(engine->outlet(0), Flow::ledger().allocate(QThread::currentThread()), 4);
            engine->outlet(0)->cells.popFront(cell);
            cell->remove();
        });
        QCOMPARE(Flow::ledger().live(), 1);
        cell.reset();
        // Dropping that handle here must still free the payload in the worker thread, which the
        // zero foreign-free count proves.
        QTRY_COMPARE(Flow::ledger().live(), 0);
        QCOMPARE(Flow::ledger().foreignThreadFrees(), 0);
    }

    // A queued connection hands the slot a pointer to a destroyed cell: the
    // valve warns, and the cell reports its payload.
    void destroyCellSignalReplacesTheHook_data()
    {
        QTest::addColumn<bool>("watcherElsewhere");
        QTest::newRow("direct, in the valve's thread") << false;
        QTest::newRow("queued to another thread") << true;
    }

    void destroyCellSignalReplacesTheHook()
    {
        QFETCH(bool, watcherElsewhere);
        const Ptr<TestEngine> engine = graph->engine(graph->main, QStringLiteral("maker"), {},
                                                     { QStringLiteral("out") });
        const Ptr<Valve> out = engine->outlet(0);
        CellWatcher here;
        here.valveThread = QThread::currentThread();
        WatcherThread elsewhere(out.data());
        CellWatcher *watcher = &here;
        if (watcherElsewhere) {
            elsewhere.start();
            // The watcher pointer and its connection must exist before the cell dies.
            elsewhere.ready.get_future().wait();
            watcher = elsewhere.watcher;
        } else {
            connect(out.data(), &Valve::destroyCell, &here, &CellWatcher::onDestroyCell);
        }
        void *payload = Flow::ledger().allocate(QThread::currentThread());
        Flow::MessageLog log;
        new Cell(out, payload, 4);
        out->remove();
        // Retried, since a queued call arrives later.
        QTRY_COMPARE(watcher->calls.load(), 1);
        // The watcher and its connection are gone before the log is read.
        if (watcherElsewhere) {
            elsewhere.quit();
            elsewhere.done.get_future().wait();
        }
        // In both cases the signal replaces the engine's hook. Only the queued watcher leaves the
        // payload, so only then does the valve warn, the cell report, and the test free the
        // payload.
        QCOMPARE(engine->freedCells, 0);
        QCOMPARE(log.count(QtWarningMsg,
                           QStringLiteral(
                                   "Valve \"out\" of engine \"maker\" of type Media::TestEngine "
                                   "destroyCell signal left the payload of cell")),
                 watcherElsewhere ? 1 : 0);
        QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("non-zero data pointer")),
                 watcherElsewhere ? 1 : 0);
        if (watcherElsewhere)
            Flow::ledger().free(payload, QThread::currentThread());
    }
};

ORV_TEST_MAIN(TestCell)
#include "tst_cell.moc"
