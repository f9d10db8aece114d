// The MsgPack serializer and deserializer engines on a factory thread: trees
// out through a real UDP sender to an independent decoder, bytes in to trees.
#include "Cell.h"
#include "FlowFixture.h"
#include "Inlet.h"
#include "Knob.h"
#include "LoopbackPort.h"
#include "MsgPackDeserializerEngine.h"
#include "MsgPackSerializerEngine.h"
#include "Node.h"
#include "NodePool.h"
#include "Outlet.h"
#include "Panel.h"
#include "RecordFixture.h"
#include "TrackingMessages.h"
#include "TrackingPeer.h"
#include "TreeText.h"
#include "UDP_SenderEngine.h"

#include <QUdpSocket>
#include <QtTest>

#include <cstring>
#include <functional>
#include <mutex>

using namespace Media;
using Serialization::Node;
using Serialization::NodePool;

namespace Media {

// A source of node-tree cells built in its own pool ("out") and a sink that
// keeps the value text of every tree it receives ("in"). Lives in its
// factory's thread.
class TreeEngine : public Engine
{
    Q_OBJECT
public:
    TreeEngine(const QString &name, ResourcePtr factory)
        : Engine(name, factory)
    {
        new Inlet(QStringLiteral("in"));
        new Outlet(QStringLiteral("out"));
        announce();
    }

    // Engine thread: sends a tree made by `build` from the pool (null for a
    // cell with a size and no payload); false when no cell is free.
    bool send(const std::function<Node *(NodePool *)> &build)
    {
        const Ptr<Valve> valve = outlet("out");
        ResourcePtr handle;
        valve->cells.popFront(handle);
        if (handle.isNull())
            return false;
        Cell *cell = Valve::cellOf(handle);
        releaseTree(cell);
        cell->data = build(&pool);
        cell->capacity = 1;
        cell->size = 1;
        valve->send(handle);
        return true;
    }

    // Any thread.
    QStringList texts() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    int returnedCount() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return returned;
    }

protected:
    void createCells(Valve *valve, int count) override
    {
        if (valve->isOutlet()) {
            for (int i = 0; i < count; ++i)
                new Cell(valve, nullptr, 0);
        }
    }
    void cellReceived(Valve *valve) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (valve->isOutlet()) {
            ++returned;
            return;
        }
        while (valve->cells.count() > 0) {
            ResourcePtr handle;
            valve->cells.popFront(handle);
            const Cell *cell = Valve::cellOf(handle);
            received.append(QString::fromLatin1(
                    TreeText::text(static_cast<const Node *>(cell->data), TreeText::Mode::Values)));
            valve->send(handle);
        }
    }
    void destroyCell(Valve *valve, Cell *cell) override
    {
        if (valve->isOutlet())
            releaseTree(cell);
        cell->data = nullptr;
        cell->capacity = 0;
    }

private:
    static void releaseTree(Cell *cell)
    {
        if (cell->data)
            static_cast<Node *>(cell->data)->release();
        cell->data = nullptr;
    }

    NodePool pool;
    mutable std::mutex mutex;
    QStringList received; // guarded by mutex
    int returned = 0; // guarded by mutex
};

} // namespace Media

MEDIA_DECLARE_PTR(TreeEngine)

namespace {

// {"b": a string of n bytes}: 6 + n bytes of MessagePack from n = 256 on.
Node *stringMap(NodePool *pool, int n)
{
    Node *map = pool->take();
    map->makeMap();
    const QByteArray text(n, 'x');
    map->addPair(pool->take()->setString("b"), pool->take()->setString(text.constData(), n));
    return map;
}

QByteArray valueText(Node *tree)
{
    const QByteArray text = TreeText::text(tree, TreeText::Mode::Values);
    tree->release();
    return text;
}

} // namespace

class tst_MsgPackEngines : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void treesLeaveAsDatagrams_data();
    void treesLeaveAsDatagrams();
    void whatDoesNotFitIsNotSent();
    void bytesBecomeTrees_data();
    void bytesBecomeTrees();
    void noPrefixOfAMessageLeavesANode();
    void aReusedCellGivesItsTreeBackFirst();
};

namespace {

// Tree source -> MsgPack serializer -> UDP sender -> a socket of the test.
struct SendingChain
{
    bool build(Flow::GraphFixture *graph, int byteCells)
    {
        worker = graph->startWorker(QStringLiteral("engines"));
        source = graph->make<TreeEngine>(
                worker, [&] { return new TreeEngine(QStringLiteral("source"), worker); });
        serializer = graph->make<MsgPackSerializerEngine>(worker, [&] {
            return new MsgPackSerializerEngine(QStringLiteral("MsgPackSerializer"), worker);
        });
        sender = graph->make<UDP_SenderEngine>(
                worker, [&] { return new UDP_SenderEngine(QStringLiteral("UDP_Sender"), worker); });
        Valve::link(source->outlet("out"), 4, serializer->inlet("int"), 0);
        Valve::link(serializer->outlet("out"), byteCells, sender->inlet("in"), 0);
        if (!target.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress))
            return false;
        Flow::runIn(sender.data(), [&] {
            sender->panel->findKnob("port")->requestVariant(int(target.localPort()));
            sender->switchEngineOn();
        });
        return true;
    }
    void send(const QList<std::function<Node *(NodePool *)>> &trees)
    {
        Flow::runIn(source.data(), [&] {
            for (const auto &build : trees)
                source->send(build);
        });
    }

    Ptr<Factory> worker;
    Ptr<TreeEngine> source;
    Ptr<MsgPackSerializerEngine> serializer;
    Ptr<UDP_SenderEngine> sender;
    QUdpSocket target;
};

// Byte source -> MsgPack deserializer -> tree sink.
struct ReceivingChain
{
    void build(Flow::GraphFixture *graph, int treeCells)
    {
        worker = graph->startWorker(QStringLiteral("engines"));
        source = graph->make<RecordEngine>(worker, [&] {
            return new RecordEngine(QStringLiteral("source"), worker,
                                    { { "out", true, RecordKind::Bytes, 4096, QString() } });
        });
        deserializer = graph->make<MsgPackDeserializerEngine>(worker, [&] {
            return new MsgPackDeserializerEngine(QStringLiteral("MsgPackDeserializer"), worker);
        });
        sink = graph->make<TreeEngine>(
                worker, [&] { return new TreeEngine(QStringLiteral("sink"), worker); });
        Valve::link(source->outlet("out"), 4, deserializer->inlet("int"), 0);
        Valve::link(deserializer->outlet("out"), treeCells, sink->inlet("in"), 0);
    }
    // Sends each message and waits until its cell is back.
    void send(const QList<QByteArray> &messages)
    {
        for (const QByteArray &bytes : messages) {
            const int before = source->returnedCount();
            Flow::runIn(source.data(), [&] {
                source->send("out", [&](Cell *cell) {
                    std::memcpy(cell->data, bytes.constData(), size_t(bytes.size()));
                    cell->size = bytes.size();
                    cell->sequence = 42;
                });
            });
            QVERIFY2(QTest::qWaitFor([&] { return source->returnedCount() > before; }, 20000),
                     "a message's cell did not come back");
        }
    }
    int freeNodes()
    {
        int n = 0;
        Flow::runIn(deserializer.data(), [&] { n = deserializer->freeNodes(); });
        return n;
    }

    Ptr<Factory> worker;
    Ptr<RecordEngine> source;
    Ptr<MsgPackDeserializerEngine> deserializer;
    Ptr<TreeEngine> sink;
};

} // namespace

Q_DECLARE_METATYPE(std::function<Node *(NodePool *)>)

void tst_MsgPackEngines::treesLeaveAsDatagrams_data()
{
    QTest::addColumn<std::function<Node *(NodePool *)>>("tree");
    QTest::newRow("a definition of 3 joints") << std::function<Node *(NodePool *)>(
            [](NodePool *pool) { return TrackingMessages::definition(pool, 3); });
    QTest::newRow("a tracking frame of 2 joints") << std::function<Node *(NodePool *)>(
            [](NodePool *pool) { return TrackingMessages::tracking(pool, 2); });
    QTest::newRow("64 joints with rotation and length") << std::function<Node *(NodePool *)>(
            [](NodePool *pool) { return TrackingMessages::tracking(pool, 64, true, true); });
    QTest::newRow("exactly a full cell") << std::function<Node *(NodePool *)>(
            [](NodePool *pool) { return stringMap(pool, 4090); });
}

// What the independent decoder reads is what the tree holds.
void tst_MsgPackEngines::treesLeaveAsDatagrams()
{
    QFETCH(std::function<Node *(NodePool *)>, tree);
    SendingChain chain;
    QVERIFY(chain.build(graph, 2));
    Flow::MessageLog log;
    chain.send({ tree });
    const QList<QByteArray> datagrams = receiveDatagrams(chain.target, 1);
    QCOMPARE(datagrams.size(), 1);
    NodePool pool;
    QCOMPARE(TrackingPeer::valueTexts(datagrams),
             QStringList{ QString::fromLatin1(valueText(tree(&pool))) });
    QCOMPARE(log.count("MsgPack serializer error"), 0);
    QTRY_COMPARE(chain.source->returnedCount(), 1);
}

// A cell with a size but no tree, a tree one byte too large for a cell: neither
// sends anything, and the one output cell is still free for the next tree.
void tst_MsgPackEngines::whatDoesNotFitIsNotSent()
{
    SendingChain chain;
    QVERIFY(chain.build(graph, 1));
    Flow::MessageLog log;
    chain.send({ [](NodePool *) { return nullptr; },
                 [](NodePool *pool) { return stringMap(pool, 4091); },
                 [](NodePool *pool) { return stringMap(pool, 10); } });
    QTRY_COMPARE(chain.source->returnedCount(), 3);
    const QList<QByteArray> datagrams = receiveDatagrams(chain.target, 1);
    QCOMPARE(datagrams.size(), 1);
    QCOMPARE(datagrams[0].size(), 14);
    QCOMPARE(receiveDatagrams(chain.target, 0).size(), 0);
    QCOMPARE(
            log.count(QtDebugMsg, "MsgPack serializer error after 4096 bytes: Buffer write error."),
            1);
}

void tst_MsgPackEngines::bytesBecomeTrees_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // of the tree out, empty for none
    QTest::addColumn<QString>("log"); // a debug line expected, or empty
    QTest::newRow("a map") << QByteArray::fromHex("81a161c3") << "{s:61:true}" << QString();
    QTest::newRow("two messages: the first") << QByteArray::fromHex("81a161c3"
                                                                    "81a162c2")
                                             << "{s:61:true}" << QString();
    QTest::newRow("empty cell") << QByteArray() << QString() << QString();
    QTest::newRow("an integer key")
            << QByteArray::fromHex("810102") << QString() << "String key expected.";
    QTest::newRow("cut short") << QByteArray::fromHex("82a161c3") << QString()
                               << "Buffer read error.";
    QTest::newRow("an unknown type")
            << QByteArray::fromHex("c1") << QString() << "Unknown data type.";
}

void tst_MsgPackEngines::bytesBecomeTrees()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, log);
    ReceivingChain chain;
    chain.build(graph, 2);
    Flow::MessageLog messages;
    chain.send({ bytes });
    QTRY_COMPARE(chain.source->returnedCount(), 1);
    // The next message shows that the one before came out or did not.
    chain.send({ QByteArray::fromHex("90") });
    QTRY_COMPARE(chain.sink->texts().size(), text.isEmpty() ? 1 : 2);
    QCOMPARE(chain.sink->texts().last(), QString("[]"));
    if (!text.isEmpty())
        QCOMPARE(chain.sink->texts().first(), text);
    if (log.isEmpty()) {
        QCOMPARE(messages.count("MsgPack deserializer error"), 0);
    } else {
        QCOMPARE(messages.count(QtDebugMsg, "MsgPack deserializer error after"), 1);
        QCOMPARE(messages.count(QtDebugMsg, log), 1);
    }
}

// Every cut of a valid message is refused and gives back every node it took.
void tst_MsgPackEngines::noPrefixOfAMessageLeavesANode()
{
    ReceivingChain chain;
    chain.build(graph, 1);
    const QList<QByteArray> packed = TrackingPeer::pack(
            { R"({"protocol":"Veldmark/Objects/Tracking","version":[1,0],"counter":7,)"
              R"("options":{"pan_axis":"z","tilt_axis":"x","length_exp":-3},"cluster":1,)"
              R"("objects":[{"id":0,"pos":[1.5,2.0,3.0],"rot":[0.0,1.0,2.0],"length":0.5},)"
              R"({"id":1,"pos":[4.0,5.0,6.0]}]})" });
    QCOMPARE(packed.size(), 1);
    const QByteArray message = packed[0];
    const QStringList expected = TrackingPeer::valueTexts(packed);
    QCOMPARE(expected.size(), 1);
    chain.send({ message, message.left(1) });
    QCOMPARE(chain.sink->texts(), expected);
    const int start = chain.freeNodes();
    QVERIFY(start > 0); // the tree of the first message, released for the cut one
    QList<QByteArray> cuts;
    for (int n = 0; n < message.size(); ++n)
        cuts.append(message.left(n));
    chain.send(cuts);
    QCOMPARE(chain.sink->texts(), expected);
    QCOMPARE(chain.freeNodes(), start);
    chain.send({ message });
    QTRY_COMPARE(chain.sink->texts(), expected + expected);
}

// The old tree goes back to the pool before the new one is decoded, so one
// output cell needs one tree's nodes, not two.
void tst_MsgPackEngines::aReusedCellGivesItsTreeBackFirst()
{
    ReceivingChain chain;
    chain.build(graph, 1);
    const QList<QByteArray> packed
            = TrackingPeer::pack({ R"({"protocol":"Veldmark/Objects/Definition","version":[1,0],)"
                                   R"("objects":[{"id":0,"name":"hips","parent":-1}]})" });
    QCOMPARE(packed.size(), 1);
    chain.send({ packed[0] });
    QTRY_COMPARE(chain.sink->texts().size(), 1);
    QCOMPARE(chain.freeNodes(), 0); // a pool made empty: every node is in the tree
    chain.send({ packed[0], packed[0] });
    QTRY_COMPARE(chain.sink->texts().size(), 3);
    QCOMPARE(chain.freeNodes(), 0);
}

QTEST_MAIN(tst_MsgPackEngines)
#include "tst_msgpackengines.moc"
