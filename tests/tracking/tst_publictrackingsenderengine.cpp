/*
 * Runs PublicTrackingSenderEngine end to end. Each test builds a SenderRig: a RecordEngine on the
 * test's thread feeds camera records through a link of cells to the sender on a worker thread, and
 * the sender sends KPZ01 datagrams to a LoopbackCapture on consecutive loopback ports. Knobs are
 * set on the sender's thread through Flow::runIn before any cell is sent. Captured datagrams are
 * then checked three ways: as text after the 8-byte header, against a reader run separately
 * through runPython, and against matrices built here from elementary turns.
 */
#include "BoolKnob.h"
#include "FloatKnob.h"
#include "FlowFixture.h"
#include "IntKnob.h"
#include "LoopbackCapture.h"
#include "Panel.h"
#include "PublicTrackingSenderEngine.h"
#include "RecordBuilders.h"
#include "RecordFixture.h"

// QTest::addColumn and QFETCH need QVector<double> registered as a metatype, because
// parametersText_data uses it as the position column.
Q_DECLARE_METATYPE(QVector<double>)
#include "StringKnob.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <array>
#include <cmath>

using namespace Media;

namespace {

// The record of the protocol's examples: at (1, 2, 3), pan 10, tilt -5,
// roll 0, focal length 10 mm on a 9.6 x 5.4 mm chip, 1920 x 1080 pixels.
CameraParameters exampleRecord()
{
    // Orientation is never set from the angles here, so the matrix-form rows of parametersText
    // expect the identity even though pan is 10.
    CameraParameters record;
    record.setPosition(1, 2, 3);
    record.pan = 10;
    record.tilt = -5;
    record.focalLength = 10;
    record.hFoV = 50;
    record.vFoV = 30;
    setSensor(record, 9.6, 5.4, 1920, 1080);
    record.valid = 1;
    return record;
}

// Drops the 8-byte header ("KPZ01", a zero byte, then the two-letter kind) and the single trailing
// byte, which leaves only the space-separated numbers.
QString textOf(const QByteArray &datagram)
{
    return QString::fromLatin1(datagram.mid(8, datagram.size() - 9));
}

// Source in the test's thread, sender on a worker, capture on consecutive
// loopback ports that the sender's base port points at. Local to each test,
// so that no handle outlives the graph.
struct SenderRig
{
    // Sets the sender's port knob to the capture's first port, so record i of a cell is expected
    // at basePort() + i.
    SenderRig(Flow::GraphFixture *graph, int cells, int ports);
    // Switches on each named BoolKnob; names not in the list keep their defaults.
    void setOptions(const QStringList &names);
    // Copies the records into one free cell and stamps the cell with sequence, which the datagrams
    // carry as their last number; having no free cell is fatal.
    void sendCell(const QVector<CameraParameters> &records, int sequence);

    // Producer with one outlet "out" of camera records, living on the test's main thread.
    Ptr<RecordEngine> source;
    // Engine under test, made on the "engines" worker; its knobs may only be touched through
    // Flow::runIn.
    Ptr<PublicTrackingSenderEngine> sender;
    // Listens on as many consecutive ports as the constructor's ports argument.
    LoopbackCapture capture;
    // False when the capture could not open its ports; every test checks it before going on.
    bool ready = false;
};

// Parses the datagram outside the engine by passing it as one hex line to the reader. On a reader
// error it only warns and returns an empty object, so the following comparisons fail instead of
// the test stopping here.
QJsonObject readIndependently(const QByteArray &datagram)
{
    QByteArray output;
    const QString error
            = runPython(QStringLiteral(KPZ01_READER), {}, datagram.toHex() + '\n', &output);
    if (!error.isEmpty()) {
        qWarning() << error;
        return {};
    }
    return QJsonDocument::fromJson(output).object();
}

// Row-major 3 x 3 matrices, built from the elementary turns so that the
// expected numbers do not come from the code under test.
using Matrix = std::array<double, 9>;

// Plain row-major product; m starts zeroed because it is built up with +=.
Matrix product(const Matrix &a, const Matrix &b)
{
    Matrix m{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            for (int k = 0; k < 3; ++k)
                m[row * 3 + column] += a[row * 3 + k] * b[k * 3 + column];
        }
    }
    return m;
}

// Right-handed turns about x or y; any other axis letter gives the turn about z.
Matrix turn(char axis, double degrees)
{
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    switch (axis) {
    case 'x':
        return { 1, 0, 0, 0, c, -s, 0, s, c };
    case 'y':
        return { c, 0, s, 0, 1, 0, -s, 0, c };
    default:
        return { c, -s, 0, s, c, 0, 0, 0, 1 };
    }
}

// The twelve numbers of the matrix form for a camera at p turned by
// Rz(pan) * Rx(tilt) * Ry(roll): the y-up turns R * Rx(+90) and Rx(-90) * R
// (p turned with the latter), then R column by column and p, or for studio
// to camera R^T column by column and -R^T * p.
QVector<double> matrixForm(double pan, double tilt, double roll, std::array<double, 3> p,
                           bool cameraYUp, bool studioYUp, bool studioToCamera)
{
    // With cameraYUp the turn goes on the right and with studioYUp on the left, matching the
    // frames each option changes.
    Matrix r = product(product(turn('z', pan), turn('x', tilt)), turn('y', roll));
    if (cameraYUp)
        r = product(r, turn('x', 90));
    if (studioYUp) {
        r = product(turn('x', -90), r);
        // This equals Rx(-90) * p. For example, (1, -2.25, 3.125) becomes (1, 3.125, 2.25).
        p = { p[0], p[2], -p[1] };
    }
    QVector<double> numbers;
    // The outer loop over columns lists R column by column, or R^T when studioToCamera is set,
    // which takes R's elements in row order.
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            numbers << (studioToCamera ? r[column * 3 + row] : r[row * 3 + column]);
    }
    for (int i = 0; i < 3; ++i) {
        // Element i of -R^T * p is minus column i of R dotted with p; the other mode appends p
        // itself.
        numbers << (studioToCamera ? -(r[i] * p[0] + r[3 + i] * p[1] + r[6 + i] * p[2]) : p[i]);
    }
    return numbers;
}

} // namespace

class tst_PublicTrackingSenderEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void parametersText_data();
    void parametersText();
    void matrixFormOfTurnedCamera_data();
    void matrixFormOfTurnedCamera();
    void constantsScheduleAndPorts();
    void onlyValidAndOmittedConstants();
    void nothingSentWithoutPort();
    void hostRequests_data();
    void hostRequests();
};

// Order matters: the link is made before the capture opens, and the port is set last, so that the
// sender points at ports that already exist.
SenderRig::SenderRig(Flow::GraphFixture *graph, int cells, int ports)
{
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("engines"));
    source = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("source"), graph->main,
                                { { "out", true, RecordKind::Camera, 4, QString() } });
    });
    sender = graph->make<PublicTrackingSenderEngine>(worker, [&] {
        return new PublicTrackingSenderEngine(QStringLiteral("publicSender"), worker);
    });
    Valve::link(source->outlet("out"), cells, sender->inlet("in"), 0);
    ready = capture.open(ports);
    const int base = capture.basePort();
    Flow::runIn(sender.data(),
                [&] { Ptr<IntKnob>(sender->panel->findKnob("port"))->setValue(base); });
}

void SenderRig::setOptions(const QStringList &names)
{
    // Runs on the sender's thread because its knobs belong to that engine.
    Flow::runIn(sender.data(), [&] {
        for (const QString &name : names)
            Ptr<BoolKnob>(sender->panel->findKnob(name))->setValue(true);
    });
}

void SenderRig::sendCell(const QVector<CameraParameters> &records, int sequence)
{
    Flow::runIn(source.data(), [&] {
        const bool sent = source->send("out", [&](Cell *cell) {
            auto *target = static_cast<CameraParameters *>(cell->data);
            std::copy(records.begin(), records.end(), target);
            cell->size = records.size();
            cell->sequence = sequence;
        });
        if (!sent)
            qFatal("SenderRig: no free cell");
    });
}

// The expected text reads: flags in hex, then either x y z pan tilt roll or 12 matrix numbers,
// then the focal length or angle, four lens numbers, and finally "0 0" and the cell's sequence.
void tst_PublicTrackingSenderEngine::parametersText_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QVector<double>>("position");
    QTest::addColumn<double>("k1");
    QTest::addColumn<double>("k2");
    QTest::addColumn<double>("shiftX");
    QTest::addColumn<double>("fakeFoV");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("text");

    const QVector<double> p{ 1, 2, 3 };
    const QString zeros4 = "0.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00";
    const QString identity = "1.0000000e+00 0.0000000e+00 0.0000000e+00 0.0000000e+00 "
                             "1.0000000e+00 0.0000000e+00 0.0000000e+00 0.0000000e+00 "
                             "1.0000000e+00";
    // Flags 1 come from euler alone; onlyValid adds nothing visible to the flags here.
    QTest::newRow("angle form") << QStringList{ "euler", "onlyValid" } << p << 0.0 << 0.0 << 0.0
                                << 1.0 << 7 << "1 1 2 3 10 -5 0 10 " + zeros4 + " 0 0 7";
    // Flags 9 combine euler (1) and studio_y_up (8). The position (1, 2, 3) is sent as (1, 3, -2).
    QTest::newRow("studio y up") << QStringList{ "euler", "studio_y_up" } << p << 0.0 << 0.0 << 0.0
                                 << 1.0 << 7 << "9 1 3 -2 10 -5 0 10 " + zeros4 + " 0 0 7";
    // Negating a zero y gives -0, and the text keeps that sign.
    QTest::newRow("studio y up of y 0 is -0")
            << QStringList{ "euler", "studio_y_up" } << QVector<double>{ 1, 0, 3 } << 0.0 << 0.0
            << 0.0 << 1.0 << 7 << "9 1 3 -0 10 -5 0 10 " + zeros4 + " 0 0 7";
    // With no options the flags are 0 and the matrix form is sent. Numbers use seven decimals, and
    // the position follows the nine matrix entries.
    QTest::newRow("matrix form") << QStringList{} << p << 0.0 << 0.0 << 0.0 << 1.0 << 7
                                 << "0 " + identity
                                            + " 1.0000000e+00 2.0000000e+00 3.0000000e+00 10 "
                                            + zeros4 + " 0 0 7";
    // Flags 2. With the identity as rotation, -R^T * p is just -p.
    QTest::newRow("matrix studio to camera")
            << QStringList{ "studioToCamera" } << p << 0.0 << 0.0 << 0.0 << 1.0 << 7
            << "2 " + identity + " -1.0000000e+00 -2.0000000e+00 -3.0000000e+00 10 " + zeros4
                       + " 0 0 7";
    // Flags 4. The identity times Rx(+90) has columns (1,0,0), (0,0,1) and (0,-1,0), and the zero
    // entries print with their signs.
    QTest::newRow("matrix camera y up")
            << QStringList{ "camera_y_up" } << p << 0.0 << 0.0 << 0.0 << 1.0 << 7
            << "4 1.0000000e+00 0.0000000e+00 0.0000000e+00 0.0000000e+00 0.0000000e+00 "
               "1.0000000e+00 -0.0000000e+00 -1.0000000e+00 -0.0000000e+00 1.0000000e+00 "
               "2.0000000e+00 3.0000000e+00 10 "
                       + zeros4 + " 0 0 7";
    // k1 0.02 shows up as -2.000000e-02 in the third lens number, while k2 of one million leaves
    // every lens number other than that one at zero.
    QTest::newRow("division model")
            << QStringList{ "euler" } << p << 0.02 << 1000000.0 << 0.0 << 1.0 << 7
            << "1 1 2 3 10 -5 0 10 0.000000e+00 0.000000e+00 -2.000000e-02 0.000000e+00 0 0 7";
    // Flags 230. The angle sent is vFoV 30, and shiftX 0.5 becomes 1.000000e+02, which is 0.5 *
    // 1920 / 9.6.
    QTest::newRow("vertical angle, shift in pixels")
            << QStringList{ "fieldOfView", "verticalFoV", "shiftInPixels" } << p << 0.0 << 0.0
            << 0.5 << 1.0 << 7
            << "230 " + identity
                       + " 1.0000000e+00 2.0000000e+00 3.0000000e+00 30 1.000000e+02 0.000000e+00 "
                         "0.000000e+00 0.000000e+00 0 0 7";
    // A fakeFoV of 1.0005 or 1.001 leaves the focal length at 10.
    QTest::newRow("fakeFoV 1.0005 unscaled")
            << QStringList{ "euler" } << p << 0.0 << 0.0 << 0.0 << 1.0005 << 7
            << "1 1 2 3 10 -5 0 10 " + zeros4 + " 0 0 7";
    QTest::newRow("fakeFoV 1.001 unscaled")
            << QStringList{ "euler" } << p << 0.0 << 0.0 << 0.0 << 1.001 << 7
            << "1 1 2 3 10 -5 0 10 " + zeros4 + " 0 0 7";
    // 10 / 1.002 gives 9.98004.
    QTest::newRow("fakeFoV 1.002 scales the focal length")
            << QStringList{ "euler" } << p << 0.0 << 0.0 << 0.0 << 1.002 << 7
            << "1 1 2 3 10 -5 0 9.98004 " + zeros4 + " 0 0 7";
    // Flags 11. The angle 50 becomes 2 * atan(2 * tan 25°), about 86.0061.
    QTest::newRow("fakeFoV 2 scales the angle")
            << QStringList{ "euler", "fieldOfView" } << p << 0.0 << 0.0 << 0.0 << 2.0 << 7
            << "11 1 2 3 10 -5 0 86.0061 " + zeros4 + " 0 0 7";
    // The counter is printed as a signed int.
    QTest::newRow("negative counter signed")
            << QStringList{ "euler" } << p << 0.0 << 0.0 << 0.0 << 1.0 << -1
            << "1 1 2 3 10 -5 0 10 " + zeros4 + " 0 0 -1";
    // Flags 181 come from euler, ignoreBlank and keepAspect together; the counter is INT_MAX.
    QTest::newRow("carried flags")
            << QStringList{ "euler", "ignoreBlank", "keepAspect" } << p << 0.0 << 0.0 << 0.0 << 1.0
            << 2147483647 << "181 1 2 3 10 -5 0 10 " + zeros4 + " 0 0 2147483647";
}

void tst_PublicTrackingSenderEngine::parametersText()
{
    QFETCH(QStringList, options);
    QFETCH(QVector<double>, position);
    QFETCH(double, k1);
    QFETCH(double, k2);
    QFETCH(double, shiftX);
    QFETCH(double, fakeFoV);
    QFETCH(int, counter);
    QFETCH(QString, text);

    SenderRig rig(graph, 2, 1);
    QVERIFY(rig.ready);
    rig.setOptions(options);
    // omitConstants keeps the constants datagram away, so exactly one datagram is expected.
    Flow::runIn(rig.sender.data(), [&] {
        rig.sender->omitConstants->setValue(true);
        rig.sender->fakeFoV->setValue(fakeFoV);
    });
    CameraParameters record = exampleRecord();
    record.setPosition(position[0], position[1], position[2]);
    record.k1 = k1;
    record.k2 = k2;
    record.shiftX = shiftX;
    rig.sendCell({ record }, counter);

    const QList<LoopbackCapture::Datagram> got = rig.capture.waitFor(1);
    QCOMPARE(got.size(), 1);
    const QByteArray datagram = got[0].data;
    // The header holds five letters, a zero byte and the kind, so the byte count of 8 must be
    // given explicitly.
    QCOMPARE(datagram.left(8), QByteArray("KPZ01\0PA", 8));
    QCOMPARE(textOf(datagram), text);
    const QJsonObject independent = readIndependently(datagram);
    QCOMPARE(independent.value("kind").toString(), QString("PA"));
    QCOMPARE(independent.value("counter").toInt(), counter);
    // The first field is read in base 16, so "230" must match the reader's flags value 0x230.
    QCOMPARE(independent.value("flags").toInt(), text.section(' ', 0, 0).toInt(nullptr, 16));
    // The cell goes back to the source asynchronously, so the test polls for it.
    QTRY_COMPARE(rig.source->returnedCount(), 1);
}

void tst_PublicTrackingSenderEngine::matrixFormOfTurnedCamera_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("flags");
    const QStringList y{ "camera_y_up", "studio_y_up" };
    QTest::newRow("camera to studio") << QStringList{} << "0";
    QTest::newRow("studio to camera") << QStringList{ "studioToCamera" } << "2";
    QTest::newRow("camera y up") << QStringList{ "camera_y_up" } << "4";
    QTest::newRow("studio y up") << QStringList{ "studio_y_up" } << "8";
    QTest::newRow("studio y up, studio to camera")
            << QStringList{ "studio_y_up", "studioToCamera" } << "A";
    QTest::newRow("both y up") << y << "C";
    QTest::newRow("both y up, studio to camera") << y + QStringList{ "studioToCamera" } << "E";
}

void tst_PublicTrackingSenderEngine::matrixFormOfTurnedCamera()
{
    QFETCH(QStringList, options);
    QFETCH(QString, flags);
    // One record with a real turn; setOrientationFromAngles fills the orientation that the matrix
    // form sends.
    SenderRig rig(graph, 2, 1);
    QVERIFY(rig.ready);
    rig.setOptions(options);
    Flow::runIn(rig.sender.data(), [&] { rig.sender->omitConstants->setValue(true); });
    CameraParameters record = exampleRecord();
    record.setPosition(1.5, -2.25, 3.125);
    record.pan = 30;
    record.tilt = -20;
    record.roll = 5;
    record.setOrientationFromAngles();
    rig.sendCell({ record }, 7);

    const QList<LoopbackCapture::Datagram> got = rig.capture.waitFor(1);
    QCOMPARE(got.size(), 1);
    const QStringList fields = textOf(got[0].data).split(' ');
    // 21 fields are the flags, 12 matrix numbers and 8 trailing numbers.
    QCOMPARE(fields.size(), 21);
    QCOMPARE(fields[0], flags);
    // The expected values come from matrixForm, using the same angles, position and options as the
    // record.
    const QVector<double> expected
            = matrixForm(30, -20, 5, { 1.5, -2.25, 3.125 }, options.contains("camera_y_up"),
                         options.contains("studio_y_up"), options.contains("studioToCamera"));
    // Requires exactly one digit, a point, seven digits and a two-digit exponent.
    const QRegularExpression form(QStringLiteral("^-?[0-9]\\.[0-9]{7}e[-+][0-9]{2}$"));
    for (int i = 0; i < 12; ++i) {
        const QString &field = fields[1 + i];
        QVERIFY2(form.match(field).hasMatch(), qPrintable(field));
        // Eight significant digits.
        QVERIFY2(std::fabs(field.toDouble() - expected[i])
                         <= 1e-7 * qMax(1.0, std::fabs(expected[i])),
                 qPrintable(QString("%1: %2, expected %3")
                                    .arg(i)
                                    .arg(field)
                                    .arg(expected[i], 0, 'g', 9)));
    }
    QCOMPARE(fields.mid(13).join(' '), QString("10 0.000000e+00 0.000000e+00 0.000000e+00 "
                                               "0.000000e+00 0 0 7"));
}

void tst_PublicTrackingSenderEngine::constantsScheduleAndPorts()
{
    // 253 cells cover all 252 sends, even if none has come back when the last one is sent.
    const int cells = 253;
    // Four ports, because the first cell carries four records and each record goes to its own
    // port.
    SenderRig rig(graph, cells, 4);
    QVERIFY(rig.ready);
    QVector<CameraParameters> four(4, exampleRecord());
    four[1].imageWidth = 1279.5; // halves round up
    four[1].imageHeight = 719.49;
    // Record 3's 1e300 does not fit an int either, so ports 2 and 3 each get only a parameters
    // datagram.
    four[2].imageWidth = qQNaN(); // no int: no constants for this record
    four[3].imageWidth = 1e300;
    rig.sendCell(four, 1);
    const QList<LoopbackCapture::Datagram> first = rig.capture.waitFor(6);
    const int base = rig.capture.basePort();
    QCOMPARE(rig.capture.settle().size(), 6);
    QStringList seen;
    for (const LoopbackCapture::Datagram &d : first)
        seen << QString("%1 %2").arg(d.port - base).arg(QString::fromLatin1(d.data.mid(6, 2)));
    // For each port, the constants datagram follows right after that record's parameters datagram.
    QCOMPARE(seen, QStringList({ "0 PA", "0 CA", "1 PA", "1 CA", "2 PA", "3 PA" }));
    QCOMPARE(textOf(first[1].data), QString("1920 1080 0 0 0 0 9.6 5.4 9.6 5.4"));
    // 1279.5 rounds to 1280 and 719.49 to 719.
    QCOMPARE(textOf(first[3].data), QString("1280 719 0 0 0 0 9.6 5.4 9.6 5.4"));
    const QJsonObject constants = readIndependently(first[1].data);
    QCOMPARE(constants.value("kind").toString(), QString("CA"));
    QCOMPARE(constants.value("numbers").toVariant().toList(), QVariantList({ 9.6, 5.4, 9.6, 5.4 }));

    // The next 250 cells carry no constants, the 252nd does again.
    // In batches, read in between, so that no socket buffer overflows.
    for (int i = 0; i < 251; ++i) {
        rig.sendCell({ exampleRecord() }, 2 + i);
        if (i % 25 == 24)
            QCOMPARE(rig.capture.waitFor(6 + i + 1).size(), 6 + i + 1);
    }
    // 6 datagrams from the first cell, 251 from the single-record cells, and one more constants
    // datagram.
    const QList<LoopbackCapture::Datagram> all = rig.capture.waitFor(6 + 251 + 1);
    QCOMPARE(rig.capture.settle().size(), 6 + 251 + 1);
    int constantsSeen = 0;
    for (int i = 6; i < all.size(); ++i) {
        if (all[i].data.mid(6, 2) == "CA") {
            ++constantsSeen;
            // The only repeat comes with the cell of sequence 252, the 252nd cell overall.
            QCOMPARE(all[i - 1].data.mid(6, 2), QByteArray("PA"));
            QVERIFY(textOf(all[i - 1].data).endsWith(" 252"));
        }
    }
    QCOMPARE(constantsSeen, 1);
    // 252 is every cell sent: one of four records plus 251 single ones.
    QTRY_COMPARE(rig.source->returnedCount(), 252);
}

void tst_PublicTrackingSenderEngine::onlyValidAndOmittedConstants()
{
    SenderRig rig(graph, 2, 3);
    QVERIFY(rig.ready);
    rig.setOptions({ "euler", "onlyValid", "omitConstants" });
    QVector<CameraParameters> three(3, exampleRecord());
    three[1].valid = 0;
    // Record 1 is marked not valid and is skipped.
    rig.sendCell(three, 5);
    QCOMPARE(rig.capture.waitFor(2).size(), 2);
    const QList<LoopbackCapture::Datagram> got = rig.capture.settle();
    QCOMPARE(got.size(), 2);
    // Records keep their port by position: record 2 still goes to base + 2 even though only two
    // datagrams are sent.
    QCOMPARE(got[0].port, rig.capture.basePort());
    QCOMPARE(got[1].port, rig.capture.basePort() + 2);
    // omitConstants allows parameters datagrams only.
    QCOMPARE(got[1].data.mid(6, 2), QByteArray("PA"));
}

void tst_PublicTrackingSenderEngine::nothingSentWithoutPort()
{
    SenderRig rig(graph, 2, 1);
    QVERIFY(rig.ready);
    // A port of 0 switches the sender off.
    Flow::runIn(rig.sender.data(),
                [&] { Ptr<IntKnob>(rig.sender->panel->findKnob("port"))->setValue(0); });
    rig.sendCell({ exampleRecord() }, 1);
    // The cell is still returned even though nothing is sent.
    QTRY_COMPARE(rig.source->returnedCount(), 1);
    QCOMPARE(rig.capture.settle().size(), 0);
    int status = -1;
    Flow::runIn(rig.sender.data(), [&] { status = rig.sender->status; });
    QCOMPARE(status, int(EngineOff));
}

void tst_PublicTrackingSenderEngine::hostRequests_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected");
    // Only literal addresses are accepted. A name, an octet above 255 and a leading-zero octet are
    // refused, and the knob's value becomes empty.
    QTest::newRow("dotted decimal") << "127.0.0.1"
                                    << "127.0.0.1";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::1";
    QTest::newRow("name") << "localhost"
                          << "";
    QTest::newRow("out of range") << "127.0.0.300"
                                  << "";
    QTest::newRow("octal-looking") << "0177.0.0.1"
                                   << "";
}

void tst_PublicTrackingSenderEngine::hostRequests()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    SenderRig rig(graph, 2, 1);
    QVERIFY(rig.ready);
    rig.setOptions({ "euler", "omitConstants" });
    QString host;
    Flow::runIn(rig.sender.data(), [&] {
        const Ptr<StringKnob> knob(rig.sender->panel->findKnob("host"));
        // requestValue may refuse a value, so the test reads back value() rather than the request.
        knob->requestValue(request);
        host = knob->value();
    });
    QCOMPARE(host, expected);
    // Refused requests leave the loopback default, so datagrams still arrive.
    if (expected != "::1") {
        // For every row except ::1, one datagram is expected on the loopback capture.
        rig.sendCell({ exampleRecord() }, 3);
        QCOMPARE(rig.capture.waitFor(1).size(), 1);
    }
}

QTEST_MAIN(tst_PublicTrackingSenderEngine)
#include "tst_publictrackingsenderengine.moc"
