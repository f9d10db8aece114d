// The UDP receiver and sender on a factory thread, against plain loopback
// sockets of the test.
#include "Cell.h"
#include "FlowFixture.h"
#include "Knob.h"
#include "LoopbackPort.h"
#include "Panel.h"
#include "RecordFixture.h"
#include "UDP_ReceiverEngine.h"
#include "UDP_SenderEngine.h"
#include "UdpDestination.h"

#include <QUdpSocket>
#include <QtTest>

#include <cstring>

using namespace Media;

namespace {

const char *const bindFailed = "Cannot bind to UDP port";

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

void request(const Ptr<Engine> &engine, const char *knob, const QVariant &value)
{
    Flow::runIn(engine.data(), [&] { engine->panel->findKnob(knob)->requestVariant(value); });
}

QVariant knobValue(const Ptr<Engine> &engine, const char *knob)
{
    QVariant value;
    Flow::runIn(engine.data(), [&] { value = engine->panel->findKnob(knob)->variant(); });
    return value;
}

struct Status
{
    int code;
    QString text;
};

Status statusOf(const Ptr<Engine> &engine)
{
    Status status{};
    Flow::runIn(engine.data(), [&] { status = { engine->status, engine->statusText }; });
    return status;
}

void switchTo(const Ptr<Engine> &engine, bool on)
{
    Flow::runIn(engine.data(), [&] { engine->switchEngineOnOff(on); });
}

void sendTo(quint16 port, const QByteArray &bytes)
{
    QUdpSocket socket;
    socket.writeDatagram(bytes, QHostAddress::LocalHost, port);
}

// Drains the sockets; every datagram that reached any of them.
QList<QByteArray> pendingDatagrams(const QList<QUdpSocket *> &sockets)
{
    QList<QByteArray> datagrams;
    for (QUdpSocket *socket : sockets) {
        while (socket->hasPendingDatagrams()) {
            QByteArray bytes(int(socket->pendingDatagramSize()), Qt::Uninitialized);
            socket->readDatagram(bytes.data(), bytes.size());
            datagrams.append(bytes);
        }
    }
    return datagrams;
}

} // namespace

namespace Media {

// An engine with a destination that starts without an address, as the FreeD
// sender's does.
class DestinationEngine : public Engine
{
    Q_OBJECT
public:
    DestinationEngine(const QString &name, ResourcePtr factory)
        : Engine(name, factory)
        , destination(QHostAddress(), 0, 0)
    {
        announce();
    }

    // As the engines send: only to a destination that is set.
    bool send(const QByteArray &bytes)
    {
        return destination.isSet() && destination.send(bytes.constData(), bytes.size());
    }

    UdpDestination destination;
};

} // namespace Media

MEDIA_DECLARE_PTR(DestinationEngine)

// The engines under test and their partner, in one factory thread; a test
// keeps it as a local so that its handles go before the graph is torn down.
struct UdpRig
{
    // A receiver, off and on its default port, feeding a byte sink.
    void makeReceiver(Flow::GraphFixture *graph, int cells = 4);
    // A receiver on a free port, switched on, feeding a byte sink.
    bool startReceiver(Flow::GraphFixture *graph, int cells = 4);
    // A sender fed by a byte source of cells of `capacity` bytes.
    void makeSender(Flow::GraphFixture *graph, int capacity);
    // Has the source send one cell per size, all in one job.
    void sendCells(const QList<int> &sizes);
    int freeReceiverCells();
    // The bind was refused: the knob shows `bound`, where datagrams still
    // arrive, as the received-th one. False (with the failure) otherwise.
    bool refusedKeeps(quint16 bound, int received);
    // A request of `port` binds it, and datagrams arrive there; the status
    // is then `code`.
    bool movesTo(quint16 port, int received, int code = EngineOn);

    Ptr<Factory> worker;
    Ptr<UDP_ReceiverEngine> receiver;
    Ptr<UDP_SenderEngine> sender;
    Ptr<RecordEngine> records;
    quint16 port = 0;
};

class tst_UdpEngines : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void datagramsBecomeCells_data();
    void datagramsBecomeCells();
    void droppedDatagramsKeepTheSequence();
    void offAndOnKeepsReceiving();
    void switchingOnAfterRemovalLeavesItOff();
    void portChangedWhileOffTakesEffectAtSwitchOn();
    void portHeldByAnotherSocket();
    void switchOnWithAHeldPort();
    void firstSwitchOnWithAHeldPort();
    void aPortAcceptedAfterARefusedSwitchOnIsNotOn();
    void sendsToADecimalHost();
    void hostRequests_data();
    void hostRequests();
    void aFailedSendReturnsEveryCell();
    void portZeroSendsNothing();
    void portWithoutHostSendsNothing();
    void sizeIsClampedToTheCell_data();
    void sizeIsClampedToTheCell();
};

void UdpRig::makeReceiver(Flow::GraphFixture *graph, int cells)
{
    worker = graph->startWorker(QStringLiteral("engines"));
    receiver = graph->make<UDP_ReceiverEngine>(
            worker, [&] { return new UDP_ReceiverEngine(QStringLiteral("UDP_Receiver"), worker); });
    records = graph->make<RecordEngine>(worker, [&] {
        return new RecordEngine(QStringLiteral("sink"), worker,
                                { { "in", false, RecordKind::Bytes, 0, QString() } });
    });
    Valve::link(receiver->outlet("out"), cells, records->inlet("in"), 0);
}

bool UdpRig::startReceiver(Flow::GraphFixture *graph, int cells)
{
    makeReceiver(graph, cells);
    port = freeLoopbackPort();
    request(receiver, "port", int(port));
    switchTo(receiver, true);
    return port != 0 && statusOf(receiver).code == EngineOn;
}

bool UdpRig::refusedKeeps(quint16 bound, int received)
{
    [&] {
        QCOMPARE(statusOf(receiver).code, int(EngineError));
        QCOMPARE(statusOf(receiver).text, QString(bindFailed));
        QCOMPARE(knobValue(receiver, "port").toInt(), int(bound));
        sendTo(bound, "the port still bound");
        QTRY_COMPARE(records->receivedCount(), received);
    }();
    return !QTest::currentTestFailed();
}

bool UdpRig::movesTo(quint16 to, int received, int code)
{
    [&] {
        request(receiver, "port", int(to));
        QCOMPARE(statusOf(receiver).code, code);
        QCOMPARE(knobValue(receiver, "port").toInt(), int(to));
        sendTo(to, "the new port");
        QTRY_COMPARE(records->receivedCount(), received);
        QCOMPARE(records->received().last().bytes, QByteArray("the new port"));
    }();
    return !QTest::currentTestFailed();
}

void UdpRig::makeSender(Flow::GraphFixture *graph, int capacity)
{
    worker = graph->startWorker(QStringLiteral("engines"));
    sender = graph->make<UDP_SenderEngine>(
            worker, [&] { return new UDP_SenderEngine(QStringLiteral("UDP_Sender"), worker); });
    records = graph->make<RecordEngine>(worker, [&] {
        return new RecordEngine(QStringLiteral("source"), worker,
                                { { "out", true, RecordKind::Bytes, capacity, QString() } });
    });
    Valve::link(records->outlet("out"), 4, sender->inlet("in"), 0);
    switchTo(sender, true);
}

void UdpRig::sendCells(const QList<int> &sizes)
{
    Flow::runIn(records.data(), [&] {
        for (int size : sizes) {
            records->send("out", [&](Cell *cell) {
                const QByteArray bytes = pattern(qBound(0, size, cell->capacity));
                std::memcpy(cell->data, bytes.constData(), size_t(bytes.size()));
                cell->size = size;
            });
        }
    });
}

int UdpRig::freeReceiverCells()
{
    int n = 0;
    Flow::runIn(receiver.data(), [&] { n = receiver->outlet("out")->cells.count(); });
    return n;
}

void tst_UdpEngines::datagramsBecomeCells_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("kept");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one byte") << 1 << 1;
    QTest::newRow("an Ethernet frame") << 1500 << 1500;
    QTest::newRow("a 64-joint tracking message") << 1724 << 1724;
    QTest::newRow("a full cell") << 4096 << 4096;
    QTest::newRow("longer than a cell") << 5000 << 4096;
}

void tst_UdpEngines::datagramsBecomeCells()
{
    QFETCH(int, sent);
    QFETCH(int, kept);
    UdpRig rig;
    QVERIFY(rig.startReceiver(graph));
    sendTo(rig.port, pattern(sent));
    sendTo(rig.port, "next");
    QTRY_COMPARE(rig.records->receivedCount(), 2);
    const QList<ReceivedCell> cells = rig.records->received();
    QCOMPARE(cells[0].size, kept);
    QCOMPARE(cells[0].bytes, pattern(sent).left(kept));
    QCOMPARE(cells[0].sequence, 0);
    QCOMPARE(cells[0].tag, 0.0);
    QVERIFY(cells[0].timestamp > 0);
    QCOMPARE(cells[1].bytes, QByteArray("next"));
    QCOMPARE(cells[1].sequence, 1);
    QVERIFY(cells[1].timestamp >= cells[0].timestamp);
}

void tst_UdpEngines::droppedDatagramsKeepTheSequence()
{
    UdpRig rig;
    QVERIFY(rig.startReceiver(graph, 2));
    Flow::runIn(rig.records.data(), [&] { rig.records->returnCells = false; });
    sendTo(rig.port, "a");
    sendTo(rig.port, "b");
    QTRY_COMPARE(rig.records->receivedCount(), 2);
    for (const char *dropped : { "c", "d", "e" })
        sendTo(rig.port, dropped);
    // Loopback datagrams are queued once sent: reading now sees all three.
    Flow::runIn(rig.receiver.data(), [&] { rig.receiver->onNewData(); });
    Flow::runIn(rig.records.data(), [&] {
        for (const ResourcePtr &cell : rig.records->held)
            rig.records->inlet("in")->send(cell);
        rig.records->held.clear();
        rig.records->returnCells = true;
    });
    QTRY_COMPARE(rig.freeReceiverCells(), 2);
    sendTo(rig.port, "f");
    QTRY_COMPARE(rig.records->receivedCount(), 3);
    const ReceivedCell last = rig.records->received().last();
    QCOMPARE(last.bytes, QByteArray("f"));
    QCOMPARE(last.sequence, 2);
}

void tst_UdpEngines::offAndOnKeepsReceiving()
{
    UdpRig rig;
    QVERIFY(rig.startReceiver(graph));
    Flow::MessageLog log;
    sendTo(rig.port, "on");
    QTRY_COMPARE(rig.records->receivedCount(), 1);
    switchTo(rig.receiver, false);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineOff));
    sendTo(rig.port, "off"); // the socket stays bound while off
    QTRY_COMPARE(rig.records->receivedCount(), 2);
    switchTo(rig.receiver, true);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineOn));
    QCOMPARE(statusOf(rig.receiver).text, QString("ON"));
    sendTo(rig.port, "on again");
    QTRY_COMPARE(rig.records->receivedCount(), 3);
    QCOMPARE(rig.records->received().last().bytes, QByteArray("on again"));
    QCOMPARE(log.count(bindFailed), 0);
}

// A removed receiver's port knob is gone with its panel: switching it on
// again must not read it.
void tst_UdpEngines::switchingOnAfterRemovalLeavesItOff()
{
    UdpRig rig;
    QVERIFY(rig.startReceiver(graph));
    switchTo(rig.receiver, false);
    Flow::runIn(rig.receiver.data(), [&] { rig.receiver->remove(); });
    switchTo(rig.receiver, true);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineOff));
}

void tst_UdpEngines::portChangedWhileOffTakesEffectAtSwitchOn()
{
    UdpRig rig;
    QVERIFY(rig.startReceiver(graph));
    const quint16 first = rig.port;
    switchTo(rig.receiver, false);
    const quint16 second = freeLoopbackPort();
    QVERIFY(second != 0 && second != first);
    request(rig.receiver, "port", int(second));
    QCOMPARE(knobValue(rig.receiver, "port").toInt(), int(second));
    sendTo(first, "still the old port");
    QTRY_COMPARE(rig.records->receivedCount(), 1);
    switchTo(rig.receiver, true);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineOn));
    sendTo(second, "the new port");
    QTRY_COMPARE(rig.records->receivedCount(), 2);
    QCOMPARE(rig.records->received().last().bytes, QByteArray("the new port"));
    QUdpSocket probe; // the old port was let go
    QVERIFY(probe.bind(QHostAddress::Any, first, QUdpSocket::DontShareAddress));
}

void tst_UdpEngines::portHeldByAnotherSocket()
{
    UdpRig rig;
    QVERIFY(rig.startReceiver(graph));
    const quint16 first = rig.port;
    QUdpSocket blocker;
    QVERIFY(blocker.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
    request(rig.receiver, "port", int(blocker.localPort()));
    QVERIFY(rig.refusedKeeps(first, 1));
    QVERIFY(rig.movesTo(freeLoopbackPort(), 2));
}

// A refused bind at switch-on leaves the knob at the port still delivering;
// asking for the refused port again, once free, binds it without an off/on,
// though the receiver is not on: the switch-on was refused.
void tst_UdpEngines::switchOnWithAHeldPort()
{
    UdpRig rig;
    QVERIFY(rig.startReceiver(graph));
    const quint16 first = rig.port;
    switchTo(rig.receiver, false);
    QUdpSocket blocker;
    QVERIFY(blocker.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
    const quint16 held = blocker.localPort();
    request(rig.receiver, "port", int(held));
    switchTo(rig.receiver, true);
    QVERIFY(rig.refusedKeeps(first, 1));
    blocker.close();
    QVERIFY(rig.movesTo(held, 2, EngineOff));
}

// Never bound: the knob keeps the port it could not bind, and the next
// switch-on tries it again.
void tst_UdpEngines::firstSwitchOnWithAHeldPort()
{
    UdpRig rig;
    rig.makeReceiver(graph);
    QUdpSocket blocker;
    QVERIFY(blocker.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
    const quint16 held = blocker.localPort();
    request(rig.receiver, "port", int(held));
    switchTo(rig.receiver, true);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineError));
    QCOMPARE(knobValue(rig.receiver, "port").toInt(), int(held));
    blocker.close();
    switchTo(rig.receiver, false);
    switchTo(rig.receiver, true);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineOn));
    sendTo(held, "bound at last");
    QTRY_COMPARE(rig.records->receivedCount(), 1);
}

// The refused switch-on left the receiver off: a port accepted later ends the
// error with OFF, while datagrams flow there as they do while off; the next
// switch-on shows ON.
void tst_UdpEngines::aPortAcceptedAfterARefusedSwitchOnIsNotOn()
{
    UdpRig rig;
    rig.makeReceiver(graph);
    QUdpSocket blocker;
    QVERIFY(blocker.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
    request(rig.receiver, "port", int(blocker.localPort()));
    switchTo(rig.receiver, true);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineError));
    const quint16 free = freeLoopbackPort();
    QVERIFY(free != 0);
    QVERIFY(rig.movesTo(free, 1, EngineOff));
    QCOMPARE(statusOf(rig.receiver).text, QStringLiteral("OFF"));
    switchTo(rig.receiver, true);
    QCOMPARE(statusOf(rig.receiver).code, int(EngineOn));
    sendTo(free, "on at last");
    QTRY_COMPARE(rig.records->receivedCount(), 2);
}

// A zero-padded group is decimal: "127.0.0.010" is 127.0.0.10, not .8.
void tst_UdpEngines::sendsToADecimalHost()
{
    UdpRig rig;
    rig.makeSender(graph, 64);
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress("127.0.0.10"), 0, QUdpSocket::DontShareAddress));
    request(rig.sender, "port", int(target.localPort()));
    request(rig.sender, "host", QStringLiteral("127.0.0.010"));
    QCOMPARE(knobValue(rig.sender, "host").toString(), QString("127.0.0.010"));
    rig.sendCells({ 5 });
    const QList<QByteArray> datagrams = receiveDatagrams(target, 1);
    QCOMPARE(datagrams, QList<QByteArray>{ pattern(5) });
    QTRY_COMPARE(rig.records->returnedCount(), 1);
}

void tst_UdpEngines::hostRequests_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("dotted decimal") << "127.0.0.1" << true;
    QTest::newRow("a name: refused by the pattern") << "localhost" << false;
    QTest::newRow("a group above 255") << "300.1.1.1" << false;
    QTest::newRow("too few groups") << "127.0.1" << false;
}

void tst_UdpEngines::hostRequests()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    UdpRig rig;
    rig.makeSender(graph, 64);
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    request(rig.sender, "port", int(target.localPort()));
    request(rig.sender, "host", QStringLiteral("127.0.0.2"));
    QStringList announced; // in this thread, through a queued connection
    QObject context;
    QObject::connect(rig.sender->panel->findKnob("host").data(), &Knob::variantChanged, &context,
                     [&](const QVariant &value) { announced.append(value.toString()); });
    request(rig.sender, "host", text);
    QCOMPARE(knobValue(rig.sender, "host").toString(), taken ? text : QString("127.0.0.2"));
    // A refused address re-announces the old one, so widgets show it again.
    if (text == "300.1.1.1") {
        QTRY_COMPARE(announced, QStringList{ "127.0.0.2" });
    }
    rig.sendCells({ 3 });
    if (taken) {
        QCOMPARE(receiveDatagrams(target, 1), QList<QByteArray>{ pattern(3) });
    } else {
        QTRY_COMPARE(rig.records->returnedCount(), 1);
        QCOMPARE(receiveDatagrams(target, 0), QList<QByteArray>{});
    }
}

// A cell too large for a datagram, queued behind two good ones: the good
// ones go out, all three come back and the status says it.
void tst_UdpEngines::aFailedSendReturnsEveryCell()
{
    UdpRig rig;
    rig.makeSender(graph, 70000);
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    request(rig.sender, "port", int(target.localPort()));
    rig.sendCells({ 10, 20, 70000 });
    QTRY_COMPARE(rig.records->returnedCount(), 3);
    QCOMPARE(receiveDatagrams(target, 2), (QList<QByteArray>{ pattern(10), pattern(20) }));
    QCOMPARE(statusOf(rig.sender).code, int(EngineError));
    QCOMPARE(statusOf(rig.sender).text, QString("Sending of UDP datagram failed!"));
    rig.sendCells({ 30 }); // later cells are still sent; the status stays
    QCOMPARE(receiveDatagrams(target, 1), QList<QByteArray>{ pattern(30) });
    QTRY_COMPARE(rig.records->returnedCount(), 4);
    QCOMPARE(statusOf(rig.sender).code, int(EngineError));
}

// Port 0 lies below the knob's range, so only a value set around the request
// path holds it: the cells go back unsent and the status stays; the first
// datagram to arrive once a port is set is the one sent then.
void tst_UdpEngines::portZeroSendsNothing()
{
    UdpRig rig;
    rig.makeSender(graph, 64);
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    Flow::runIn(rig.sender.data(), [&] { rig.sender->panel->findKnob("port")->setVariant(0); });
    QCOMPARE(knobValue(rig.sender, "port").toInt(), 0);
    rig.sendCells({ 5, 6, 7 });
    QTRY_COMPARE(rig.records->returnedCount(), 3);
    QCOMPARE(statusOf(rig.sender).code, int(EngineOn));
    request(rig.sender, "port", int(target.localPort()));
    rig.sendCells({ 8 });
    QCOMPARE(receiveDatagrams(target, 1), QList<QByteArray>{ pattern(8) });
    QTRY_COMPARE(rig.records->returnedCount(), 4);
    QCOMPARE(statusOf(rig.sender).code, int(EngineOn));
}

// A datagram to a null address would reach the wildcard and IPv6 loopback
// listeners, not only 127.0.0.1: all three listen on the port.
void tst_UdpEngines::portWithoutHostSendsNothing()
{
    QUdpSocket wildcard, ipv4, ipv6;
    const auto shared = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
    QVERIFY(wildcard.bind(QHostAddress::Any, 0, shared));
    const quint16 port = wildcard.localPort();
    QVERIFY(ipv4.bind(QHostAddress::LocalHost, port, shared));
    QList<QUdpSocket *> listeners{ &wildcard, &ipv4 };
    if (ipv6.bind(QHostAddress::LocalHostIPv6, port, shared))
        listeners << &ipv6;
    else
        qWarning("no IPv6 loopback here");
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("engines"));
    const auto engine = graph->make<DestinationEngine>(
            worker, [&] { return new DestinationEngine(QStringLiteral("destination"), worker); });
    bool quietSent = true, markedSent = false;
    Flow::runIn(engine.data(), [&] {
        engine->destination.port()->setValue(port);
        quietSent = engine->send("quiet");
        engine->destination.requestHost(QStringLiteral("127.0.0.1"));
        markedSent = engine->send("marked");
    });
    QVERIFY(!quietSent);
    QVERIFY(markedSent);
    // Over loopback a datagram is queued by the time its send returns: once
    // the marked one is in, an earlier one would be too.
    QList<QByteArray> received;
    QVERIFY(QTest::qWaitFor(
            [&] {
                received += pendingDatagrams(listeners);
                return received.contains("marked");
            },
            5000));
    received += pendingDatagrams(listeners);
    QCOMPARE(received, QList<QByteArray>{ "marked" });
}

void tst_UdpEngines::sizeIsClampedToTheCell_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("sent");
    QTest::newRow("above the capacity") << 100 << 16;
    QTest::newRow("negative") << -3 << 0;
}

void tst_UdpEngines::sizeIsClampedToTheCell()
{
    QFETCH(int, size);
    QFETCH(int, sent);
    UdpRig rig;
    rig.makeSender(graph, 16);
    QUdpSocket target;
    QVERIFY(target.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
    request(rig.sender, "port", int(target.localPort()));
    rig.sendCells({ size });
    QCOMPARE(receiveDatagrams(target, 1), QList<QByteArray>{ pattern(sent) });
    QCOMPARE(statusOf(rig.sender).code, int(EngineOn));
}

QTEST_MAIN(tst_UdpEngines)
#include "tst_udpengines.moc"
