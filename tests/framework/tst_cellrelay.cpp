// An engine that passes cells on through a relay, between a source and
// consumers on other threads: whatever ends, every source cell comes back
// once, or dies with its link, and the relay makes no more carriers than are
// in flight.
#include "Cell.h"
#include "CellRelay.h"
#include "FlowFixture.h"
#include "Inlet.h"
#include "Outlet.h"

#include <QtTest>

using namespace Media;

namespace Media {

// Inlet "in", outlets "out 1" and "out 2": each cell goes through both
// linked outlets.
class RelayEngine : public Engine
{
    Q_OBJECT
public:
    RelayEngine(const QString &name, ResourcePtr factory)
        : Engine(name, factory)
        , in(new Inlet(QStringLiteral("in")))
        , outlets{ new Outlet(QStringLiteral("out 1")), new Outlet(QStringLiteral("out 2")) }
        , relay(in)
    {
        announce();
    }

    int twice = 0; // carriers returned while not out; engine thread only

    // Engine thread: the carriers made so far that are still alive.
    int carriers() const
    {
        int n = 0;
        for (const Valve *outlet : outlets)
            n += outlet->children.size();
        return n;
    }

protected:
    void cellReceived(Valve *valve) override
    {
        if (valve->isOutlet()) {
            twice += relay.takeBack(valve);
            return;
        }
        while (in->cells.count() > 0) {
            ResourcePtr cell;
            in->cells.popFront(cell);
            bool passed = false;
            for (Valve *outlet : outlets) {
                if (!outlet->partner.isNull()) {
                    relay.pass(cell, outlet);
                    passed = true;
                }
            }
            if (!passed)
                in->send(cell);
        }
    }

private:
    Valve *in; // children of this engine for its working life
    Valve *outlets[2];
    CellRelay relay;
};

} // namespace Media

MEDIA_DECLARE_PTR(RelayEngine)

namespace {

constexpr int poolSize = 4;

enum class Step {
    ReturnAtOnce, // consumers give every cell straight back
    ReturnLate, // consumers hold, then return
    UnlinkOutlets, // the relay's outlet links end while held; consumers let go
    RemoveConsumers, // consumers removed while holding; they let go
    UnlinkInlet, // the relay's inlet link ends while held; consumers return
    ReturnTwice, // a consumer returns each cell twice
    RemoveRelay // the relay is removed while cells are held; consumers let go
};

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_CellRelay : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void everyCellComesBackOnce_data();
    void everyCellComesBackOnce();
    void carriersAreReused();
    void lateSecondReturnIsRefused();

private:
    void build(int consumers);
    void send(int count);
    void settle();
    void forEachConsumer(const std::function<void(TestEngine *)> &code);
    int sourceFree();
    int sourceFreed();
    int relayTwice();

    Ptr<Factory> upstream;
    Ptr<Factory> relaying;
    Ptr<TestEngine> source;
    Ptr<RelayEngine> relay;
    QList<Ptr<TestEngine>> consumers;

    void releaseHandles() override
    {
        source.reset();
        relay.reset();
        consumers.clear();
        upstream.reset();
        relaying.reset();
    }
};

void tst_CellRelay::build(int count)
{
    upstream = graph->startWorker(QStringLiteral("upstream"));
    relaying = graph->startWorker(QStringLiteral("relaying"));
    source = graph->engine(upstream, QStringLiteral("source"), {}, { "out" });
    relay = graph->make<RelayEngine>(
            relaying, [&] { return new RelayEngine(QStringLiteral("relay"), relaying); });
    Valve::link(source->outlet("out"), poolSize, relay->inlet("in"), 0);
    for (int i = 0; i < count; ++i) {
        consumers << graph->engine(graph->main, QStringLiteral("consumer %1").arg(i), { "in" }, {});
        Valve::link(relay->outlet(QStringLiteral("out %1").arg(i + 1)), 0,
                    consumers.last()->inlet("in"), 0);
    }
}

void tst_CellRelay::send(int count)
{
    for (int i = 0; i < count; ++i) {
        bool sent = false;
        Flow::runIn(source.data(), [&] { sent = source->sendFrom("out", i + 1, i + 1); });
        QVERIFY(sent);
    }
}

// A cell given back crosses three threads at most.
void tst_CellRelay::settle()
{
    for (int round = 0; round < 3; ++round) {
        for (const Ptr<Factory> &f : { upstream, relaying, graph->main })
            Flow::runIn(f.data(), [] {});
    }
}

void tst_CellRelay::forEachConsumer(const std::function<void(TestEngine *)> &code)
{
    for (const Ptr<TestEngine> &c : qAsConst(consumers))
        Flow::runIn(c.data(), [&] { code(c.data()); });
}

int tst_CellRelay::sourceFree()
{
    int n = -1;
    Flow::runIn(source.data(), [&] { n = source->outlet("out")->cells.count(); });
    return n;
}

int tst_CellRelay::sourceFreed()
{
    int n = -1;
    Flow::runIn(source.data(), [&] { n = source->freedCells; });
    return n;
}

int tst_CellRelay::relayTwice()
{
    int n = -1;
    Flow::runIn(relay.data(), [&] { n = relay->twice; });
    return n;
}

void tst_CellRelay::everyCellComesBackOnce_data()
{
    QTest::addColumn<int>("count"); // consumers
    QTest::addColumn<Step>("step");
    const QList<QPair<const char *, Step>> steps{
        { "returned at once", Step::ReturnAtOnce },
        { "held, returned late", Step::ReturnLate },
        { "outlet links end while held", Step::UnlinkOutlets },
        { "consumers removed while holding", Step::RemoveConsumers },
        { "inlet link ends while held", Step::UnlinkInlet },
        { "returned twice", Step::ReturnTwice },
        { "relay removed while held", Step::RemoveRelay },
    };
    for (int n : { 1, 2 }) {
        for (const auto &step : steps)
            QTest::addRow("%d consumer(s), %s", n, step.first) << n << step.second;
    }
}

void tst_CellRelay::everyCellComesBackOnce()
{
    QFETCH(int, count);
    QFETCH(Step, step);
    Flow::MessageLog log;
    build(count);
    const bool hold = step != Step::ReturnAtOnce && step != Step::ReturnTwice;
    forEachConsumer([&](TestEngine *c) { c->returnCells = !hold; });
    if (step == Step::ReturnTwice) {
        forEachConsumer([](TestEngine *c) {
            c->onInletCell = [c](Valve *in, const ResourcePtr &cell) {
                if (c->objectName() == "consumer 0")
                    in->send(cell);
            };
        });
    }
    send(3);
    QTRY_VERIFY(std::all_of(consumers.cbegin(), consumers.cend(),
                            [](const Ptr<TestEngine> &c) { return c->deliveries().size() == 3; }));
    settle();
    if (hold)
        QCOMPARE(sourceFree(), poolSize - 3);

    // The step, then the consumers let go of what they held.
    bool cellsDie = false; // the source's cells end with their link
    const auto letGo = [&] { forEachConsumer([](TestEngine *c) { c->held.clear(); }); };
    const auto giveBack = [&] {
        forEachConsumer([](TestEngine *c) {
            for (const ResourcePtr &cell : qAsConst(c->held))
                c->inlet("in")->send(cell);
            c->held.clear();
        });
    };
    switch (step) {
    case Step::ReturnAtOnce:
    case Step::ReturnTwice:
        break;
    case Step::ReturnLate:
        giveBack();
        break;
    case Step::UnlinkOutlets:
        for (int i = 0; i < count; ++i)
            relay->outlet(QStringLiteral("out %1").arg(i + 1))->unlink();
        settle();
        QCOMPARE(sourceFree(), poolSize - 3); // still read downstream
        letGo();
        break;
    case Step::RemoveConsumers:
        forEachConsumer([](TestEngine *c) { c->remove(); });
        settle();
        QCOMPARE(sourceFree(), poolSize - 3);
        letGo();
        break;
    case Step::UnlinkInlet:
        relay->inlet("in")->unlink();
        giveBack();
        cellsDie = true;
        break;
    case Step::RemoveRelay:
        Flow::runIn(relay.data(), [&] { relay->remove(); });
        letGo();
        cellsDie = true;
        break;
    }
    if (cellsDie) {
        QTRY_COMPARE(sourceFreed(), poolSize);
    } else {
        QTRY_COMPARE(sourceFree(), poolSize);
        settle();
        QCOMPARE(sourceFree(), poolSize); // once each
    }
    QCOMPARE(relayTwice(), step == Step::ReturnTwice ? 3 : 0);
    QCOMPARE(log.count(QtCriticalMsg, QString()), 0);
    QCOMPARE(log.count(QtWarningMsg, QString()), 0);
}

void tst_CellRelay::carriersAreReused()
{
    build(2);
    for (int round = 0; round < 50; ++round) {
        send(poolSize);
        QTRY_COMPARE(sourceFree(), poolSize);
    }
    int carriers = -1;
    Flow::runIn(relay.data(), [&] { carriers = relay->carriers(); });
    QVERIFY2(carriers > 0 && carriers <= 2 * poolSize, qPrintable(QString::number(carriers)));
}

// A consumer returns its carrier a second time, late: the relay has taken the
// first return and, before the second arrives, reused the carrier for a newer
// cell, which the consumer then holds. The late return is refused on arrival
// and the newer cell stays out until the consumer gives it back.
void tst_CellRelay::lateSecondReturnIsRefused()
{
    Flow::MessageLog log;
    build(1);
    TestEngine *consumer = consumers.first().data();
    consumer->returnCells = false;
    bool sent = false;
    Flow::runIn(source.data(), [&] { sent = source->sendFrom("out", 5, 1); });
    QVERIFY(sent);
    QTRY_COMPARE(consumer->deliveries().size(), 1);
    const ResourcePtr carrier = consumer->held.takeFirst();
    consumer->inlet("in")->send(carrier);
    QTRY_COMPARE(sourceFree(), poolSize);
    settle();

    // Both reach the relay in one batch, the newer cell first (its timestamp
    // is earlier).
    Flow::ThreadHold hold;
    hold.close(relay.data());
    Flow::runIn(source.data(), [&] { sent = source->sendFrom("out", 1, 2); });
    consumer->inlet("in")->send(carrier);
    hold.open();
    QVERIFY(sent);
    QTRY_COMPARE(consumer->deliveries().size(), 2);
    settle();
    QCOMPARE(consumer->held.size(), 1);
    QVERIFY(consumer->held.first() == carrier); // reused
    QCOMPARE(relayTwice(), 1);
    QCOMPARE(sourceFree(), poolSize - 1); // still read downstream

    consumer->inlet("in")->send(consumer->held.takeFirst());
    QTRY_COMPARE(sourceFree(), poolSize);
    settle();
    QCOMPARE(sourceFree(), poolSize);
    QCOMPARE(relayTwice(), 1);
    QCOMPARE(log.count(QtCriticalMsg, QString()), 0);
}

QTEST_MAIN(tst_CellRelay)
#include "tst_cellrelay.moc"
