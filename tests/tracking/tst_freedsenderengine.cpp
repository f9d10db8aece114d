/*
 * Drives a FreeD sender engine end to end. build puts a record source and the sender in two
 * workers and links them. aim points the sender's host and port at a loopback PortBlock. send
 * fills one cell with camera records and waits until the source has that cell back. Each test then
 * reads datagrams from the block's sockets, one socket per record index, decodes them and compares
 * the eight fields, the camera id or the raw bytes. hysteresisTrailsByTheBand calls
 * lensEncoderValue directly, with no graph, to check the trailing state on its own.
 */
#include "BoolKnob.h"
#include "FlowFixture.h"
#include "FreeDDecoder.h"
#include "FreeD_SenderEngine.h"
#include "IntKnob.h"
#include "Panel.h"
#include "RecordBuilders.h"
#include "RecordFixture.h"
#include "StringKnob.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace Media;

namespace {

// The fields a test sets in a record; the rest stay as in a new record.
struct Pose
{
    // Positions are in metres, as the row names show, and come back at 64000 counts per metre; pan
    // and tilt come back at 32768 counts per unit, pan with its sign flipped.
    double pan = 0, tilt = 0, roll = 0;
    double x = 0, y = 0, z = 0;
    double viewAxisOffset = 0;
    double zoom = 0, focus = 0;
    // Copied into the record's valid byte as 1 or 0; portPerRecord clears it to exercise the
    // onlyValid knob.
    bool valid = true;
};

using Fields = QVector<std::int32_t>; // the eight fields, as the decoder reads them

// cameraAt sets position and angles, the offset and lens values are copied over, and every other
// member keeps what cameraAt gave it.
CameraParameters record(const Pose &p)
{
    CameraParameters r = cameraAt(p.x, p.y, p.z, p.pan, p.tilt, p.roll);
    r.viewAxisOffset = p.viewAxisOffset;
    r.zoom = p.zoom;
    r.focus = p.focus;
    r.valid = p.valid ? 1 : 0;
    return r;
}

// The field of a value within 64-bit range, by integer masking.
std::int32_t field(double value)
{
    // Rounds halves upward, keeps the low 24 bits and sign-extends from bit 23: -1 rounds to -1
    // and masks to 0xFFFFFF, which is at least 0x800000, so it becomes 0xFFFFFF - 0x1000000 = -1
    // again.
    const qint64 low = qint64(std::floor(value + 0.5)) & 0xFFFFFF;
    return std::int32_t(low >= 0x800000 ? low - 0x1000000 : low);
}

// A QVector lets one QCOMPARE check a whole message and print all eight fields when it fails.
Fields fieldsOf(const FreeD::Message &m)
{
    return Fields(m.fields, m.fields + 8);
}

} // namespace

// Registers Pose so it can be a column type in the data-driven tests.
Q_DECLARE_METATYPE(Pose)

// Camera records from a source in one worker, sent by the FreeD sender in
// another to sockets of the test on loopback, read by the test's decoder.
class tst_FreeDSenderEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void knobs();
    void workedMessage();
    void fields_data();
    void fields();
    void portPerRecord_data();
    void portPerRecord();
    void zoomMargins();
    void hysteresisTrailsByTheBand();
    void freezeThroughTheKnobs_data();
    void freezeThroughTheKnobs();
    void eachCameraHasItsOwnLensState();
    void lensKnobRules_data();
    void lensKnobRules();
    void nothingSentWithoutDestination();
    void ipv6Loopback();

private:
    void build(int records = 4);
    void setInt(const char *name, int value);
    void setHost(const QString &host);
    QString hostValue();
    // Returns once the sender has handled the cell and sent it back.
    void send(const std::vector<Pose> &poses);
    void aim(const FreeD::PortBlock &ports, const QString &host = QStringLiteral("127.0.0.1"));

    RecordEngine *source = nullptr; // not owned: the graph holds them
    FreeD_SenderEngine *sender = nullptr;
};

// Makes a camera outlet of `records` records per cell on the source, 4 unless given, and the
// sender on its own worker; every test calls this before touching source or sender.
void tst_FreeDSenderEngine::build(int records)
{
    Factory *tracking = graph->startWorker(QStringLiteral("tracking")).data();
    Factory *sending = graph->startWorker(QStringLiteral("sending")).data();
    source = graph->make<RecordEngine>(tracking, [&] {
                      return new RecordEngine(
                              QStringLiteral("jointSelectorFreeD"), tracking,
                              { { "param", true, RecordKind::Camera, records, "" } });
                  }).data();
    sender = graph->make<FreeD_SenderEngine>(sending, [&] {
                      return new FreeD_SenderEngine(QStringLiteral("FreeD_Sender"), sending);
                  }).data();
    Valve::link(source->outlet("param"), 8, sender->inlet("in"), 0);
}

void tst_FreeDSenderEngine::setInt(const char *name, int value)
{
    // requestValue inside the sender's worker lets the knob's rules run, as freezeThroughTheKnobs
    // relies on when the freeze raises the clamp.
    Flow::runIn(sender, [&] { Ptr<IntKnob>(sender->panel->findKnob(name))->requestValue(value); });
}

void tst_FreeDSenderEngine::setHost(const QString &host)
{
    Flow::runIn(sender,
                [&] { Ptr<StringKnob>(sender->panel->findKnob("host"))->requestValue(host); });
}

QString tst_FreeDSenderEngine::hostValue()
{
    QString value;
    // Read in the sender's worker; nothingSentWithoutDestination uses it to see that a refused
    // host leaves the knob empty.
    Flow::runIn(sender, [&] { value = Ptr<StringKnob>(sender->panel->findKnob("host"))->value(); });
    return value;
}

void tst_FreeDSenderEngine::aim(const FreeD::PortBlock &ports, const QString &host)
{
    // The port knob takes the block's first port, and record i then reaches the block's socket i.
    setHost(host);
    setInt("port", ports.base());
}

void tst_FreeDSenderEngine::send(const std::vector<Pose> &poses)
{
    // Counted before sending, so the wait below is for this one cell whatever came back earlier.
    const int returned = source->returnedCount();
    bool sent = false;
    Flow::runIn(source, [&] {
        // One record per pose goes into the cell's CameraParameters array; poses must not
        // outnumber the records per cell that build gave the outlet.
        sent = source->send("param", [&](Cell *cell) {
            auto *records = static_cast<CameraParameters *>(cell->data);
            for (size_t i = 0; i < poses.size(); ++i)
                records[i] = record(poses[i]);
            cell->size = int(poses.size());
        });
    });
    // A false send leaves nothing to come back, so the test stops here instead of timing out
    // below.
    QVERIFY(sent);
    QTRY_COMPARE(source->returnedCount(), returned + 1);
}

void tst_FreeDSenderEngine::knobs()
{
    build();
    QStringList knobs;
    Flow::runIn(sender, [&] {
        // Lists each knob in panel order as name=value, with range and step for integer knobs and
        // a mark for knobs not saved; the one expected list pins order, defaults and limits
        // together.
        for (const Ptr<Knob> knob : sender->panel->children) {
            QString text = knob->objectName() + "=" + knob->variant().toString();
            if (const auto *i = qobject_cast<IntKnob *>(knob.data()))
                text += QStringLiteral("[%1..%2/%3]")
                                .arg(i->minValue())
                                .arg(i->maxValue())
                                .arg(i->changeStep());
            if (!knob->isPersistent())
                text += " unsaved";
            knobs << text;
        }
    });
    // By default host is empty and port is 0, so nothing is sent until both are set, as
    // nothingSentWithoutDestination shows; ranges start at 65535 with no clamp or freeze.
    QCOMPARE(knobs, QStringList({ "host=", "port=0[0..65535/1]", "cameraID=0[0..255/1]",
                                  "zoomRange=65535[64..65535/100]", "zoomClamp=0[0..1024/1]",
                                  "zoomFreeze=0[0..1024/1]", "focusRange=65535[64..65535/100]",
                                  "focusClamp=0[0..1024/1]", "focusFreeze=0[0..1024/1]",
                                  "onlyValid=false" }));
}

void tst_FreeDSenderEngine::workedMessage()
{
    build();
    FreeD::PortBlock ports(1);
    QVERIFY(ports.isBound());
    aim(ports);
    // With camera 3 and this pose the whole datagram is fixed, and comparing it byte for byte in
    // hex catches any change to the encoding.
    setInt("cameraID", 3);
    Pose pose;
    pose.pan = 10;
    pose.tilt = -5;
    pose.x = 1;
    pose.y = 2;
    pose.z = 1.5;
    send({ pose });
    QCOMPARE(ports.next(0).toHex(' ').toUpper(),
             QByteArray("D1 03 FB 00 00 FD 80 00 00 00 00 00 FA 00 01 F4 00 01 77 00 00 00 00 00 "
                        "00 00 00 00 8D"));
    // One send, one returned cell.
    QTRY_COMPARE(source->returnedCount(), 1);
}

void tst_FreeDSenderEngine::fields_data()
{
    QTest::addColumn<Pose>("pose");
    QTest::addColumn<Fields>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Pose p;
    // -0.001 m at 64000 counts per metre is -64, a negative value in the x field at index 3.
    p.x = -0.001;
    QTest::newRow("x -0.001 m") << p << Fields{ 0, 0, 0, -64, 0, 0, 0, 0 };
    p = Pose();
    p.pan = 90;
    p.viewAxisOffset = 1;
    p.z = 2;
    // One metre along the view (studio -x at pan 90) is taken off the position.
    QTest::newRow("view axis offset at pan 90")
            << p << Fields{ -90 * 32768, 0, 0, 64000, 0, 128000, 0, 0 };
    p = Pose();
    // Pan gives +0.5 counts because it is sent negated, as the pan 90 row shows, and tilt gives
    // -0.5; both round upward, to 1 and 0, the way field() rounds.
    p.pan = -0.5 / 32768;
    p.tilt = -0.5 / 32768;
    QTest::newRow("halves round up") << p << Fields{ 1, 0, 0, 0, 0, 0, 0, 0 };
    p = Pose();
    // These counts lie beyond the signed 32-bit range; the expected fields come from field(), with
    // pan negated and y at 64000 counts per metre.
    p.pan = 123456.789;
    p.y = -40000.5;
    QTest::newRow("beyond 32 bits, low 24 bits kept")
            << p << Fields{ field(-123456.789 * 32768), 0, 0, 0, field(-40000.5 * 64000), 0, 0, 0 };
    p = Pose();
    // Of these inputs only z, 0.25 m or 16000 counts, and focus, capped at 65535, give non-zero
    // fields; a NaN zoom gives 0.
    p.pan = 1e12;
    p.tilt = nan;
    p.roll = -inf;
    p.x = 1e30;
    p.y = -1e300;
    p.z = 0.25;
    p.zoom = nan;
    p.focus = 1e300;
    QTest::newRow("1e12, NaN, infinity, 1e30") << p << Fields{ 0, 0, 0, 0, 0, 16000, 0, 65535 };
}

void tst_FreeDSenderEngine::fields()
{
    QFETCH(Pose, pose);
    QFETCH(Fields, expected);
    build();
    FreeD::PortBlock ports(1);
    QVERIFY(ports.isBound());
    aim(ports);
    send({ pose });
    // Only the first datagram on the socket is read; camera 0 is the cameraID default.
    const FreeD::Message m = FreeD::decode(ports.next(0));
    QVERIFY(m.valid);
    QCOMPARE(m.camera, 0);
    QCOMPARE(fieldsOf(m), expected);
}

void tst_FreeDSenderEngine::portPerRecord_data()
{
    QTest::addColumn<bool>("onlyValid");
    QTest::newRow("every record") << false;
    QTest::newRow("only valid records") << true;
}

void tst_FreeDSenderEngine::portPerRecord()
{
    QFETCH(bool, onlyValid);
    build();
    // Four sockets, one per record of the cell; cameraID 200 must appear in every record's
    // datagram.
    FreeD::PortBlock ports(4);
    QVERIFY(ports.isBound());
    aim(ports);
    setInt("cameraID", 200);
    Flow::runIn(sender, [&] {
        Ptr<BoolKnob>(sender->panel->findKnob("onlyValid"))->requestValue(onlyValid);
    });
    // Record i sits at x = i metres, so its x field, i * 64000, tells which record reached which
    // port.
    std::vector<Pose> poses(4);
    for (int i = 0; i < 4; ++i)
        poses[i].x = i;
    // Record 1 of the first cell is invalid: with onlyValid on it sends nothing, otherwise it goes
    // out like the others.
    poses[1].valid = false;
    send(poses);
    // A second cell, all valid, marked by its y.
    for (Pose &p : poses) {
        p.valid = true;
        p.y = 1;
    }
    send(poses);
    for (int i = 0; i < 4; ++i) {
        const bool skipped = onlyValid && i == 1;
        // Each port gets the first cell's datagram (y field 0), then the second's (y 1 m, 64000);
        // for the skipped record only the second is expected, so ports.next yields it first.
        for (int cell = skipped ? 1 : 0; cell < 2; ++cell) {
            const FreeD::Message m = FreeD::decode(ports.next(i));
            QVERIFY(m.valid);
            QCOMPARE(m.camera, 200);
            QCOMPARE(m.fields[3], i * 64000);
            QCOMPARE(m.fields[4], cell * 64000);
        }
    }
    // Both cells come back whether or not a record was skipped.
    QTRY_COMPARE(source->returnedCount(), 2);
}

void tst_FreeDSenderEngine::zoomMargins()
{
    build();
    FreeD::PortBlock ports(4);
    QVERIFY(ports.isBound());
    aim(ports);
    // A clamp of 100 gives a margin m = 100/65535 at each end. Zoom at or below m sends 0, zoom
    // above 1 - m sends 65535, and 0.5 maps to 32767.5, which rounds up to 32768.
    setInt("zoomClamp", 100);
    std::vector<Pose> poses(4);
    const double zooms[] = { 0.001, 0.999, 0.5, 100.0 / 65535 };
    const int counts[] = { 0, 65535, 32768, 0 };
    for (int i = 0; i < 4; ++i) {
        poses[i].zoom = zooms[i];
        poses[i].focus = zooms[i];
    }
    send(poses);
    for (int i = 0; i < 4; ++i) {
        const FreeD::Message m = FreeD::decode(ports.next(i));
        QCOMPARE(m.fields[6], counts[i]);
        // Focus has no margin: a plain mapping onto 0 to 65535.
        QCOMPARE(m.fields[7], int(std::floor(zooms[i] * 65535 + 0.5)));
    }
}

void tst_FreeDSenderEngine::hysteresisTrailsByTheBand()
{
    // A freeze of 655 counts expressed as a fraction c of full scale; with clamp 0 the count is
    // just the state times 65535, rounded.
    const double freezeNorm = 655.0 / 65535;
    double state = 0;
    QList<int> counts;
    // The state rises to value - c whenever that exceeds it: 0.4 gives 26214 - 655 = 25559, and
    // 0.5 gives 32112.5, rounded to 32113. After that, 0.485 through 0.5 stay within c of the
    // state 0.5 - c and leave it alone.
    for (double zoom : { 0.3, 0.4, 0.45, 0.5, 0.485, 0.499, 0.4901, 0.5 })
        counts << FreeD_SenderEngine::lensEncoderValue(zoom, state, 65535, 65535, 0, freezeNorm);
    QCOMPARE(counts, QList<int>({ 19005, 25559, 28836, 32113, 32113, 32113, 32113, 32113 }));
    // Falling, the state trails from above.
    QCOMPARE(FreeD_SenderEngine::lensEncoderValue(0.2, state, 65535, 65535, 0, freezeNorm),
             int(std::floor((0.2 + freezeNorm) * 65535 + 0.5)));
}

void tst_FreeDSenderEngine::freezeThroughTheKnobs_data()
{
    QTest::addColumn<QString>("axis");
    QTest::addColumn<bool>("clampFirst");
    QTest::newRow("zoom") << "zoom" << false;
    QTest::newRow("focus") << "focus" << false;
    // The freeze then changes no other knob: only its own slot rescales.
    QTest::newRow("zoom, clamp set first") << "zoom" << true;
    QTest::newRow("focus, clamp set first") << "focus" << true;
}

// A freeze of 655 raises the clamp to 655 as well (or finds it there), so
// with c = 655 / 65535 the counts are (state - c) * 65535 / (1 - 2c),
// rounded, with the state trailing the value by c: rising through 0.3, 0.4,
// 0.45, 0.5, held within the band, falling to 0.2 (state 0.2 + c), then to
// the margins.
void tst_FreeDSenderEngine::freezeThroughTheKnobs()
{
    QFETCH(QString, axis);
    QFETCH(bool, clampFirst);
    build(1);
    FreeD::PortBlock ports(1);
    QVERIFY(ports.isBound());
    aim(ports);
    // With clampFirst the clamp already stands at 655, so the freeze finds it there instead of
    // raising it.
    if (clampFirst)
        setInt(qPrintable(axis + "Clamp"), 655);
    setInt(qPrintable(axis + "Freeze"), 655);
    // Read back in the sender's worker to confirm the clamp is 655 on both paths.
    int clamp = 0;
    Flow::runIn(sender,
                [&] { clamp = Ptr<IntKnob>(sender->panel->findKnob(axis + "Clamp"))->value(); });
    QCOMPARE(clamp, 655);
    const double band = 655.0 / 65535;
    // 0.2 + 1.9c lies inside the band above the state 0.2 + c, so it holds 13374, which is 0.2 *
    // 65535 / (1 - 2c) rounded. 0.0 drives the state to c and sends 0; 1.0 drives it to 1 - c and
    // sends 65535.
    const double values[]
            = { 0.3, 0.4, 0.45, 0.5, 0.485, 0.499, 0.4901, 0.5, 0.2, 0.2 + band, 0.2 + 1.9 * band,
                0.0, 1.0 };
    const QVector<int> expected{ 18725, 25412, 28756, 32099, 32099, 32099, 32099,
                                 32099, 13374, 13374, 13374, 0,     65535 };
    QVector<int> counts, otherCounts;
    const bool zoom = axis == "zoom";
    for (double value : values) {
        Pose pose;
        (zoom ? pose.zoom : pose.focus) = value;
        send({ pose });
        const FreeD::Message m = FreeD::decode(ports.next(0));
        counts << m.fields[zoom ? 6 : 7];
        otherCounts << m.fields[zoom ? 7 : 6];
    }
    QCOMPARE(counts, expected);
    QCOMPARE(otherCounts, QVector<int>(expected.size(), 0)); // the other axis at 0, no freeze
}

void tst_FreeDSenderEngine::eachCameraHasItsOwnLensState()
{
    build();
    FreeD::PortBlock ports(2);
    QVERIFY(ports.isBound());
    aim(ports);
    setInt("zoomFreeze", 655);
    // Two cameras whose zooms lie within one band of each other: a state
    // shared by both would move between them.
    std::vector<Pose> poses(2);
    poses[0].zoom = 0.5;
    poses[1].zoom = 0.505;
    QVector<int> counts[2];
    // Three identical cells: each record's count must stay at what its first cell gave.
    for (int cell = 0; cell < 3; ++cell) {
        send(poses);
        for (int i = 0; i < 2; ++i)
            counts[i] << FreeD::decode(ports.next(i)).fields[6];
    }
    QCOMPARE(counts[0], QVector<int>(3, counts[0].first()));
    QCOMPARE(counts[1], QVector<int>(3, counts[1].first()));
    // The two counts also stay apart, so neither camera was pulled to the other's state.
    QVERIFY(counts[1].first() > counts[0].first());
}

void tst_FreeDSenderEngine::lensKnobRules_data()
{
    QTest::addColumn<QString>("axis");
    QTest::addColumn<QVector<int>>("before"); // range, clamp, freeze
    QTest::addColumn<QString>("knob");
    QTest::addColumn<int>("value");
    QTest::addColumn<QVector<int>>("after");
    // Each rule is checked for zoom and for focus; all values are in counts.
    for (const QString axis : { "zoom", "focus" }) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(axis), name) << axis;
        };
        // In these rows the range stays at least 64 times the clamp. Range 6400 allows a clamp of
        // 100, so 300 and 200 come down to 100, while 60 and 50 fit and stay.
        row("range 6400 lowers clamp and freeze") << QVector<int>{ 65535, 300, 200 } << "Range"
                                                  << 6400 << QVector<int>{ 6400, 100, 100 };
        row("range 6400 keeps small margins")
                << QVector<int>{ 65535, 60, 50 } << "Range" << 6400 << QVector<int>{ 6400, 60, 50 };
        // The rule sets the range to 1024 * 64 = 65536, above the 65535 maximum that the knobs
        // test lists.
        row("clamp 1024 raises range past its maximum")
                << QVector<int>{ 65535, 0, 0 } << "Clamp" << 1024 << QVector<int>{ 65536, 1024, 0 };
        // Freeze stays at or below clamp: lowering the clamp to 100 pulls the freeze down with it,
        // and a freeze of 50 lifts a zero clamp to 50.
        row("clamp lowers freeze") << QVector<int>{ 65535, 300, 300 } << "Clamp" << 100
                                   << QVector<int>{ 65535, 100, 100 };
        row("freeze raises clamp")
                << QVector<int>{ 65535, 0, 0 } << "Freeze" << 50 << QVector<int>{ 65535, 50, 50 };
        // Freeze 200 lifts the clamp to 200, and that clamp lifts the range to 200 * 64 = 12800.
        row("freeze raises clamp and range") << QVector<int>{ 6400, 100, 0 } << "Freeze" << 200
                                             << QVector<int>{ 12800, 200, 200 };
    }
}

void tst_FreeDSenderEngine::lensKnobRules()
{
    QFETCH(QString, axis);
    QFETCH(QVector<int>, before);
    QFETCH(QString, knob);
    QFETCH(int, value);
    QFETCH(QVector<int>, after);
    build();
    const QStringList names{ axis + "Range", axis + "Clamp", axis + "Freeze" };
    QVector<int> now;
    Flow::runIn(sender, [&] {
        const auto knobAt
                = [&](const QString &name) { return Ptr<IntKnob>(sender->panel->findKnob(name)); };
        // Set in an order the rules leave alone.
        knobAt(names[0])->setValue(before[0]);
        knobAt(names[1])->setValue(before[1]);
        knobAt(names[2])->setValue(before[2]);
        // Only the change under test goes through requestValue; the starting values above use
        // setValue.
        knobAt(axis + knob)->requestValue(value);
        // Read back in range, clamp, freeze order, matching `after`.
        for (const QString &name : names)
            now << knobAt(name)->value();
    });
    QCOMPARE(now, after);
}

void tst_FreeDSenderEngine::nothingSentWithoutDestination()
{
    build();
    FreeD::PortBlock ports(1);
    QVERIFY(ports.isBound());
    // x = 1 m gives 64000, while the later marked pose has x = 2 m (128000), so the x field tells
    // which datagram arrived.
    Pose quiet;
    quiet.x = 1;
    // Neither host nor port, then a port but no host, then a refused host.
    send({ quiet });
    setInt("port", ports.base());
    send({ quiet });
    // A host name, a leading-zero address, an address with a port and a malformed IPv6 address are
    // each refused: the knob reads empty afterwards, and the cell still returns with nothing sent.
    for (const char *refused : { "localhost", "0127.0.0.1", "127.0.0.1:80", "::g" }) {
        setHost(refused);
        QCOMPARE(hostValue(), QString());
        send({ quiet });
    }
    // Six cells so far: two before any host was set, and four with refused hosts.
    QTRY_COMPARE(source->returnedCount(), 6);
    setHost("127.0.0.1");
    QCOMPARE(hostValue(), QString("127.0.0.1"));
    Pose marked;
    marked.x = 2;
    send({ marked });
    // The first datagram to arrive is the marked one.
    QCOMPARE(FreeD::decode(ports.next(0)).fields[3], 128000);
    // Port 0 again stops sending.
    setInt("port", 0);
    // Sent while the port is 0; the next read still finds the marked pose first, so this datagram
    // never arrived.
    send({ quiet });
    setInt("port", ports.base());
    send({ marked });
    QCOMPARE(FreeD::decode(ports.next(0)).fields[3], 128000);
    // Nine cells came back in all.
    QTRY_COMPARE(source->returnedCount(), 9);
}

void tst_FreeDSenderEngine::ipv6Loopback()
{
    // Binds on ::1 before building; where the machine has no IPv6 loopback, the test is skipped
    // rather than failed.
    FreeD::PortBlock ports(1, QHostAddress::LocalHostIPv6);
    if (!ports.isBound())
        QSKIP("no IPv6 loopback here");
    build();
    aim(ports, QStringLiteral("::1"));
    Pose pose;
    pose.z = -1;
    send({ pose });
    // z = -1 m gives -64000 in the z field, index 5.
    QCOMPARE(FreeD::decode(ports.next(0)).fields[5], -64000);
}

QTEST_MAIN(tst_FreeDSenderEngine)
#include "tst_freedsenderengine.moc"
