/*
 * Checks that RecordCells fills cells with arrays of default-constructed records, and that the
 * engine base's destroyCell frees them by their type, both when a link ends and after the engine
 * is removed. Cells the base did not make are left for the engine to free. MakerEngine makes
 * record and byte cells through RecordCells and plain cells from ledger buffers. Its destroyCell
 * notes whether the base changed a cell's data pointer. Counted tallies constructions and
 * destructions, so freeing records by the wrong type shows up as missing destructions. Each test
 * builds a worker factory, a MakerEngine on it and a sink on the main factory.
 */
#include "FlowFixture.h"
#include "RecordCells.h"

#include <QtTest>

#include <atomic>

using namespace Media;

namespace {

// A record that counts its constructions and destructions: an array freed
// as anything else would miss destructor calls (or trip the sanitizers).
struct Counted
{
    Counted() { ++made; }
    Counted(const Counted &) = delete;
    ~Counted() { ++freed; }

    static std::atomic<int> made;
    static std::atomic<int> freed;
    // The 7 comes only from this initializer, so reading it back proves each record was
    // constructed.
    int value = 7;
};

std::atomic<int> Counted::made{ 0 };
std::atomic<int> Counted::freed{ 0 };

} // namespace

namespace Media {

// Makes record cells on "records", byte cells on "bytes" and cells of a
// payload of its own on "plain"; like the engines, it leaves freeing record
// cells to the base's destroyCell, and remove() lets go of its valve handles.
// Lives in its factory's thread.
class MakerEngine : public Engine
{
    Q_OBJECT
public:
    MakerEngine(ResourcePtr factory, int capacity)
        : Engine(QStringLiteral("maker"), factory)
        , capacity(capacity)
        , records(new Outlet(QStringLiteral("records")))
        , bytes(new Outlet(QStringLiteral("bytes")))
        , plain(new Outlet(QStringLiteral("plain")))
    {
        announce();
    }

    void remove() override
    {
        // The local handle keeps the engine alive through the base's removal and the resets that
        // follow.
        const Ptr<Engine> self(this);
        Engine::remove();
        records.reset();
        bytes.reset();
        plain.reset();
    }

    const int capacity;
    // Engine thread only.
    int freedByBase = 0;
    int clearedByBase = 0; // each with data null and capacity 0 afterwards
    int leftAlone = 0; // by the base, each with its data untouched

protected:
    void createCells(Valve *valve, int count) override
    {
        if (valve == records.data()) {
            RecordCells::create<Counted>(valve, count, capacity);
        } else if (valve == bytes.data()) {
            RecordCells::create<char>(valve, count, capacity);
        } else {
            // Each plain cell gets a ledger buffer tied to the engine's thread and a capacity of
            // 4.
            for (int i = 0; i < count; ++i)
                new Cell(valve, Flow::ledger().allocate(thread()), 4);
        }
    }

    void destroyCell(Valve *valve, Cell *cell) override
    {
        // Saved before the base call: if the base changed the pointer, the base freed the data.
        void *const data = cell->data;
        Engine::destroyCell(valve, cell);
        if (cell->data != data) {
            ++freedByBase;
            // The comparison adds 1 only when the base left data null and capacity 0.
            clearedByBase += cell->data == nullptr && cell->capacity == 0;
            return;
        }
        // Only plain cells reach here; their data is freed into the ledger on the current thread
        // and the fields are cleared.
        leftAlone += cell->capacity == 4;
        Flow::ledger().free(cell->data, QThread::currentThread());
        cell->data = nullptr;
        cell->capacity = 0;
    }

private:
    Ptr<Valve> records;
    Ptr<Valve> bytes;
    Ptr<Valve> plain;
};

} // namespace Media

MEDIA_DECLARE_PTR(MakerEngine)

class tst_RecordCells : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void cellsHoldNewRecords_data();
    void cellsHoldNewRecords();
    void freedAsMadeWhenTheLinkEnds();
    void freedAsMadeAfterTheEngineIsRemoved();
    void otherCellsAreLeftAlone();

private:
    void releaseHandles() override;
    void build(int capacity);

    Ptr<Factory> worker;
    Ptr<MakerEngine> maker;
    Ptr<TestEngine> sink;
};

void tst_RecordCells::releaseHandles()
{
    maker.reset();
    sink.reset();
    worker.reset();
}

void tst_RecordCells::build(int capacity)
{
    // The counters are static, so each build starts them from zero.
    Counted::made = 0;
    Counted::freed = 0;
    worker = graph->startWorker(QStringLiteral("maker"));
    maker = graph->make<MakerEngine>(worker, [&] { return new MakerEngine(worker, capacity); });
    sink = graph->engine(graph->main, QStringLiteral("sink"), { "records", "bytes", "plain" }, {});
}

void tst_RecordCells::cellsHoldNewRecords_data()
{
    QTest::addColumn<int>("capacity");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("a pose cell's") << 64;
}

void tst_RecordCells::cellsHoldNewRecords()
{
    QFETCH(int, capacity);
    build(capacity);
    Valve::link(maker->outlet("records"), 3, sink->inlet("records"), 0);
    Valve::link(maker->outlet("bytes"), 2, sink->inlet("bytes"), 0);
    // Records are constructed when the link is made: three cells times capacity, so 0, 3 or 192.
    QCOMPARE(Counted::made.load(), 3 * capacity);
    Flow::runIn(maker.data(), [&] {
        const Ptr<Valve> records = maker->outlet("records");
        QCOMPARE(records->cells.count(), 3);
        for (int i = 0; i < 3; ++i) {
            const Cell *cell = Valve::cellOf(records->cells.at(i));
            QCOMPARE(cell->capacity, capacity);
            QCOMPARE(cell->size, 0);
            // The data pointer must be non-null even when the capacity is 0.
            QVERIFY(cell->data);
            for (int k = 0; k < capacity; ++k)
                QCOMPARE(static_cast<const Counted *>(cell->data)[k].value, 7);
        }
        const Ptr<Valve> bytes = maker->outlet("bytes");
        QCOMPARE(bytes->cells.count(), 2);
        for (int i = 0; i < 2; ++i) {
            const Cell *cell = Valve::cellOf(bytes->cells.at(i));
            QCOMPARE(cell->capacity, capacity);
            const QByteArray payload(static_cast<const char *>(cell->data), capacity);
            // Byte cells hold capacity zero bytes.
            QCOMPARE(payload, QByteArray(capacity, '\0'));
        }
    });
    QCOMPARE(Counted::freed.load(), 0);
}

void tst_RecordCells::freedAsMadeWhenTheLinkEnds()
{
    build(5);
    Valve::link(maker->outlet("records"), 3, sink->inlet("records"), 0);
    Valve::link(maker->outlet("bytes"), 2, sink->inlet("bytes"), 0);
    Flow::runIn(maker.data(), [&] {
        maker->outlet("records")->unlink();
        maker->outlet("bytes")->unlink();
    });
    // Three record cells of five records each give 15 destructions.
    QTRY_COMPARE(Counted::freed.load(), 15);
    Flow::runIn(maker.data(), [&] {
        // Five cells in all went through the base: three record cells and two byte cells.
        QCOMPARE(maker->freedByBase, 5);
        QCOMPARE(maker->clearedByBase, 5);
    });
    QCOMPARE(Counted::made.load(), 15);
}

// A cell held downstream dies after its engine's removal, which reset the
// engine's valve handles: it is freed as made all the same.
void tst_RecordCells::freedAsMadeAfterTheEngineIsRemoved()
{
    build(5);
    Valve::link(maker->outlet("records"), 3, sink->inlet("records"), 0);
    // The sink keeps what it receives, so the one cell sent below stays held downstream.
    sink->returnCells = false;
    Flow::runIn(maker.data(), [&] {
        const Ptr<Valve> records = maker->outlet("records");
        ResourcePtr cell;
        records->cells.popFront(cell);
        records->send(cell);
    });
    QTRY_COMPARE(sink->held.size(), 1);
    Flow::runIn(maker.data(), [&] { maker->remove(); });
    // Removal frees only the two cells still at the outlet: 2 × 5 = 10 records.
    QTRY_COMPARE(Counted::freed.load(), 10); // the two free cells
    sink->held.clear();
    // Releasing the held cell destroys its last five records.
    QTRY_COMPARE(Counted::freed.load(), 15);
    // Three, because only the records outlet was linked in this test.
    Flow::runIn(maker.data(), [&] { QCOMPARE(maker->clearedByBase, 3); });
}

void tst_RecordCells::otherCellsAreLeftAlone()
{
    build(5);
    Valve::link(maker->outlet("plain"), 2, sink->inlet("plain"), 0);
    Flow::runIn(maker.data(), [&] { maker->outlet("plain")->unlink(); });
    // Both plain buffers are back in the ledger, freed by the engine's own branch.
    QTRY_COMPARE(Flow::ledger().live(), 0);
    Flow::runIn(maker.data(), [&] {
        QCOMPARE(maker->leftAlone, 2);
        QCOMPARE(maker->freedByBase, 0);
    });
}

QTEST_MAIN(tst_RecordCells)
#include "tst_recordcells.moc"
