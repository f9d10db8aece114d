/*
 * Tests the TriggerSenderEngine, which turns each incoming frame cell into a zero-terminated
 * decimal text: the wall clock in nanoseconds minus the frame's age. The age is the engine clock's
 * distance from the frame timestamp plus the requested delay in ticks; a timestamp of 0
 * contributes no age. build() installs a clone of a ManualClock fixed at clockNow as the engine
 * timer and runs the sender in a worker. It keeps the frame source and the text sink, or a UDP
 * sender, in a Rig, with source and sink in the test's thread. Because the real wall clock moves,
 * each check brackets the value between wall-clock readings taken before the frame is sent and
 * after the text arrives, shifted by the expected age.
 */
#include "FlowFixture.h"
#include "Knob.h"
#include "ManualClock.h"
#include "Panel.h"
#include "RecordFixture.h"
#include "TriggerSenderEngine.h"
#include "UDP_SenderEngine.h"

#include <QUdpSocket>
#include <QtTest>

#include <chrono>
#include <cstdio>

using namespace Media;

namespace {

constexpr qint64 clockNow = 1700000000000; // ms since 1970: a time of the 2020s

// Nanoseconds since 1970 by the system clock, the scale the tests compare the sender's texts
// against.
qint64 wallClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Accepts only a single integer followed by exactly one zero byte at the very end: "123\0" parses;
// "123x\0" makes sscanf also match %c and return 2; "12\0 3" fails the last-zero check.
qint64 parseText(const QByteArray &bytes, bool *ok)
{
    long long value = 0;
    char rest = 0;
    *ok = !bytes.isEmpty() && bytes.endsWith('\0') && bytes.indexOf('\0') == bytes.size() - 1
          && std::sscanf(bytes.constData(), "%lli%c", &value, &rest) == 1;
    return value;
}

// A frame source and a text sink in the test's thread around a trigger sender
// on a worker thread. Local to a test function: the handles must go before
// the graph is torn down.
struct Rig
{
    Ptr<TriggerSenderEngine> sender;
    Ptr<RecordEngine> source;
    Ptr<RecordEngine> sink;
    // Null unless build() was given a UDP port.
    Ptr<UDP_SenderEngine> udp;

    // Sends one frame cell and returns the text the sink got, with the wall
    // clock read before the frame left and after the text arrived.
    ReceivedCell sendFrame(qint64 timestamp, qint64 *before, qint64 *after);
    void requestDelay(int us);
};

ReceivedCell Rig::sendFrame(qint64 timestamp, qint64 *before, qint64 *after)
{
    // The sink's count before the send, so the wait below looks for the new text only.
    const int received = sink->receivedCount();
    *before = wallClockNanoseconds();
    // Sequence 77 and tag 2.5 are marker values expected on the text; the timestamp is in the
    // engine clock's milliseconds.
    const bool sent = source->send("frame", [&](Cell *cell) {
        cell->timestamp = timestamp;
        cell->sequence = 77;
        cell->tag = 2.5;
        cell->size = 1;
    });
    // No free frame cell: an empty result, which parseText rejects as empty.
    if (!sent)
        return ReceivedCell();
    // qWaitFor runs the event loop while polling, so the text can reach the sink in this thread;
    // on timeout an empty cell is returned.
    const bool arrived = QTest::qWaitFor([&] { return sink->receivedCount() > received; });
    *after = wallClockNanoseconds();
    return arrived ? sink->received().last() : ReceivedCell();
}

void Rig::requestDelay(int us)
{
    // The knob request runs in the sender's own thread.
    Flow::runIn(sender.data(), [&] { sender->delay->requestValue(us); });
}

} // namespace

// The trigger sender with an engine clock the test sets.
class tst_TriggerSenderEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void delayInTicks_data();
    void delayInTicks();
    void textIsWallClockMinusAge_data();
    void textIsWallClockMinusAge();
    void dumpsTheAge();
    void framesComeBackWithoutAFreeText();
    void textCrossesLoopbackAsADatagram();

private:
    // Texts go to the sink, or with a port to a UDP sender for that port.
    Rig build(int textCells, quint16 udpPort = 0);

    // Its clone becomes the engines' clock in build().
    ManualClock clock;
};

Rig tst_TriggerSenderEngine::build(int textCells, quint16 udpPort)
{
    clock.set(clockNow);
    // The engines get a clone of the clock set to clockNow on the line above.
    graph->company->setTimer(clock.clone());
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
    Rig rig;
    rig.sender = graph->make<TriggerSenderEngine>(worker, [&] {
        return new TriggerSenderEngine(QStringLiteral("triggerSender"), worker);
    });
    rig.source = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("frames"), graph->main,
                                { { "frame", true, RecordKind::Bytes, 8, "" } });
    });
    rig.sink = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("texts"), graph->main,
                                { { "text", false, RecordKind::Bytes, 0, "" } });
    });
    Valve::link(rig.source->outlet("frame"), 2, rig.sender->inlet("in"), 0);
    if (udpPort == 0) {
        // textCells sets how many text cells the sender's outlet holds;
        // framesComeBackWithoutAFreeText uses one to run out.
        Valve::link(rig.sender->outlet("out"), textCells, rig.sink->inlet("text"), 0);
        return rig;
    }
    rig.udp = graph->make<UDP_SenderEngine>(
            worker, [&] { return new UDP_SenderEngine(QStringLiteral("UDP_Sender"), worker); });
    Valve::link(rig.sender->outlet("out"), textCells, rig.udp->inlet("in"), 0);
    // The port is set and the UDP sender switched on in its worker thread before any frame is
    // sent.
    Flow::runIn(rig.udp.data(), [&] {
        rig.udp->panel->findKnob("port")->requestVariant(int(udpPort));
        rig.udp->switchEngineOnOff(true);
    });
    return rig;
}

void tst_TriggerSenderEngine::delayInTicks_data()
{
    QTest::addColumn<int>("us");
    QTest::addColumn<int>("ticksPerSecond");
    QTest::addColumn<qint64>("ticks");

    QTest::newRow("none") << 0 << 1000 << 0LL;
    QTest::newRow("2000 us") << 2000 << 1000 << 2LL;
    // At 1000 ticks per second one tick is 1000 us: 1500 us is 1.5 ticks, truncated to 1, and
    // -1500 us goes towards zero, to -1.
    QTest::newRow("1500 us truncated") << 1500 << 1000 << 1LL;
    QTest::newRow("7000 us loses no tick") << 7000 << 1000 << 7LL;
    QTest::newRow("999 us") << 999 << 1000 << 0LL;
    QTest::newRow("-1500 us towards zero") << -1500 << 1000 << -1LL;
    // INT_MAX us at 1000 ticks/s: 2147483647 / 1000 = 2147483 ticks.
    QTest::newRow("largest") << 2147483647 << 1000 << 2147483LL;
    QTest::newRow("nanosecond clock") << 7000 << 1000000000 << 7000000LL;
    // On a nanosecond clock INT_MAX us is 2147483647000 ticks, beyond int, hence the qint64
    // column.
    QTest::newRow("nanosecond clock, largest") << 2147483647 << 1000000000 << 2147483647000LL;
}

void tst_TriggerSenderEngine::delayInTicks()
{
    QFETCH(int, us);
    QFETCH(int, ticksPerSecond);
    QFETCH(qint64, ticks);

    // The clock's own conversion is checked for every row.
    QCOMPARE(ManualClock(ticksPerSecond).ticksForMicroseconds(us), ticks);
    // Only the 1000-tick rows go on to the engine, whose clock is a clone of the member `clock`.
    if (ticksPerSecond != 1000)
        return;
    Rig rig = build(2);
    rig.requestDelay(us);
    // Sentinels that no row expects, so a job that did not run shows up.
    qint64 stored = -99;
    int knob = -99;
    Flow::runIn(rig.sender.data(), [&] {
        stored = rig.sender->delayTicks;
        knob = rig.sender->delay->value();
    });
    // The engine stores the converted ticks, while the knob keeps the microseconds asked for.
    QCOMPARE(stored, ticks);
    QCOMPARE(knob, us);
}

void tst_TriggerSenderEngine::textIsWallClockMinusAge_data()
{
    QTest::addColumn<qint64>("timestamp");
    QTest::addColumn<int>("delay");
    QTest::addColumn<qint64>("age"); // nanoseconds

    QTest::newRow("stamped now") << clockNow << 0 << 0LL;
    // clockNow - 40 with no delay: age 40 ms = 40000000 ns.
    QTest::newRow("40 ms old") << clockNow - 40 << 0 << 40000000LL;
    QTest::newRow("3 s old") << clockNow - 3000 << 0 << 3000000000LL;
    // Stamped after the engine clock: a negative age, so the text lies ahead of the wall clock.
    QTest::newRow("3 s ahead") << clockNow + 3000 << 0 << -3000000000LL;
    QTest::newRow("a day old") << clockNow - 86400000 << 0 << 86400000000000LL;
    // The delay's ticks add to the age: 2000 us is 2 ticks, so 40 + 2 ms = 42000000 ns, while 1500
    // us truncates to 1 tick, giving 41 ms.
    QTest::newRow("40 ms old, delay 2000 us") << clockNow - 40 << 2000 << 42000000LL;
    QTest::newRow("40 ms old, delay 1500 us") << clockNow - 40 << 1500 << 41000000LL;
    QTest::newRow("40 ms old, delay 7000 us") << clockNow - 40 << 7000 << 47000000LL;
    // A negative delay shortens the age: 40 - 2 = 38 ms.
    QTest::newRow("40 ms old, delay -2000 us") << clockNow - 40 << -2000 << 38000000LL;
    // A zero timestamp leaves only the delay as age: 2 ms for 2000 us.
    QTest::newRow("stamped 0") << 0LL << 0 << 0LL;
    QTest::newRow("stamped 0, delay 2000 us") << 0LL << 2000 << 2000000LL;
}

void tst_TriggerSenderEngine::textIsWallClockMinusAge()
{
    QFETCH(qint64, timestamp);
    QFETCH(int, delay);
    QFETCH(qint64, age);

    Rig rig = build(2);
    rig.requestDelay(delay);
    qint64 before = 0;
    qint64 after = 0;
    const ReceivedCell text = rig.sendFrame(timestamp, &before, &after);
    bool ok = false;
    const qint64 value = parseText(text.bytes, &ok);
    QVERIFY2(ok, text.bytes.constData());
    // The text was made between the two wall-clock readings, so it must lie between them minus the
    // age.
    QVERIFY2(value >= before - age && value <= after - age,
             qPrintable(
                     QString("%1 outside [%2, %3]").arg(value).arg(before - age).arg(after - age)));
    // size counts the zero byte: it equals the received bytes and the string length plus one.
    QCOMPARE(text.size, text.bytes.size());
    QCOMPARE(text.size, int(qstrlen(text.bytes.constData())) + 1);
    // Timestamp, sequence and tag are carried over from the frame.
    QCOMPARE(text.timestamp, timestamp);
    QCOMPARE(text.sequence, 77);
    QCOMPARE(text.tag, 2.5);
    // The frame cell goes back to the source once its text is out.
    QTRY_COMPARE(rig.source->returnedCount(), 1);
}

void tst_TriggerSenderEngine::dumpsTheAge()
{
    Rig rig = build(2);
    qint64 before = 0;
    qint64 after = 0;
    {
        // Scoped so that this log only covers the send made while dumpAge is off.
        const Flow::MessageLog log;
        rig.sendFrame(clockNow - 40, &before, &after);
        QCOMPARE(log.count(QtDebugMsg, "Frame is"), 0);
    }
    Flow::runIn(rig.sender.data(), [&] { rig.sender->dumpAge->requestValue(true); });
    const Flow::MessageLog log;
    const ReceivedCell text = rig.sendFrame(clockNow - 40, &before, &after);
    QCOMPARE(text.size, 20); // 19 digits and the zero
    // 40 ms of age shown in microseconds: 40000.
    QCOMPARE(log.count(QtDebugMsg, "Frame is 40000 us old"), 1);
    QVERIFY(!rig.sender->dumpAge->isPersistent());
    QVERIFY(rig.sender->delay->isPersistent());
}

void tst_TriggerSenderEngine::framesComeBackWithoutAFreeText()
{
    // One text cell, which the sink keeps, so the second frame finds no free text cell.
    Rig rig = build(1);
    Flow::runIn(rig.sink.data(), [&] { rig.sink->returnCells = false; });
    qint64 before = 0;
    qint64 after = 0;
    QVERIFY(!rig.sendFrame(clockNow, &before, &after).bytes.isEmpty());
    // Sent from this thread directly, as the source lives in the main factory.
    QVERIFY(rig.source->send("frame", [](Cell *cell) { cell->timestamp = clockNow; }));
    // Both frames come back, the second although no text could be made for it.
    QTRY_COMPARE(rig.source->returnedCount(), 2);
    QCOMPARE(rig.sink->receivedCount(), 1);
    // Returning the kept text frees it, so the third frame yields a text again.
    Flow::runIn(rig.sink.data(), [&] {
        for (const ResourcePtr &cell : rig.sink->held)
            rig.sink->inlet("text")->send(cell);
        rig.sink->held.clear();
        rig.sink->returnCells = true;
    });
    QVERIFY(rig.source->send("frame", [](Cell *cell) { cell->timestamp = clockNow; }));
    QTRY_COMPARE(rig.sink->receivedCount(), 2);
}

// The text as a peer gets it through a UDP sender: one datagram of the
// engine's own cell, the zero byte included.
void tst_TriggerSenderEngine::textCrossesLoopbackAsADatagram()
{
    QUdpSocket peer;
    // An ephemeral loopback port, handed to the UDP sender as its destination.
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    Rig rig = build(2, peer.localPort());
    const qint64 before = wallClockNanoseconds();
    QVERIFY(rig.source->send("frame", [](Cell *cell) { cell->timestamp = clockNow - 40; }));
    QTRY_VERIFY(peer.hasPendingDatagrams());
    const qint64 after = wallClockNanoseconds();
    // The buffer is sized to the whole pending datagram, so the read must return it in one piece.
    QByteArray datagram(int(peer.pendingDatagramSize()), 0);
    QCOMPARE(peer.readDatagram(datagram.data(), datagram.size()), qint64(datagram.size()));
    bool ok = false;
    // parseText requires the trailing zero byte, so the datagram must carry it.
    const qint64 value = parseText(datagram, &ok);
    QVERIFY2(ok, datagram.constData());
    // Age 40 ms = 40000000 ns, bracketed as in textIsWallClockMinusAge.
    QVERIFY(value >= before - 40000000 && value <= after - 40000000);
}

QTEST_MAIN(tst_TriggerSenderEngine)
#include "tst_triggersenderengine.moc"
