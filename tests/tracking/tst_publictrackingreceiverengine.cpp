/*
 * Tests the public tracking receiver, which reads datagrams made of the tag KPZ01 with its zero
 * byte, a two-letter kind and a line of text: PA datagrams become camera records, CA datagrams set
 * the image and chip sizes that later records use, and other tags or kinds are dropped.
 * ReceiverRig feeds datagrams as byte cells from the main thread into the receiver on a worker and
 * collects its records in a sink; with a sender, it also turns records into datagrams over
 * loopback and feeds those back for round trips. Most checks first wait in records() for every
 * sent cell to come back. The status tests count the receiver's status-changed log lines, several
 * on a manual clock, so that a log interval ends only when the test advances it.
 */
#include "BoolKnob.h"
#include "FlowFixture.h"
#include "IntKnob.h"
#include "LoopbackCapture.h"
#include "ManualClock.h"
#include "Panel.h"
#include "PublicTrackingReceiverEngine.h"
#include "PublicTrackingSenderEngine.h"
#include "RecordBuilders.h"
#include "RecordFixture.h"
#include "UDP_ReceiverEngine.h"

Q_DECLARE_METATYPE(QVector<double>)

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Media;

namespace {

// Fifteen fields as the parameters rows read them: flags 1, position 1 2 3, pan, tilt and roll 10
// −5 0, focal length 10, six more reals and the counter 7, which becomes the cell's sequence. The
// flags field is read as hexadecimal: rows use C, E and 0x11, and 100000001 is refused as wider
// than 32 bits.
const QByteArray exampleText = "1 1 2 3 10 -5 0 10 0.000000e+00 0.000000e+00 0.000000e+00 "
                               "0.000000e+00 0 0 7";

QByteArray datagram(const char *kind, const QByteArray &text)
{
    // The explicit size 6 keeps the tag's own zero byte, which a plain C string would end at; the
    // text therefore starts at byte 8.
    return QByteArray("KPZ01\0", 6) + kind + text + '\0';
}

bool near(double actual, double expected, double tolerance = 1e-4)
{
    // Relative above 1, absolute below: with the default 1e-4, an expected 1000 allows 0.1, an
    // expected 0.5 allows 1e-4.
    return std::fabs(actual - expected) <= tolerance * qMax(1.0, std::fabs(expected));
}

// A record to send: every field a datagram carries has a value of its own.
CameraParameters sentRecord()
{
    // Every field gets a distinct, non-zero value, so a field that the round trip swaps or drops
    // shows up as a mismatch.
    CameraParameters record = cameraAt(1.5, -2.25, 3.125, 30, -20, 5);
    setSensor(record, 6.4, 3.6, 1280, 720);
    setLens(record, 12.5, 0.1, -0.05, 0.01, -0.002, 0.5);
    // Both angles come from half the chip, 3.2 and 1.8, over the focal length 12.5, so they agree
    // with the sensor and lens set above.
    record.hFoV = 2 * std::atan(3.2 / 12.5) * 180 / M_PI;
    record.vFoV = 2 * std::atan(1.8 / 12.5) * 180 / M_PI;
    record.valid = 1;
    return record;
}

// Datagrams from the test's thread into the receiver on a worker, in cells
// of the UDP receiver's size as it delivers them, records
// into a sink in the test's thread; optionally a sender on the worker whose
// datagrams arrive at loopback sockets of the test and are passed on.
struct ReceiverRig
{
    // The source on the main factory has a bytes outlet with cells of the UDP receiver's capacity
    // and a cameras outlet of one record; outputCells sizes the receiver's output pool, which one
    // test shrinks to 1.
    ReceiverRig(Flow::GraphFixture *graph, int outputCells, bool withSender)
    {
        const Ptr<Factory> worker = graph->startWorker(QStringLiteral("engines"));
        source = graph->make<RecordEngine>(graph->main, [&] {
            return new RecordEngine(QStringLiteral("source"), graph->main,
                                    { { "bytes", true, RecordKind::Bytes,
                                        UDP_ReceiverEngine::cellCapacity, QString() },
                                      { "cameras", true, RecordKind::Camera, 1, QString() } });
        });
        sink = graph->make<RecordEngine>(graph->main, [&] {
            return new RecordEngine(QStringLiteral("sink"), graph->main,
                                    { { "cameras", false, RecordKind::Camera, 1, QString() } });
        });
        receiver = graph->make<PublicTrackingReceiverEngine>(worker, [&] {
            return new PublicTrackingReceiverEngine(QStringLiteral("publicReceiver"), worker);
        });
        Valve::link(source->outlet("bytes"), 8, receiver->inlet("in"), 0);
        Valve::link(receiver->outlet("out"), outputCells, sink->inlet("cameras"), 0);
        // Without a sender, the rig needs no loopback capture and is ready at once.
        if (!withSender) {
            ready = true;
            return;
        }
        sender = graph->make<PublicTrackingSenderEngine>(worker, [&] {
            return new PublicTrackingSenderEngine(QStringLiteral("publicSender"), worker);
        });
        Valve::link(source->outlet("cameras"), 4, sender->inlet("in"), 0);
        // ready stays false if the capture cannot open its socket, and each test using a sender
        // verifies it first.
        ready = capture.open(1);
        const int base = capture.basePort();
        // The port knob is set in the sender's own thread, so its datagrams go to the capture's
        // socket.
        Flow::runIn(sender.data(),
                    [&] { Ptr<IntKnob>(sender->panel->findKnob("port"))->setValue(base); });
    }

    // Runs the fill in the source's thread; a full pool stops the whole run, because a dropped
    // input would make every later count meaningless.
    void send(const char *outlet, const std::function<void(Cell *)> &fill)
    {
        Flow::runIn(source.data(), [&] {
            if (!source->send(outlet, fill))
                qFatal("ReceiverRig: no free cell");
        });
        // Counted so that records() knows how many returns to wait for.
        ++cellsSent;
    }

    void sendDatagram(const QByteArray &bytes)
    {
        send("bytes", [&](Cell *cell) {
            std::memcpy(cell->data, bytes.constData(), size_t(bytes.size()));
            cell->size = bytes.size();
            // These values let the tests see what the receiver carries over: the timestamp 1234
            // comes through, while the sequence comes from the counter (7, not 99) and the tag
            // reads 0, not 5.
            cell->timestamp = 1234;
            cell->sequence = 99;
            cell->tag = 5;
        });
    }

    // One record through the sender; the `datagrams` it sends are passed on.
    void sendRecord(const CameraParameters &record, int sequence, int datagrams)
    {
        const int before = capture.received().size();
        send("cameras", [&](Cell *cell) {
            *static_cast<CameraParameters *>(cell->data) = record;
            cell->size = 1;
            cell->sequence = sequence;
        });
        // waitFor is asked again on each pass, and each captured datagram from index before on is
        // fed back as a bytes cell.
        for (int i = before; i < capture.waitFor(before + datagrams).size(); ++i)
            sendDatagram(capture.received()[i].data);
    }

    // Waits until every cell sent so far has come back: a datagram's
    // record, sent before the datagram's return, has then reached the sink.
    QList<ReceivedCell> records()
    {
        // After five seconds the sink is read as it stands, and the counts checked against it then
        // fail.
        QDeadlineTimer deadline(5000);
        while (source->returnedCount() < cellsSent && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return sink->received();
    }

    // Pairs of a bad and a good datagram use up an interval's status lines.
    void useUpStatusLines()
    {
        // Each pair makes two status changes, ERROR and then ON, so defaultBurst pairs give twice
        // a burst of changes and end on ON.
        for (int i = 0; i < LogLimiter::defaultBurst; ++i) {
            sendDatagram(datagram("PA", "1 x"));
            sendDatagram(datagram("PA", exampleText));
            records(); // every cell back before the source runs out
        }
    }

    void switchReceiver(bool on)
    {
        Flow::runIn(receiver.data(), [&] { receiver->switchEngineOnOff(on); });
    }

    std::pair<int, QString> status()
    {
        // Reading records() first makes sure every datagram sent so far has been handled before
        // the status is read.
        records();
        std::pair<int, QString> result;
        // Status and text are read together in the receiver's thread, so they belong to the same
        // moment.
        Flow::runIn(receiver.data(), [&] { result = { receiver->status, receiver->statusText }; });
        return result;
    }

    Ptr<RecordEngine> source;
    Ptr<RecordEngine> sink;
    Ptr<PublicTrackingReceiverEngine> receiver;
    Ptr<PublicTrackingSenderEngine> sender;
    LoopbackCapture capture;
    bool ready = false;
    int cellsSent = 0;
};

// The graph's engines on a clock of the test, which moves only when told.
void useClock(Flow::GraphFixture *graph, ManualClock &clock)
{
    // Only the clone is handed to the company; the tests then move time by advancing the clock
    // they keep, and expect the engines to see it.
    clock.set(1000000);
    graph->company->setTimer(clock.clone());
}

// The receiver's status lines logged so far.
QStringList receiverStatusLines(const Flow::MessageLog &log)
{
    // Matches by substring, so the lines keep their full text for the endsWith checks.
    return log.lines().filter(QStringLiteral("\"publicReceiver\" -> status changed"));
}

// Whether a line is due at the end of the status log's interval.
bool intervalEndPending(ReceiverRig &rig)
{
    bool active = false;
    Flow::runIn(rig.receiver.data(),
                [&] { active = rig.receiver->findChild<QTimer *>()->isActive(); });
    return active;
}

void compareRoundTrip(const CameraParameters &sent, const CameraParameters &got)
{
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(near(got.position[i], sent.position[i]), qPrintable(QString::number(i)));
        // The copy of the position must match exactly, not just nearly.
        QCOMPARE(got.positionCopy[i], got.position[i]);
    }
    QVERIFY(near(got.pan, sent.pan));
    QVERIFY(near(got.tilt, sent.tilt));
    QVERIFY(near(got.roll, sent.roll));
    // Copies are needed because the inputs are const and updateMatrix changes its rotation; the
    // matrices are compared as well as the angles.
    Rotation sentOrientation = sent.orientation, gotOrientation = got.orientation;
    sentOrientation.updateMatrix();
    gotOrientation.updateMatrix();
    for (int i = 0; i < 9; ++i)
        QVERIFY(near(gotOrientation.matrix[i], sentOrientation.matrix[i], 1e-6));
    CameraParameters expected = sent;
    // The projection is rebuilt from a copy of the sent record, since sentRecord never computes
    // one.
    expected.updateProjection();
    for (int i = 0; i < 3; ++i)
        QVERIFY(near(got.projectionTranslation[i], expected.projectionTranslation[i]));
    QVERIFY(near(got.focalLength, sent.focalLength));
    QVERIFY(near(got.hFoV, sent.hFoV));
    QVERIFY(near(got.vFoV, sent.vFoV));
    QVERIFY(near(got.shiftX, sent.shiftX));
    QVERIFY(near(got.shiftY, sent.shiftY));
    QVERIFY(near(got.k1, sent.k1));
    QVERIFY(near(got.k2, sent.k2));
    QVERIFY(near(got.k3, sent.k3));
    QCOMPARE(got.imageWidth, sent.imageWidth);
    QCOMPARE(got.imageHeight, sent.imageHeight);
    QCOMPARE(got.chipWidth, sent.chipWidth);
    QCOMPARE(got.chipHeight, sent.chipHeight);
    // 1280 pixels over a 6.4 mm chip give 200.
    QCOMPARE(got.pixelsPerMmX, 200.0);
    QCOMPARE(int(got.valid), 1);
}

} // namespace

class tst_PublicTrackingReceiverEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void parameters_data();
    void parameters();
    void refusedParameters_data();
    void refusedParameters();
    void longDatagrams_data();
    void longDatagrams();
    void ignoredDatagrams_data();
    void ignoredDatagrams();
    void constants();
    void refusedConstants_data();
    void refusedConstants();
    void constantsWhileNoCellIsFree();
    void alternatingPeerLogsBounded();
    void statusLogEndsOnTheStatus_data();
    void statusLogEndsOnTheStatus();
    void refusalOfAnotherKindIsLogged_data();
    void refusalOfAnotherKindIsLogged();
    void commaDecimalLocale();
    void goodDatagramEndsTheError_data();
    void goodDatagramEndsTheError();
    void removalEndsTheStatusLog();
};

// The seven names give 128 rows, one for each subset; each row is named by joining its flags with
// plus signs.
void tst_PublicTrackingReceiverEngine::roundTrip_data()
{
    QTest::addColumn<QStringList>("options");
    const QStringList names{ "euler",       "studioToCamera", "camera_y_up",  "studio_y_up",
                             "fieldOfView", "verticalFoV",    "shiftInPixels" };
    for (int mask = 0; mask < (1 << names.size()); ++mask) {
        QStringList options;
        for (int bit = 0; bit < names.size(); ++bit) {
            if (mask & (1 << bit))
                options << names[bit];
        }
        QTest::newRow(qPrintable(options.join('+').prepend("flags "))) << options;
    }
}

void tst_PublicTrackingReceiverEngine::roundTrip()
{
    QFETCH(QStringList, options);
    // The first record of each rig makes a parameters and a constants datagram; the second one
    // makes only a parameters datagram.
    ReceiverRig rig(graph, 2, true);
    QVERIFY(rig.ready);
    Flow::runIn(rig.sender.data(), [&] {
        for (const QString &name : options)
            Ptr<BoolKnob>(rig.sender->panel->findKnob(name))->setValue(true);
    });
    // The first cell's constants come after its parameters: the second
    // record is the one made with the sent image and chip sizes.
    const CameraParameters sent = sentRecord();
    rig.sendRecord(sent, 41, 2);
    rig.sendRecord(sent, -42, 1);
    const QList<ReceivedCell> got = rig.records();
    // Two records from three datagrams: the constants datagram gives none of its own.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[1].sequence, -42);
    QCOMPARE(got[1].tag, 0.0);
    QCOMPARE(got[1].size, 1);
    compareRoundTrip(sent, got[1].cameras[0]);
}

// Row numbers traced: flags 9 read with studio y up turn 1 2 3 into 1 −3 2; 0x1p0 is 1; counters
// −1 and 2^32 − 1 both give −1, and 2^32 + 7 gives 7, so only the low 32 bits count. Flags 0 or 2
// take nine matrix entries, then the position; with the identity and studio-to-camera, the
// translation −1 −2 −3 means a camera at 1 2 3.
void tst_PublicTrackingReceiverEngine::parameters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QVector<double>>("pose"); // x, y, z, pan, tilt, roll
    QTest::addColumn<QVector<double>>("lens"); // focal length, hFoV, vFoV, k1
    const QVector<double> examplePose{ 1, 2, 3, 10, -5, 0 };
    const QVector<double> exampleLens{ 10, 51.28201164861056, 30.219150244680932, 0 };
    QTest::newRow("example") << datagram("PA", exampleText) << 7 << examplePose << exampleLens;
    QTest::newRow("studio y up") << datagram("PA", "9" + exampleText.mid(1)) << 7
                                 << QVector<double>{ 1, -3, 2, 10, -5, 0 } << exampleLens;
    // With 0x11, field eight is a horizontal angle of 50 degrees, and the vertical angle follows
    // through tan scaled by 0.27/0.48, which is 9/16.
    QTest::newRow("flags with prefix: horizontal angle")
            << datagram("PA", "0x11 1 2 3 10 -5 0 50 0 0 0 0 0 0 7") << 7 << examplePose
            << QVector<double>{ 10.293633218445882, 50,
                                2 * std::atan(0.27 / 0.48 * std::tan(25 * M_PI / 180)) * 180 / M_PI,
                                0 };
    QTest::newRow("hexadecimal float") << datagram("PA", "1 0x1p0 2 3 10 -5 0 10 0 0 0 0 0 0 7")
                                       << 7 << examplePose << exampleLens;
    QTest::newRow("counter -1") << datagram("PA", "1 1 2 3 10 -5 0 10 0 0 0 0 0 0 -1") << -1
                                << examplePose << exampleLens;
    // 4294967295 as a 32-bit signed value is −1.
    QTest::newRow("counter 2^32 - 1") << datagram("PA", "1 1 2 3 10 -5 0 10 0 0 0 0 0 0 4294967295")
                                      << -1 << examplePose << exampleLens;
    QTest::newRow("counter wider than 32 bits")
            << datagram("PA", "1 1 2 3 10 -5 0 10 0 0 0 0 0 0 4294967303") << 7 << examplePose
            << exampleLens;
    // The eleventh field sets k1 to −0.02.
    QTest::newRow("division model")
            << datagram("PA", "1 1 2 3 10 -5 0 10 0 0 -2e-2 0 0 0 7") << 7 << examplePose
            << QVector<double>{ 10, 51.28201164861056, 30.219150244680932, -0.02 };
    QByteArray unterminated = datagram("PA", exampleText);
    unterminated.chop(1);
    QTest::newRow("no final zero byte") << unterminated << 7 << examplePose << exampleLens;
    QTest::newRow("matrix form, identity")
            << datagram("PA", "0 1 0 0 0 1 0 0 0 1 1 2 3 10 0 0 0 0 0 0 7") << 7
            << QVector<double>{ 1, 2, 3, 0, 0, 0 } << exampleLens;
    QTest::newRow("matrix form, studio to camera")
            << datagram("PA", "2 1 0 0 0 1 0 0 0 1 -1 -2 -3 10 0 0 0 0 0 0 7") << 7
            << QVector<double>{ 1, 2, 3, 0, 0, 0 } << exampleLens;
    // Pan 90, roll 90: R = Rz(90) * Ry(90) has the rows (0, -1, 0), (0, 0, 1),
    // (-1, 0, 0); sent as Rx(-90) * R * Rx(+90) with rows (0, 0, 1), (-1, 0, 0),
    // (0, -1, 0), the position (1.5, -2.25, 3.125) as (1.5, 3.125, 2.25).
    const QVector<double> turnedPose{ 1.5, -2.25, 3.125, 90, 0, 90 };
    QTest::newRow("matrix form, turned, both y up")
            << datagram("PA", "C 0 -1 0 0 0 -1 1 0 0 1.5 3.125 2.25 10 0 0 0 0 0 0 7") << 7
            << turnedPose << exampleLens;
    QTest::newRow("matrix form, turned, both y up, studio to camera")
            << datagram("PA", "E 0 0 1 -1 0 0 0 -1 0 3.125 2.25 -1.5 10 0 0 0 0 0 0 7") << 7
            << turnedPose << exampleLens;
}

// With no CA datagram, the record has width 1920 and principal point (1920 − 1) / 2 = 959.5. The
// receiver is never switched on, so a good datagram leaves it OFF.
void tst_PublicTrackingReceiverEngine::parameters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sequence);
    QFETCH(QVector<double>, pose);
    QFETCH(QVector<double>, lens);
    ReceiverRig rig(graph, 2, false);
    rig.sendDatagram(bytes);
    const QList<ReceivedCell> got = rig.records();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].sequence, sequence);
    QCOMPARE(got[0].timestamp, qint64(1234));
    QCOMPARE(got[0].tag, 0.0);
    const CameraParameters &record = got[0].cameras[0];
    const double actualPose[6] = { record.position[0], record.position[1], record.position[2],
                                   record.pan,         record.tilt,        record.roll };
    for (int i = 0; i < 6; ++i)
        QVERIFY2(near(actualPose[i], pose[i], 1e-9), qPrintable(QString::number(i)));
    QVERIFY(near(record.focalLength, lens[0], 1e-9));
    QVERIFY(near(record.hFoV, lens[1], 1e-9));
    QVERIFY(near(record.vFoV, lens[2], 1e-9));
    QVERIFY(near(record.k1, lens[3], 1e-9));
    QCOMPARE(record.imageWidth, 1920.0);
    QCOMPARE(record.principalPointX, 959.5);
    QCOMPARE(int(record.valid), 1);
    QCOMPARE(rig.status().first, int(EngineOff));
}

void tst_PublicTrackingReceiverEngine::refusedParameters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("stray word") << exampleText + " more";
    QTest::newRow("field missing") << QByteArray("1 1 2 3 10 -5 0 10 0 0 0 0 0 7");
    QTest::newRow("not a number") << QByteArray("1 1 2 three 10 -5 0 10 0 0 0 0 0 0 7");
    QTest::newRow("nan") << QByteArray("1 nan 2 3 10 -5 0 10 0 0 0 0 0 0 7");
    QTest::newRow("infinite") << QByteArray("1 1 2 3 10 -5 0 1e999 0 0 0 0 0 0 7");
    QTest::newRow("long digit run")
            << "1 1" + QByteArray(400, '9') + " 2 3 10 -5 0 10 0 0 0 0 0 0 7";
    QTest::newRow("counter beyond 64 bits")
            << QByteArray("1 1 2 3 10 -5 0 10 0 0 0 0 0 0 18446744073709551616");
    QTest::newRow("counter no number") << QByteArray("1 1 2 3 10 -5 0 10 0 0 0 0 0 0 x7");
    QTest::newRow("negative flags") << QByteArray("-1 1 2 3 10 -5 0 10 0 0 0 0 0 0 7");
    QTest::newRow("flags beyond 32 bits") << QByteArray("100000001 1 2 3 10 -5 0 10 0 0 0 0 0 0 7");
    QTest::newRow("matrix is no rotation")
            << QByteArray("0 1 0 0 0 2 0 0 0 1 1 2 3 10 0 0 0 0 0 0 7");
    QTest::newRow("matrix is a reflection")
            << QByteArray("0 1 0 0 0 1 0 0 0 -1 1 2 3 10 0 0 0 0 0 0 7");
    // A flags value of 11 reads field eight as an angle, and an angle of 0 has no finite focal
    // length.
    QTest::newRow("angle of 0 gives no focal length")
            << QByteArray("11 1 2 3 10 -5 0 0 0 0 0 0 0 0 7");
    QTest::newRow("empty") << QByteArray("   ");
    QTest::newRow("letters sticking to the roll")
            << QByteArray("1 1 2 3 10 -5 5abc 10 0 0 0 0 0 0 7");
    QTest::newRow("letters sticking to a real")
            << QByteArray("1 1.5junk 2 3 10 -5 0 10 0 0 0 0 0 0 7");
    QTest::newRow("letters sticking to the flags")
            << QByteArray("1g 1 2 3 10 -5 0 10 0 0 0 0 0 0 7");
    QTest::newRow("fraction in the counter") << QByteArray("1 1 2 3 10 -5 0 10 0 0 0 0 0 0 7.5");
    QTest::newRow("point after the counter") << QByteArray("1 1 2 3 10 -5 0 10 0 0 0 0 0 0 7.");
    QTest::newRow("two numbers in one field") << QByteArray("1 1 2 3 10 -5 0 10 0 0 0 0 0-1 0 7");
    // Every number is finite, but the projection computed from them overflows.
    QTest::newRow("position whose projection is infinite")
            << QByteArray("1 1.7e308 1.7e308 1.7e308 45 30 0 10 0 0 0 0 0 0 7");
}

void tst_PublicTrackingReceiverEngine::refusedParameters()
{
    QFETCH(QByteArray, text);
    ReceiverRig rig(graph, 2, false);
    // Switched on first, so the good datagram afterwards must bring back ON rather than OFF.
    rig.switchReceiver(true);
    rig.sendDatagram(datagram("PA", text));
    QCOMPARE(rig.records().size(), 0);
    QCOMPARE(rig.status(),
             std::make_pair(int(EngineError), QString("Invalid parameters datagram!")));
    // The next good datagram clears the error and fills the same cell whole.
    rig.sendDatagram(datagram("PA", exampleText));
    const QList<ReceivedCell> got = rig.records();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].cameras[0].position[0], 1.0);
    QCOMPARE(got[0].cameras[0].focalLength, 10.0);
    QCOMPARE(rig.status(), std::make_pair(int(EngineOn), QString("ON")));
}

// The example datagram of `size` bytes: blanks before the counter place its
// first digit at byte `counterAt`, `tail` follows it.
QByteArray paddedExample(int counterAt, const QByteArray &counter, const QByteArray &tail, int size)
{
    QByteArray bytes = datagram("PA", exampleText);
    bytes.chop(2); // the counter 7 and the zero byte
    // For example, counterAt 1400 pads with blanks from the cut end up to byte 1400 before the
    // counter, then the end is padded up to size bytes.
    bytes += QByteArray(counterAt - bytes.size(), ' ') + counter + tail;
    return bytes + QByteArray(size - bytes.size(), ' ');
}

void tst_PublicTrackingReceiverEngine::longDatagrams_data()
{
    constexpr int cellCapacity = UDP_ReceiverEngine::cellCapacity;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sequence"); // -1: refused
    // 1999 bytes plus the zero byte make 2000, so the text runs past byte 1500 and all of it must
    // be read.
    QTest::newRow("2000 bytes, stray word after byte 1500")
            << paddedExample(1400, "7", QByteArray(200, ' ') + "more", 1999) + '\0' << -1;
    QTest::newRow("counter straddling byte 1500")
            << paddedExample(1498, "1234", QByteArray(), 1999) + '\0' << 1234;
    // capacity − 1 bytes plus the zero byte fill the cell exactly, and the datagram is accepted.
    QTest::newRow("last blank of a full cell is its zero byte")
            << paddedExample(2000, "1234", QByteArray(), cellCapacity - 1) + '\0' << 1234;
    // Counter at capacity − 5 with four digits ends at capacity − 1 bytes, one short of a full
    // cell, so it is accepted without a zero byte.
    QTest::newRow("one byte short of the cell, no zero byte")
            << paddedExample(cellCapacity - 5, "1234", QByteArray(), cellCapacity - 1) << 1234;
    // A full cell without a zero byte is refused even when it ends in blanks.
    QTest::newRow("full cell without zero byte ends in blanks")
            << paddedExample(2000, "1234", QByteArray(), cellCapacity) << -1;
    QTest::newRow("full cell without zero byte ends in the counter")
            << paddedExample(cellCapacity - 4, "1234", QByteArray(), cellCapacity) << -1;
}

// A datagram is read whole however long its cell, and a cell that it fills
// without the final zero byte may hold the cut start of a longer one.
void tst_PublicTrackingReceiverEngine::longDatagrams()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sequence);
    ReceiverRig rig(graph, 2, false);
    rig.sendDatagram(bytes);
    const QList<ReceivedCell> got = rig.records();
    if (sequence < 0) {
        QCOMPARE(got.size(), 0);
        QCOMPARE(rig.status(),
                 std::make_pair(int(EngineError), QString("Invalid parameters datagram!")));
        return;
    }
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].sequence, sequence);
    QCOMPARE(got[0].cameras[0].position[2], 3.0);
    QCOMPARE(rig.status().first, int(EngineOff));
}

void tst_PublicTrackingReceiverEngine::ignoredDatagrams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Other tag, other kind, the header alone and nothing at all: each leaves no record and the
    // status OFF.
    QTest::newRow("other tag") << QByteArray("KPZ02\0PA", 8) + exampleText + '\0';
    QTest::newRow("other kind") << datagram("PB", exampleText);
    QTest::newRow("eight bytes") << QByteArray("KPZ01\0PA", 8);
    QTest::newRow("empty") << QByteArray();
}

void tst_PublicTrackingReceiverEngine::ignoredDatagrams()
{
    QFETCH(QByteArray, bytes);
    ReceiverRig rig(graph, 2, false);
    rig.sendDatagram(bytes);
    QCOMPARE(rig.records().size(), 0);
    QCOMPARE(rig.status().first, int(EngineOff));
    // Dropped datagrams still give back their cell.
    QTRY_COMPARE(rig.source->returnedCount(), 1);
}

void tst_PublicTrackingReceiverEngine::constants()
{
    ReceiverRig rig(graph, 2, false);
    // Width 1280 and height 720, four unused integers, then chip 6.4 by 3.6 twice.
    rig.sendDatagram(datagram("CA", "1280 720 0 0 0 0 6.4 3.6 6.4 3.6"));
    rig.sendDatagram(datagram("PA", exampleText));
    const QList<ReceivedCell> got = rig.records();
    QCOMPARE(got.size(), 1);
    const CameraParameters &record = got[0].cameras[0];
    QCOMPARE(record.imageWidth, 1280.0);
    QCOMPARE(record.imageHeight, 720.0);
    // (1280 − 1) / 2 = 639.5 and (720 − 1) / 2 = 359.5; 1280 / 6.4 and 720 / 3.6 both give 200.
    QCOMPARE(record.principalPointX, 639.5);
    QCOMPARE(record.principalPointY, 359.5);
    QCOMPARE(record.pixelsPerMmX, 200.0);
    QCOMPARE(record.pixelsPerMmY, 200.0);
    // 2 × atan(3.2 / 10) with the example's focal length 10 gives about 35.49 degrees.
    QVERIFY(near(record.hFoV, 35.48934325011387, 1e-9));
    QTRY_COMPARE(rig.source->returnedCount(), 2);
}

void tst_PublicTrackingReceiverEngine::refusedConstants_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero width") << QByteArray("0 720 0 0 0 0 6.4 3.6 6.4 3.6");
    QTest::newRow("negative chip") << QByteArray("1280 720 0 0 0 0 -6.4 3.6 6.4 3.6");
    QTest::newRow("nan chip") << QByteArray("1280 720 0 0 0 0 6.4 nan 6.4 3.6");
    // 99999999999 does not fit in a 32-bit int.
    QTest::newRow("int overflow") << QByteArray("99999999999 720 0 0 0 0 6.4 3.6 6.4 3.6");
    QTest::newRow("field missing") << QByteArray("1280 720 0 0 0 0 6.4 3.6 6.4");
    QTest::newRow("stray word") << QByteArray("1280 720 0 0 0 0 6.4 3.6 6.4 3.6 x");
    QTest::newRow("real for an int") << QByteArray("x1280 720 0 0 0 0 6.4 3.6 6.4 3.6");
    QTest::newRow("fraction for an int") << QByteArray("1920.5 720 0 0 0 0 6.4 3.6 6.4 3.6");
    QTest::newRow("fraction for an unused int") << QByteArray("1280 720 0 0.5 0 0 6.4 3.6 6.4 3.6");
    QTest::newRow("letters sticking to a real") << QByteArray("1280 720 0 0 0 0 6.4mm 3.6 6.4 3.6");
    // 1280 / 1e-306 is 1.28e309, above the largest double.
    QTest::newRow("chip width 1e-306: pixels per mm infinite")
            << QByteArray("1280 720 0 0 0 0 1e-306 3.6 1e-306 3.6");
    // 2147483647 / 1e-300 overflows in the same way.
    QTest::newRow("chip height 1e-300 under the widest image")
            << QByteArray("1280 2147483647 0 0 0 0 6.4 1e-300 6.4 1e-300");
    // 4.9e-324 is the smallest double greater than zero, and halving it rounds to 0.
    QTest::newRow("chip height 4.9e-324: its half is 0")
            << QByteArray("1280 720 0 0 0 0 6.4 4.9e-324 6.4 4.9e-324");
}

void tst_PublicTrackingReceiverEngine::refusedConstants()
{
    QFETCH(QByteArray, text);
    ReceiverRig rig(graph, 2, false);
    rig.switchReceiver(true);
    // A good CA first, so the refused one can be seen to leave 1280 by 720 and 3.6 in force.
    rig.sendDatagram(datagram("CA", "1280 720 0 0 0 0 6.4 3.6 6.4 3.6"));
    rig.sendDatagram(datagram("CA", text));
    QCOMPARE(rig.status(),
             std::make_pair(int(EngineError), QString("Invalid constants datagram!")));
    rig.sendDatagram(datagram("PA", exampleText));
    const QList<ReceivedCell> got = rig.records();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].cameras[0].imageWidth, 1280.0);
    QCOMPARE(got[0].cameras[0].chipHeight, 3.6);
    QCOMPARE(rig.status().first, int(EngineOn));
}

void tst_PublicTrackingReceiverEngine::constantsWhileNoCellIsFree()
{
    // A single output cell that the sink keeps makes the receiver run out after its first record.
    ReceiverRig rig(graph, 1, false);
    Flow::runIn(rig.sink.data(), [&] { rig.sink->returnCells = false; });
    rig.sendDatagram(datagram("PA", exampleText));
    QCOMPARE(rig.records().size(), 1);
    // The constants arrive while no output cell is free, and the record after them must still
    // carry them.
    rig.sendDatagram(datagram("CA", "1280 720 0 0 0 0 6.4 3.6 6.4 3.6"));
    rig.sendDatagram(datagram("PA", exampleText)); // no free cell: dropped
    QCOMPARE(rig.records().size(), 1);
    Flow::runIn(rig.sink.data(), [&] {
        // Held cells are sent back through the sink's inlet, which returns them to the receiver's
        // pool.
        for (const ResourcePtr &cell : rig.sink->held)
            rig.sink->inlet("cameras")->send(cell);
        rig.sink->held.clear();
        rig.sink->returnCells = true;
    });
    rig.sendDatagram(datagram("PA", exampleText));
    const QList<ReceivedCell> got = rig.records();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[1].cameras[0].imageWidth, 1280.0);
    QCOMPARE(got[1].cameras[0].pixelsPerMmX, 200.0);
    // All four byte cells return, including that of the dropped datagram.
    QCOMPARE(rig.source->returnedCount(), 4);
}

namespace {

// Atomic because the receiver logs from the worker's thread while the test reads the count on its
// own.
std::atomic<int> statusLines{ 0 };
QtMessageHandler previousHandler = nullptr;

void countStatusLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Other messages go to the handler that was installed before, so the rest of the output is
    // kept.
    if (message.contains("publicReceiver") && message.contains("status changed"))
        ++statusLines;
    else
        previousHandler(type, context, message);
}

} // namespace

// Every bad datagram after a good one sets ERROR and every good one after a
// bad one clears it: the status follows each, the log only at a bounded rate.
void tst_PublicTrackingReceiverEngine::alternatingPeerLogsBounded()
{
    ReceiverRig rig(graph, 2, false);
    rig.switchReceiver(true);
    statusLines = 0;
    previousHandler = qInstallMessageHandler(countStatusLines);
    QElapsedTimer clock;
    clock.start();
    // 1000 pairs make 2000 status changes, and the CA refusal afterwards makes one more.
    constexpr int pairs = 1000;
    for (int i = 0; i < pairs; ++i) {
        rig.sendDatagram(datagram("PA", "1 x"));
        rig.sendDatagram(datagram("PA", exampleText));
        rig.records(); // every cell back before the source runs out
    }
    const auto afterGood = rig.status();
    rig.sendDatagram(datagram("CA", "1 x"));
    const auto afterBad = rig.status();
    // Uses real elapsed time; the + 1 counts the interval still running.
    const qint64 intervals = clock.elapsed() / LogLimiter::defaultIntervalMs + 1;
    // The handler is put back before the checks, since a failing QCOMPARE returns at once.
    qInstallMessageHandler(previousHandler);
    QCOMPARE(rig.records().size(), pairs);
    QCOMPARE(afterGood, std::make_pair(int(EngineOn), QString("ON")));
    QCOMPARE(afterBad, std::make_pair(int(EngineError), QString("Invalid constants datagram!")));
    QVERIFY2(statusLines > 0, "no status change logged at all");
    // At most a burst of lines per interval started, against 2001 changes.
    QVERIFY2(statusLines <= LogLimiter::defaultBurst * intervals,
             qPrintable(QString("%1 lines in %2 intervals").arg(statusLines).arg(intervals)));
}

void tst_PublicTrackingReceiverEngine::statusLogEndsOnTheStatus_data()
{
    QTest::addColumn<QByteArrayList>("tail"); // after the interval's lines are used up
    QTest::addColumn<QString>("closing"); // the line at the interval's end, or empty
    const QByteArray bad = datagram("PA", "1 x");
    // After the burst ends on ON, bad datagrams leave ERROR held, and the end of the interval logs
    // it.
    QTest::newRow("then only bad ones")
            << QByteArrayList{ bad, bad, bad }
            << R"("publicReceiver" -> status changed to 2 -> "Invalid parameters datagram!")";
    QTest::newRow("then a bad constants one")
            << QByteArrayList{ datagram("CA", "1 x") }
            << R"("publicReceiver" -> status changed to 2 -> "Invalid constants datagram!")";
    // Bad and then good returns to ON, the last line logged, so nothing is logged at the
    // interval's end.
    QTest::newRow("then bad and good again")
            << QByteArrayList{ bad, datagram("PA", exampleText) } << QString();
}

// A peer alternating bad and good datagrams uses up the interval's lines, so
// the changes after them are held; the interval's end logs the status as it
// then stands, unless the last line logged already said it. On a clock of the
// test: the lines within the interval do not depend on the machine's speed.
void tst_PublicTrackingReceiverEngine::statusLogEndsOnTheStatus()
{
    QFETCH(QByteArrayList, tail);
    QFETCH(QString, closing);
    ManualClock clock;
    useClock(graph, clock);
    ReceiverRig rig(graph, 2, false);
    rig.switchReceiver(true);
    const Flow::MessageLog log;
    const QByteArray bad = datagram("PA", "1 x");
    const QByteArray good = datagram("PA", exampleText);
    // Of the pairs, an even burst of lines passes: the last says ON.
    rig.useUpStatusLines();
    for (const QByteArray &bytes : tail)
        rig.sendDatagram(bytes);
    rig.records();
    const QStringList within = receiverStatusLines(log);
    QCOMPARE(within.size(), LogLimiter::defaultBurst);
    QVERIFY2(within.last().endsWith(R"(status changed to 1 -> "ON")"), qPrintable(within.last()));
    QVERIFY2(intervalEndPending(rig), "nothing is due at the end of the interval");

    // One full interval on the test's clock; the 30-second timeout only covers the time the
    // threads take.
    clock.advance(LogLimiter::defaultIntervalMs);
    QTRY_VERIFY_WITH_TIMEOUT(!intervalEndPending(rig), 30000);
    const QStringList after = receiverStatusLines(log);
    QCOMPARE(after.size(), within.size() + (closing.isEmpty() ? 0 : 1));
    QVERIFY2(after.last().endsWith(closing), qPrintable(after.last()));
    // The next change passes at once, in the next interval.
    rig.sendDatagram(rig.status().first == EngineOn ? bad : good);
    rig.status();
    QCOMPARE(receiverStatusLines(log).size(), after.size() + 1);
}

void tst_PublicTrackingReceiverEngine::refusalOfAnotherKindIsLogged_data()
{
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QString>("state"); // the status text they leave
    QTest::addColumn<int>("within"); // status lines before the interval ends
    QTest::addColumn<bool>("closing"); // a line at its end
    const QByteArray badParameters = datagram("PA", "1 x");
    const QByteArray badConstants = datagram("CA", "1 x");
    const QByteArray good = datagram("PA", exampleText);
    const QString parametersRefused = QStringLiteral("Invalid parameters datagram!");
    const QString constantsRefused = QStringLiteral("Invalid constants datagram!");
    QTest::newRow("parameters, then constants")
            << QByteArrayList{ badParameters, badConstants } << constantsRefused << 2 << false;
    QTest::newRow("constants, then parameters")
            << QByteArrayList{ badConstants, badParameters } << parametersRefused << 2 << false;
    // The same refusal again changes nothing, so there is one line.
    QTest::newRow("the same refusal again")
            << QByteArrayList{ badParameters, badParameters } << parametersRefused << 1 << false;
    // The burst ends on a logged refusal of parameters; the refusal of
    // constants after it is held until the interval's end.
    QByteArrayList burst{ badConstants };
    // Lines: 1 for the first CA, 2 for each of the defaultBurst/2 − 1 pairs, 1 for the last PA;
    // that adds up to defaultBurst.
    for (int i = 0; i < LogLimiter::defaultBurst / 2 - 1; ++i)
        burst << badParameters << good;
    burst << badParameters << badConstants;
    QTest::newRow("held at the end of a burst")
            << burst << constantsRefused << LogLimiter::defaultBurst << true;
}

// A refusal of another kind while in ERROR changes only the status text: the
// log says so too, at once or at the interval's end, and its last line is
// the engine's state.
void tst_PublicTrackingReceiverEngine::refusalOfAnotherKindIsLogged()
{
    ManualClock clock;
    useClock(graph, clock);
    // Never switched on: a refusal still sets ERROR.
    ReceiverRig rig(graph, 2, false);
    const Flow::MessageLog log;
    QFETCH(QByteArrayList, sent);
    for (const QByteArray &bytes : sent) {
        rig.sendDatagram(bytes);
        rig.records(); // every cell back before the source runs out
    }
    QFETCH(QString, state);
    QFETCH(int, within);
    QFETCH(bool, closing);
    QCOMPARE(rig.status(), std::make_pair(int(EngineError), state));
    QCOMPARE(receiverStatusLines(log).size(), within);
    QCOMPARE(intervalEndPending(rig), closing);

    clock.advance(LogLimiter::defaultIntervalMs);
    QTRY_VERIFY_WITH_TIMEOUT(!intervalEndPending(rig), 30000);
    const QStringList lines = receiverStatusLines(log);
    QCOMPARE(lines.size(), within + (closing ? 1 : 0));
    const QString expected = QStringLiteral(R"(status changed to 2 -> "%1")").arg(state);
    QVERIFY2(lines.last().endsWith(expected), qPrintable(lines.last()));
}

// Under a locale with a decimal comma the text on the wire and its reading
// stay those of the C locale.
void tst_PublicTrackingReceiverEngine::commaDecimalLocale()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString name = QStringLiteral("de_DE.UTF-8");
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    { "-i", "de_DE", "-f", "UTF-8", folder.filePath(name) });
    // Without localedef, or when it fails, the test is skipped rather than run under the C locale.
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef cannot make a de_DE locale here");
    const QByteArray previousPath = qgetenv("LOCPATH");
    // LOCPATH points the C library at the folder where the locale was just built.
    qputenv("LOCPATH", QFile::encodeName(folder.path()));
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    QVERIFY(std::setlocale(LC_ALL, qPrintable(name)));
    char probe[16];
    // The probe shows whether the locale really has a decimal comma; it is checked only after the
    // locale is restored.
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    const QByteArray inLocale(probe);

    ReceiverRig rig(graph, 2, true);
    // Kept for a later check, so that a failure cannot leave the process in the comma locale.
    bool rigReady = rig.ready;
    Flow::runIn(rig.sender.data(), [&] {
        rig.sender->euler->setValue(true);
        // Euler angles and no constants: each record gives one PA datagram, whose text can be
        // compared with exampleText.
        rig.sender->omitConstants->setValue(true);
    });
    CameraParameters record = sentRecord();
    record.setPosition(1, 2, 3);
    record.pan = 10;
    record.tilt = -5;
    record.roll = 0;
    record.focalLength = 10;
    record.shiftX = record.shiftY = record.k1 = record.k2 = record.k3 = 0;
    rig.sendRecord(record, 7, 1);
    record.setPosition(1.5, -2.25, 0.125);
    rig.sendRecord(record, 8, 1);
    const QList<ReceivedCell> got = rig.records();
    // The old locale and LOCPATH come back before any check below can return early.
    std::setlocale(LC_ALL, previous.c_str());
    qputenv("LOCPATH", previousPath);

    QCOMPARE(inLocale, QByteArray("1,5"));
    QVERIFY(rigReady);
    const QList<LoopbackCapture::Datagram> sent = rig.capture.received();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].data, datagram("PA", exampleText));
    // Bytes 8 on are the text: flags, then 1.5 and −2.25 written with points, and 0.125 starting
    // with 0.1.
    QCOMPARE(sent[1].data.mid(8, 15), QByteArray("1 1.5 -2.25 0.1"));
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[1].cameras[0].position[0], 1.5);
    QCOMPARE(got[1].cameras[0].position[1], -2.25);
    QCOMPARE(got[1].cameras[0].position[2], 0.125);
}

void tst_PublicTrackingReceiverEngine::goodDatagramEndsTheError_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QByteArray>("good");
    QTest::addColumn<bool>("switchedOn");
    QTest::addColumn<int>("after"); // the status the good one leaves
    const QByteArray badParameters = datagram("PA", "1 x");
    const QByteArray badConstants = datagram("CA", "1 x");
    const QByteArray goodParameters = datagram("PA", exampleText);
    const QByteArray goodConstants = datagram("CA", "1280 720 0 0 0 0 6.4 3.6 6.4 3.6");
    QTest::newRow("parameters, switched on")
            << badParameters << goodParameters << true << int(EngineOn);
    QTest::newRow("parameters, switched off")
            << badParameters << goodParameters << false << int(EngineOff);
    QTest::newRow("constants, switched on")
            << badConstants << goodConstants << true << int(EngineOn);
    QTest::newRow("constants, switched off")
            << badConstants << goodConstants << false << int(EngineOff);
    // A good CA also ends an error left by bad parameters.
    QTest::newRow("constants after parameters, switched off")
            << badParameters << goodConstants << false << int(EngineOff);
}

// The error ends with the status the engine is in otherwise: ON only while
// it is switched on.
void tst_PublicTrackingReceiverEngine::goodDatagramEndsTheError()
{
    QFETCH(QByteArray, bad);
    QFETCH(QByteArray, good);
    QFETCH(bool, switchedOn);
    QFETCH(int, after);
    ReceiverRig rig(graph, 2, false);
    // Switched on first, so a switch off afterwards is a real change that the good datagram must
    // return to.
    rig.switchReceiver(true);
    rig.switchReceiver(switchedOn);
    rig.sendDatagram(bad);
    QCOMPARE(rig.status().first, int(EngineError));
    rig.sendDatagram(good);
    QCOMPARE(rig.status().first, after);
}

// Removed while a line is due at the interval's end: nothing is due any more,
// and the switch-off that may follow logs its line without starting another
// interval, whose end would read the clock of a factory that may be gone.
void tst_PublicTrackingReceiverEngine::removalEndsTheStatusLog()
{
    ManualClock clock;
    useClock(graph, clock);
    ReceiverRig rig(graph, 2, false);
    rig.switchReceiver(true);
    // The burst is used up first, so the refusal after it is held and a line is due.
    rig.useUpStatusLines();
    rig.sendDatagram(datagram("PA", "1 x"));
    QCOMPARE(rig.status().first, int(EngineError));
    QVERIFY2(intervalEndPending(rig), "nothing is due at the end of the interval");

    // The log starts after the burst, so only lines from the removal on are counted.
    const Flow::MessageLog log;
    Flow::runIn(rig.receiver.data(), [&] { rig.receiver->remove(); });
    QVERIFY2(!intervalEndPending(rig), "due after removal");
    rig.switchReceiver(false);
    QCOMPARE(rig.status().first, int(EngineOff));
    QVERIFY2(!intervalEndPending(rig), "due after the switch-off of the removed engine");
    const QStringList lines = receiverStatusLines(log);
    // Only the OFF line of the switch off; the held ERROR line is never logged.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.last().endsWith(R"(status changed to 0 -> "OFF")"), qPrintable(lines.last()));
}

QTEST_MAIN(tst_PublicTrackingReceiverEngine)
#include "tst_publictrackingreceiverengine.moc"
