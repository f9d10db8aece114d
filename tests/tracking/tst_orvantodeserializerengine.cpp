// The receiving chain on a real socket: UDP receiver -> MsgPack deserializer
// -> object-tracking reader -> a record sink, all on a factory thread, fed by
// an independent MessagePack peer.
#include "Cell.h"
#include "FlowFixture.h"
#include "FreeDDecoder.h"
#include "FreeD_SenderEngine.h"
#include "JointSelectorEngine.h"
#include "Knob.h"
#include "LoopbackPort.h"
#include "MsgPackDeserializerEngine.h"
#include "OrvantoDeserializerEngine.h"
#include "Panel.h"
#include "RecordBuilders.h"
#include "RecordFixture.h"
#include "TrackingPeer.h"
#include "UDP_ReceiverEngine.h"

#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtTest>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace Media;

namespace {

// Every refusal line starts with this prefix, and the expected refusal texts in the data rows are
// built from it.
const char *const invalid = "-> Invalid Orvanto protocol:";

// Builds a version 1.0 tracking message; rest is pasted raw after the version, so it must be
// comma-separated keys with no outer braces.
QString tracking(const QString &rest)
{
    return QStringLiteral(R"({"protocol":"Veldmark/Objects/Tracking","version":[1,0],%1})")
            .arg(rest);
}

// objects is pasted inside the list, so an empty string gives a definition with no objects.
QString definition(const QString &objects)
{
    return QStringLiteral(
                   R"({"protocol":"Veldmark/Objects/Definition","version":[1,0],"objects":[%1]})")
            .arg(objects);
}

// Ends every batch: once it is out, everything sent before it was read.
const QString sentinel = definition(R"({"id":63,"name":"sentinel","parent":-1})");

// Order matters: pose i is compared with expected pose i, flag included.
void comparePoses(const QVector<JointPose> &actual, const QVector<JointPose> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        const JointPose &a = actual[i];
        const JointPose &e = expected[i];
        QCOMPARE(a.cluster, e.cluster);
        QCOMPARE(a.id, e.id);
        QCOMPARE(a.flag, e.flag);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(a.pos[k], e.pos[k]);
            QCOMPARE(a.rot[k], e.rot[k]);
        }
        QCOMPARE(a.length, e.length);
    }
}

// Only id, name and parent come from a message, so every model read must have flag 0 and no
// values, whatever the expectation holds.
void compareModels(const QVector<JointModel> &actual, const QVector<JointModel> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i].id, expected[i].id);
        QCOMPARE(actual[i].name, expected[i].name);
        QCOMPARE(actual[i].parent, expected[i].parent);
        QCOMPARE(actual[i].flag, std::uint8_t(0));
        QVERIFY(actual[i].values.isEmpty());
    }
}

// The sentinel is recognised by its valve and its first joint's name, so a definition whose first
// joint is named "sentinel" would also end a batch.
bool isSentinel(const ReceivedCell &cell)
{
    return cell.valve == "model" && !cell.models.isEmpty() && cell.models[0].name == "sentinel";
}

// The valve's free cells are counted inside the engine through Flow::runIn rather than from the
// test thread.
int freeCells(const Ptr<Engine> &engine, const char *valve)
{
    int n = 0;
    Flow::runIn(engine.data(),
                [&] { n = engine->findValve(valve, true, true, false)->cells.count(); });
    return n;
}

} // namespace

// Lets the QVector columns be used as test data.
Q_DECLARE_METATYPE(QVector<JointPose>)
Q_DECLARE_METATYPE(QVector<JointModel>)

// The chain under test, made in one factory thread; a test function keeps
// it as a local so that its handles go before the graph is torn down.
struct InputChain
{
    // Cells on the link from the receiver to the deserializer; soak expects all of them to be free
    // again after each fill.
    static constexpr int datagramCells = 8;
    // Cells on the link from the deserializer to the reader, each holding one decoded tree.
    static constexpr int treeCells = 4;

    // False when a part could not be made or the receiver did not bind.
    bool build(Flow::GraphFixture *graph, int poseCells = 4);
    // The receiver, the MsgPack deserializer and the reader, linked and
    // listening, with the reader's outlets left to the caller.
    bool buildReader(Flow::GraphFixture *graph);
    // Sends the messages and the sentinel; the cells that came out before it.
    QList<ReceivedCell> exchange(const QStringList &messages);
    // The same for datagrams of MessagePack bytes, sent from the test.
    QList<ReceivedCell> exchangeDatagrams(const QList<QByteArray> &datagrams);
    // Sends the sentinel again until it is out; the cells after the first
    // `before` that came out before it.
    QList<ReceivedCell> cellsBeforeSentinel(int before);

    Ptr<Factory> worker;
    Ptr<UDP_ReceiverEngine> receiver;
    Ptr<MsgPackDeserializerEngine> deserializer;
    Ptr<OrvantoDeserializerEngine> reader;
    Ptr<RecordEngine> sink;
    // The receiver's port; it stays 0 until buildReader finds one.
    quint16 port = 0;
    // The sentinel is packed once, for datagrams sent from the test's own socket.
    QByteArray sentinelBytes;
};

// poseCells is the number of cells on the reader's pose link: with 1, each pose message reuses the
// same cell.
bool InputChain::build(Flow::GraphFixture *graph, int poseCells)
{
    if (!buildReader(graph))
        return false;
    sink = graph->make<RecordEngine>(worker, [&] {
        return new RecordEngine(QStringLiteral("sink"), worker,
                                { { "model", false, RecordKind::Model, 64, "JointModel" },
                                  { "pose", false, RecordKind::Pose, 64, "JointPose" } });
    });
    // The model link always gets 4 cells; only the pose link's count varies.
    Valve::link(reader->outlet("model"), 4, sink->inlet("model"), 0);
    Valve::link(reader->outlet("pose"), poseCells, sink->inlet("pose"), 0);
    // value(0) of an empty list is an empty array, so a failed pack makes build fail.
    sentinelBytes = TrackingPeer::pack({ sentinel }).value(0);
    return !sentinelBytes.isEmpty();
}

bool InputChain::buildReader(Flow::GraphFixture *graph)
{
    // All the engines share this one worker thread.
    worker = graph->startWorker(QStringLiteral("engines"));
    receiver = graph->make<UDP_ReceiverEngine>(worker, [&] {
        return new UDP_ReceiverEngine(QStringLiteral("OrvantoReceiver"), worker);
    });
    deserializer = graph->make<MsgPackDeserializerEngine>(worker, [&] {
        return new MsgPackDeserializerEngine(QStringLiteral("MsgPackDeserializer"), worker);
    });
    reader = graph->make<OrvantoDeserializerEngine>(worker, [&] {
        return new OrvantoDeserializerEngine(QStringLiteral("OrvantoDeserializer"), worker);
    });
    Valve::link(receiver->outlet("out"), datagramCells, deserializer->inlet("int"), 0);
    Valve::link(deserializer->outlet("out"), treeCells, reader->inlet("in"), 0);
    // The port is picked after linking and before the receiver is switched on; 0 means no port was
    // free.
    port = freeLoopbackPort();
    if (port == 0)
        return false;
    int status = -1;
    // The knob, the switch and the status are all handled in the receiver's own thread; a status
    // other than EngineOn means the receiver did not bind.
    Flow::runIn(receiver.data(), [&] {
        receiver->panel->findKnob("port")->requestVariant(int(port));
        receiver->switchEngineOn();
        status = receiver->status;
    });
    return status == EngineOn;
}

QList<ReceivedCell> InputChain::exchange(const QStringList &messages)
{
    // Cells already at the sink are skipped, so each call sees only what this batch produced.
    const int before = sink->receivedCount();
    // The sentinel goes last in the same send. A failed send returns an empty list, which the
    // callers' size checks then reject.
    if (!TrackingPeer::send(port, messages + QStringList{ sentinel }))
        return {};
    return cellsBeforeSentinel(before);
}

QList<ReceivedCell> InputChain::exchangeDatagrams(const QList<QByteArray> &datagrams)
{
    const int before = sink->receivedCount();
    QUdpSocket socket;
    // Write results are not checked; only the sentinel is repeated, by cellsBeforeSentinel.
    for (const QByteArray &bytes : datagrams + QList<QByteArray>{ sentinelBytes })
        socket.writeDatagram(bytes, QHostAddress::LocalHost, port);
    return cellsBeforeSentinel(before);
}

QList<ReceivedCell> InputChain::cellsBeforeSentinel(int before)
{
    QList<ReceivedCell> cells;
    // Scans the cells after before up to the first sentinel and keeps those before it, leaving the
    // sentinel itself out.
    const auto seen = [&] {
        const QList<ReceivedCell> all = sink->received().mid(before);
        for (int i = 0; i < all.size(); ++i) {
            if (isSentinel(all[i])) {
                cells = all.mid(0, i);
                return true;
            }
        }
        return false;
    };
    // A receiver out of free cells drops the sentinel too: repeat it.
    QUdpSocket socket;
    // Waits up to 100 times for 100 ms, about ten seconds in all, and each failed wait sends the
    // sentinel once more; qWaitFor keeps processing events meanwhile.
    for (int i = 0; i < 100 && !QTest::qWaitFor(seen, 100); ++i)
        socket.writeDatagram(sentinelBytes, QHostAddress::LocalHost, port);
    // If the sentinel never came, cells is still empty and only a warning is printed; the callers'
    // size checks then fail.
    if (!seen())
        qWarning() << "the sentinel did not come through";
    return cells;
}

class tst_OrvantoDeserializerEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void messages_data();
    void messages();
    void absentRotationAndLengthInAReusedCell();
    void firstOfAKeyTwiceWins_data();
    void firstOfAKeyTwiceWins();
    void optionsLastUntilChanged();
    void refusedOptionsDoNotReachFreeD();
    void repeatedFaultsAreRateLimited();
    void soak();
};

void tst_OrvantoDeserializerEngine::messages_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QVector<JointModel>>("models"); // of the last model cell out
    QTest::addColumn<QVector<JointPose>>("poses"); // of the last pose cell out
    QTest::addColumn<int>("sequence"); // of the last cell out
    QTest::addColumn<QString>("log"); // a debug line expected, or empty for none

    const QVector<JointModel> noModels;
    const QVector<JointPose> noPoses;
    // Pan z with tilt x is the default mapping, so rows using this template keep each position on
    // its own axis and differ only in unit.
    const QString options = R"("options":{"pan_axis":"z","tilt_axis":"x","length_exp":%1})";

    // The models must come out in the order and with the parents given in the message.
    QTest::newRow("definition") << QStringList{ definition(
            R"({"id":0,"name":"hips","parent":-1},)"
            R"({"id":1,"name":"spine","parent":0})") }
                                << QVector<JointModel>{ modelJoint(0, -1, "hips"),
                                                        modelJoint(1, 0, "spine") }
                                << noPoses << 0 << QString();
    // The counter 7 becomes the cell's sequence.
    QTest::newRow("tracking with rot and length")
            << QStringList{ tracking(R"("counter":7,)" + options.arg(0)
                                     + R"(,"cluster":5,"objects":[{"id":0,"pos":[1.0,2.0,3.0],)"
                                       R"("rot":[0.5,0.25,-1.0],"length":0.75}])") }
            << noModels << QVector<JointPose>{ poseJoint(5, 0, 1, 2, 3, 0.5, 0.25, -1, 0.75) } << 7
            << QString();
    // Without rot and length, the poses must hold poseJoint's own defaults for them, one record
    // per object, in order.
    QTest::newRow("tracking without rot and length")
            << QStringList{ tracking(R"("counter":8,)" + options.arg(0)
                                     + R"(,"cluster":2,"objects":[{"id":3,"pos":[-1.5,0.0,4.0]},)"
                                       R"({"id":4,"pos":[0.0,1.0,0.0]}])") }
            << noModels
            << QVector<JointPose>{ poseJoint(2, 3, -1.5, 0, 4), poseJoint(2, 4, 0, 1, 0) } << 8
            << QString();
    // Every unit of the protocol, and one either side of it.
    const struct
    {
        // The length exponent: positions are in units of 10^exp metres.
        int exp;
        // The raw position in that unit; in every row it stands for 5 m, 2.5 m and 0 m.
        const char *pos;
    } units[] = { { 1, "[0.5,0.25,0.0]" },       { 0, "[5.0,2.5,0.0]" },
                  { -1, "[50.0,25.0,0.0]" },     { -2, "[500.0,250.0,0.0]" },
                  { -3, "[5000.0,2500.0,0.0]" }, { -4, "[50000.0,25000.0,0.0]" } };
    // Each row must give the pose (5, 2.5, 0); for exp -2, 500 × 10^-2 = 5 and 250 × 10^-2 = 2.5.
    // Exponents 1 and -4 lie outside the protocol's named units, yet they are still read.
    for (const auto &unit : units) {
        QTest::addRow("length_exp %d", unit.exp)
                << QStringList{ tracking(R"("counter":1,)" + options.arg(unit.exp)
                                         + R"(,"cluster":0,"objects":[{"id":0,"pos":)" + unit.pos
                                         + "}]") }
                << noModels << QVector<JointPose>{ poseJoint(0, 0, 5, 2.5, 0) } << 1 << QString();
    }
    // Output is the (tilt, third, pan) components. Here 1000, 3000 and -2000 mm are 1, 3 and -2 m;
    // tilt x gives 1, third -z gives 2 and pan y gives 3.
    QTest::newRow("pan y tilt x in millimetres")
            << QStringList{ tracking(
                       R"("counter":1,"options":{"pan_axis":"y","tilt_axis":"x","length_exp":-3},)"
                       R"("cluster":1,"objects":[{"id":0,"pos":[1000.0,3000.0,-2000.0]}])") }
            << noModels << QVector<JointPose>{ poseJoint(1, 0, 1, 2, 3) } << 1 << QString();
    // In metres: tilt x gives 1, third -z gives -3 and pan y gives 2.
    QTest::newRow("pan y tilt x: third axis -z")
            << QStringList{ tracking(R"("counter":1,"options":{"pan_axis":"y","tilt_axis":"x"},)"
                                     R"("cluster":1,"objects":[{"id":0,"pos":[1.0,2.0,3.0]}])") }
            << noModels << QVector<JointPose>{ poseJoint(1, 0, 1, -3, 2) } << 1 << QString();
    // The third axis is -x: tilt y gives 1, -x gives 2 and pan z gives 3.
    QTest::newRow("pan z tilt y") << QStringList{ tracking(
            R"("counter":1,"options":{"pan_axis":"z","tilt_axis":"y"},)"
            R"("cluster":1,"objects":[{"id":0,"pos":[-2.0,1.0,3.0]}])") }
                                  << noModels << QVector<JointPose>{ poseJoint(1, 0, 1, 2, 3) } << 1
                                  << QString();
    // An empty options map is valid and logs nothing about options; only the missing counter is
    // logged.
    QTest::newRow("no counter: the datagram's sequence")
            << QStringList{ tracking(
                       R"("options":{},"cluster":1,"objects":[{"id":0,"pos":[1,2,3]}])") }
            << noModels << QVector<JointPose>{ poseJoint(1, 0, 1, 2, 3) } << 0 << "NO COUNTER";
    // Without options, the default mapping and metres apply, and the absence is logged once.
    QTest::newRow("no options") << QStringList{ tracking(
            R"("counter":3,"cluster":1,"objects":[{"id":0,"pos":[1,2,3]}])") }
                                << noModels << QVector<JointPose>{ poseJoint(1, 0, 1, 2, 3) } << 3
                                << "NO OPTIONS";
    // 2^32 + 5 = 4294967301; the counter keeps its low 32 bits, 5, instead of being refused.
    QTest::newRow("counter 2^32+5: its low bits")
            << QStringList{ tracking(
                       R"("counter":4294967301,"cluster":1,"objects":[{"id":0,"pos":[1,2,3]}])") }
            << noModels << QVector<JointPose>{ poseJoint(1, 0, 1, 2, 3) } << 5 << QString();
    // 2^64 − 1, read as a 64-bit two's complement value, is -1, which fits in 32 bits.
    QTest::newRow("cluster 2^64-1 is -1") << QStringList{ tracking(
            R"("counter":1,"cluster":18446744073709551615,"objects":[{"id":0,"pos":[1,2,3]}])") }
                                          << noModels
                                          << QVector<JointPose>{ poseJoint(-1, 0, 1, 2, 3) } << 1
                                          << QString();
    // Ids at the ends of their 32 bits.
    const QString withId = R"("counter":1,"cluster":1,"objects":[{"id":%1,"pos":[1,2,3]}])";
    // Both ends of the 32-bit range must pass unchanged.
    for (const std::int32_t id :
         { std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min() }) {
        QTest::addRow("id %d", id)
                << QStringList{ tracking(withId.arg(id)) } << noModels
                << QVector<JointPose>{ poseJoint(1, id, 1, 2, 3) } << 1 << QString();
    }
    QString seventy;
    QVector<JointPose> sixtyFour;
    // Ids and x positions run from 0 to 69; only 0 to 63 are expected, with no refusal logged.
    for (int i = 0; i < 70; ++i) {
        seventy += QStringLiteral(R"(%1{"id":%2,"pos":[%2.0,0.0,1.0]})").arg(i ? "," : "").arg(i);
        if (i < 64)
            sixtyFour.append(poseJoint(9, i, i, 0, 1));
    }
    QTest::newRow("70 objects fill 64 records")
            << QStringList{ tracking(R"("counter":1,"cluster":9,"objects":[)" + seventy + "]") }
            << noModels << sixtyFour << 1 << QString();

    // Malformed: nothing comes out, one line says why.
    const auto refused = [&](const char *name, const QString &message, const QString &why) {
        QTest::newRow(name) << QStringList{ message } << noModels << noPoses << 0
                            << QString(invalid) + " " + why;
    };
    // One object with id 0; %1 takes the pos, rot and length keys under test.
    const QString one = R"("counter":1,"cluster":1,"objects":[{"id":0,%1}])";
    refused("pos with two numbers", tracking(one.arg(R"("pos":[1.0,2.0])")), "List too short.");
    refused("rot with two numbers", tracking(one.arg(R"("pos":[1,2,3],"rot":[1.0,2.0])")),
            "List too short.");
    // A version list of one number is refused with the same reason as a short position.
    refused("version with one number",
            R"({"protocol":"Veldmark/Objects/Tracking","version":[1],"cluster":1,"objects":[]})",
            "List too short.");
    refused("NaN position", tracking(one.arg(R"("pos":[NaN,0.0,0.0])")), "Position is not finite.");
    refused("infinite position", tracking(one.arg(R"("pos":[0.0,Infinity,0.0])")),
            "Position is not finite.");
    refused("NaN rot", tracking(one.arg(R"("pos":[1,2,3],"rot":[NaN,0.0,0.0])")),
            "Rotation is not finite.");
    refused("infinite rot", tracking(one.arg(R"("pos":[1,2,3],"rot":[0.0,0.0,-Infinity])")),
            "Rotation is not finite.");
    refused("NaN length", tracking(one.arg(R"("pos":[1,2,3],"length":NaN)")),
            "Length is not finite.");
    refused("infinite length", tracking(one.arg(R"("pos":[1,2,3],"length":Infinity)")),
            "Length is not finite.");
    // In units of 10 m, 3e38 is 3e39 m, which is past the largest 32-bit float of about 3.4e38,
    // and it is refused as not finite.
    refused("position overflowing its unit",
            tracking(R"("options":{"length_exp":1},)" + one.arg(R"("pos":[3e38,0.0,0.0])")),
            "Position is not finite.");
    // 2^31 does not fit in 32 bits, yet it gets the exponent's range reason, like 39, rather than
    // the integer one.
    refused("huge length_exp",
            tracking(R"("options":{"length_exp":2147483648},)" + one.arg(R"("pos":[1,2,3])")),
            "Length exponent out of range.");
    refused("length_exp 39",
            tracking(R"("options":{"length_exp":39},)" + one.arg(R"("pos":[1,2,3])")),
            "Length exponent out of range.");
    refused("length_exp -39",
            tracking(R"("options":{"length_exp":-39},)" + one.arg(R"("pos":[1,2,3])")),
            "Length exponent out of range.");
    // x and -x are one axis.
    refused("pan and tilt on one axis",
            tracking(R"("options":{"pan_axis":"x","tilt_axis":"-x"},)"
                     + one.arg(R"("pos":[1,2,3])")),
            "Pan and tilt share an axis.");
    // Only pan is given, and the stored tilt is the default x, so pan x shares it.
    refused("pan on the stored tilt axis",
            tracking(R"("options":{"pan_axis":"x"},)" + one.arg(R"("pos":[1,2,3])")),
            "Pan and tilt share an axis.");
    refused("unknown axis",
            tracking(R"("options":{"pan_axis":"w"},)" + one.arg(R"("pos":[1,2,3])")),
            "String does not match any expected value.");
    // Unlike the counter, an id past 32 bits is refused rather than cut to its low bits.
    refused("id 2^32+3",
            tracking(R"("counter":1,"cluster":1,"objects":[{"id":4294967299,"pos":[1,2,3]}])"),
            "Integer out of range.");
    refused("id 2^31", tracking(withId.arg("2147483648")), "Integer out of range.");
    refused("id -2^31-1", tracking(withId.arg("-2147483649")), "Integer out of range.");
    // Together with the 2^64 − 1 row, a cluster is taken as a 64-bit two's complement value that
    // must fit in 32 bits: 2^63 and 2^32 do not, while 2^64 − 1 is -1 and does.
    refused("cluster 2^63",
            tracking(R"("cluster":9223372036854775808,"objects":[{"id":0,"pos":[1,2,3]}])"),
            "Integer out of range.");
    refused("cluster 2^32", tracking(R"("cluster":4294967296,"objects":[{"id":0,"pos":[1,2,3]}])"),
            "Integer out of range.");
    refused("no cluster", tracking(R"("counter":1,"objects":[])"), "Expected key not found.");
    // A missing key is refused at any depth; here it is inside an object.
    refused("object without id",
            tracking(R"("counter":1,"cluster":1,"objects":[{"pos":[1,2,3],"rot":[0,0,0]}])"),
            "Expected key not found.");
    refused("object without pos", tracking(one.arg(R"("rot":[1,2,3],"length":1)")),
            "Expected key not found.");
    refused("definition without parent", definition(R"({"id":0,"name":"hips"})"),
            "Expected key not found.");
    refused("name not a string", definition(R"({"id":0,"name":5,"parent":-1})"),
            "String expected.");
    // An unknown protocol string is refused, unlike an unknown version.
    refused("unknown protocol", R"({"protocol":"Veldmark/Objects/Other","version":[1,0]})",
            "String does not match any expected value.");
    refused("objects not a list", tracking(R"("cluster":1,"objects":{})"), "List expected.");
    refused("object not a map", tracking(R"("cluster":1,"objects":[5])"), "Map expected.");
    refused("root not a map", "[1,2,3]", "Map expected.");
    refused("position not numbers", tracking(one.arg(R"("pos":["a","b","c"])")),
            "Floating-point value expected.");

    // Refused after its options were read: the next message without options
    // is read as if the refused one had not come.
    const QString plain = tracking(R"("counter":2,"cluster":1,"objects":[{"id":0,"pos":[1,2,3]}])");
    // Each row sends a refused message with options, then plain with counter 2. The expected pose
    // (1, 2, 3) and sequence 2 show that plain was read with the default mapping and metres.
    const auto refusedFirst
            = [&](const char *name, const QString &options, const QString &object,
                  const QString &why) {
                  QTest::newRow(name)
                          << QStringList{ tracking(R"("counter":1,"options":)" + options
                                                   + R"(,"cluster":1,"objects":[)" + object + "]"),
                                          plain }
                          << noModels << QVector<JointPose>{ poseJoint(1, 0, 1, 2, 3) } << 2
                          << QString(invalid) + " " + why;
              };
    // Had it been kept, length_exp 3 would have turned 1, 2, 3 into 1000, 2000, 3000.
    refusedFirst("refused: its length_exp is not kept", R"({"length_exp":3})",
                 R"({"id":0,"pos":[NaN,0.0,0.0]})", "Position is not finite.");
    refusedFirst("refused for its rot: its length_exp is not kept", R"({"length_exp":3})",
                 R"({"id":0,"pos":[1,2,3],"rot":[0.0,NaN,0.0]})", "Rotation is not finite.");
    // Had they been kept, pan y and tilt x would have given 1, -3, 2.
    refusedFirst("refused for its length: its axes are not kept",
                 R"({"pan_axis":"y","tilt_axis":"x"})",
                 R"({"id":0,"pos":[1,2,3],"length":-Infinity})", "Length is not finite.");
    // The first object is good and the second lacks its id: one bad object refuses the whole
    // message.
    refusedFirst("refused: its axes are not kept", R"({"pan_axis":"y","tilt_axis":"x"})",
                 R"({"id":0,"pos":[1,2,3]},{"pos":[1,2,3]})", "Expected key not found.");
    refusedFirst("refused: its unit is not kept",
                 R"({"pan_axis":"y","tilt_axis":"x","length_exp":-3})", R"({"id":0,"pos":[1,2]})",
                 "List too short.");

    // Ignored without a word.
    QTest::newRow("version 2")
            << QStringList{ R"({"protocol":"Veldmark/Objects/Tracking","version":[2,0],"cluster":1,)"
                            R"("objects":[{"id":0,"pos":[1,2,3]}]})" }
            << noModels << noPoses << 0 << QString();
    // Neither an empty tracking list nor an empty definition produces a cell.
    QTest::newRow("empty objects")
            << QStringList{ tracking(R"("counter":1,"cluster":1,"objects":[])"), definition("") }
            << noModels << noPoses << 0 << QString();
}

void tst_OrvantoDeserializerEngine::messages()
{
    QFETCH(QStringList, sent);
    QFETCH(QVector<JointModel>, models);
    QFETCH(QVector<JointPose>, poses);
    QFETCH(int, sequence);
    QFETCH(QString, log);
    InputChain chain;
    QVERIFY(chain.build(graph));
    Flow::MessageLog messages;
    const QList<ReceivedCell> cells = chain.exchange(sent);
    // Every row ends in one cell at most: the refusedFirst rows send two messages, but the first
    // is refused.
    const bool expectOutput = !models.isEmpty() || !poses.isEmpty();
    QCOMPARE(cells.size(), expectOutput ? 1 : 0);
    if (expectOutput) {
        const ReceivedCell &cell = cells.last();
        // Models and poses go out on different valves; a row with models expects the model valve.
        QCOMPARE(cell.valve, QString(models.isEmpty() ? "pose" : "model"));
        compareModels(cell.models, models);
        comparePoses(cell.poses, poses);
        QCOMPARE(cell.sequence, sequence);
        // Each cell gets a timestamp from the chain, and its tag stays 0.
        QVERIFY(cell.timestamp > 0);
        QCOMPARE(cell.tag, 0.0);
    }
    if (log.isEmpty())
        QCOMPARE(messages.count(QtDebugMsg, invalid), 0);
    else
        QCOMPARE(messages.count(QtDebugMsg, log), 1);
    // A refusal line also names the engine in quotes before the prefix.
    if (log.startsWith(invalid))
        QCOMPARE(messages.count(QtDebugMsg, "\"OrvantoDeserializer\" " + log), 1);
}

// A reused pose cell held another skeleton's rotation and length: a message
// without them must not show those.
void tst_OrvantoDeserializerEngine::absentRotationAndLengthInAReusedCell()
{
    InputChain chain;
    // There is one pose cell between the reader and the sink, so the second message must be
    // written into the cell the first one used.
    QVERIFY(chain.build(graph, 1));
    const QString with = tracking(R"("counter":1,"cluster":1,"objects":[{"id":0,"pos":[1,2,3],)"
                                  R"("rot":[0.5,0.5,0.5],"length":2.0}])");
    const QString without
            = tracking(R"("counter":2,"cluster":2,"objects":[{"id":0,"pos":[4,5,6]}])");
    QList<ReceivedCell> cells = chain.exchange({ with });
    QCOMPARE(cells.size(), 1);
    comparePoses(cells[0].poses, { poseJoint(1, 0, 1, 2, 3, 0.5, 0.5, 0.5, 2.0) });
    // Waits until that cell is back in the reader's free list before sending again.
    QTRY_COMPARE(freeCells(chain.reader, "pose"), 1);
    cells = chain.exchange({ without });
    QCOMPARE(cells.size(), 1);
    // The rotation 0.5 and length 2.0 of the first message must not show; poseJoint's defaults
    // must.
    comparePoses(cells[0].poses, { poseJoint(2, 0, 4, 5, 6) });
}

void tst_OrvantoDeserializerEngine::firstOfAKeyTwiceWins_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stand_in"); // as long as the key: replaced by it in the bytes
    QTest::addColumn<QString>("second"); // the key's second value
    QTest::newRow("id") << "id"
                        << "iZ"
                        << "7";
    QTest::newRow("pos") << "pos"
                         << "pZs"
                         << "[4.0,5.0,6.0]";
    QTest::newRow("rot") << "rot"
                         << "rZt"
                         << "[9.0,9.0,9.0]";
    QTest::newRow("length") << "length"
                            << "lZngth"
                            << "2.0";
}

// A map with a key twice cannot be written in JSON: the peer packs a stand-in
// key, which the test then renames in the MessagePack bytes.
void tst_OrvantoDeserializerEngine::firstOfAKeyTwiceWins()
{
    QFETCH(QString, key);
    QFETCH(QString, stand_in);
    QFETCH(QString, second);
    InputChain chain;
    QVERIFY(chain.build(graph));
    // The second value sits under stand_in, after the first values of every key.
    const QString message = tracking(
            QStringLiteral(R"("counter":1,"cluster":1,"objects":[{"id":0,"pos":[1.0,2.0,3.0],)"
                           R"("rot":[0.5,0.25,-1.0],"length":0.75,"%1":%2}])")
                    .arg(stand_in, second));
    QByteArray bytes = TrackingPeer::pack({ message }).value(0);
    // Fixed strings: their length in the first byte.
    const QByteArray header(1, char(0xA0 | key.size()));
    // The packed name must occur exactly once, so that replace renames only that key.
    QCOMPARE(bytes.count(header + stand_in.toLatin1()), 1);
    bytes.replace(header + stand_in.toLatin1(), header + key.toLatin1());
    const QList<ReceivedCell> cells = chain.exchangeDatagrams({ bytes });
    QCOMPARE(cells.size(), 1);
    // The expected pose holds the first values, so the second value of each key is ignored.
    comparePoses(cells[0].poses, { poseJoint(1, 0, 1, 2, 3, 0.5, 0.25, -1, 0.75) });
}

// A message without "options" is read with the mapping of the last one that
// had valid ones; refused options change nothing.
void tst_OrvantoDeserializerEngine::optionsLastUntilChanged()
{
    InputChain chain;
    QVERIFY(chain.build(graph));
    const QString millimetres
            = tracking(R"("counter":1,"options":{"pan_axis":"y","tilt_axis":"x","length_exp":-3},)"
                       R"("cluster":1,"objects":[{"id":0,"pos":[1000.0,3000.0,-2000.0]}])");
    // Pan and tilt both on z is refused: no cell comes out, and the stored y/x mapping in
    // millimetres stays.
    const QString shared = tracking(R"("counter":2,"options":{"pan_axis":"z","tilt_axis":"z"},)"
                                    R"("cluster":1,"objects":[{"id":0,"pos":[1.0,1.0,1.0]}])");
    // Read with y/x in millimetres, 2000, 6000 and -4000 mm are 2, 6 and -4 m, and they come out
    // as 2, 4, 6.
    const QString plain = tracking(
            R"("counter":3,"cluster":1,"objects":[{"id":0,"pos":[2000.0,6000.0,-4000.0]}])");
    const QList<ReceivedCell> cells = chain.exchange({ millimetres, shared, plain });
    // Two cells, not three: the shared-axis message is refused.
    QCOMPARE(cells.size(), 2);
    comparePoses(cells[0].poses, { poseJoint(1, 0, 1, 2, 3) });
    comparePoses(cells[1].poses, { poseJoint(1, 0, 2, 4, 6) });
    QCOMPARE(cells[1].sequence, 3);
}

// A message refused for its position after options in metres * 1000: the
// next one, without options, still goes out in metres. Read with the refused
// unit, 1 m would be 1000 m, which a FreeD field wraps to -48.576 m.
void tst_OrvantoDeserializerEngine::refusedOptionsDoNotReachFreeD()
{
    InputChain chain;
    // Only the reader chain is built; its outlets go to the joint selector instead of to a sink.
    QVERIFY(chain.buildReader(graph));
    const auto selector = graph->make<JointSelectorEngine>(chain.worker, [&] {
        return new JointSelectorEngine(QStringLiteral("jointSelectorFreeD"), chain.worker);
    });
    const auto sender = graph->make<FreeD_SenderEngine>(chain.worker, [&] {
        return new FreeD_SenderEngine(QStringLiteral("FreeD_Sender"), chain.worker);
    });
    Valve::link(chain.reader->outlet("model"), 4, selector->inlet("model"), 0);
    Valve::link(chain.reader->outlet("pose"), 4, selector->inlet("pose"), 0);
    Valve::link(selector->outlet("param"), 4, sender->inlet("in"), 0);
    FreeD::PortBlock ports(1);
    QVERIFY(ports.isBound());
    Flow::runIn(selector.data(), [&] {
        selector->loadConfig(QVariantMap{ { "skel1", "2 green" }, { "joint1", "Head" } });
    });
    Flow::runIn(sender.data(), [&] {
        sender->loadConfig(QVariantMap{
                { "host", "127.0.0.1" }, { "port", int(ports.base()) }, { "onlyValid", true } });
    });
    const QString object = R"("cluster":2,"objects":[{"id":0,"pos":[%1,0.0,0.0]}])";
    // The definition names joint 0 "Head". The first tracking message sets length_exp 3 but is
    // refused for its NaN, and the second, without options, sends 1.0.
    QVERIFY(TrackingPeer::send(chain.port, { definition(R"({"id":0,"name":"Head","parent":-1})"),
                                             tracking(R"("counter":1,"options":{"length_exp":3},)"
                                                      + object.arg("NaN")),
                                             tracking(R"("counter":2,)" + object.arg("1.0")) }));
    const FreeD::Message m = FreeD::decode(ports.next(0));
    QVERIFY(m.valid);
    // Field 3 divided by 64000 must be 1.0, the metre of the second message, rather than 1000 m.
    QCOMPARE(m.fields[3] / 64000.0, 1.0);
}

// A peer repeating a fault in every datagram gets a few lines, not one each.
void tst_OrvantoDeserializerEngine::repeatedFaultsAreRateLimited()
{
    InputChain chain;
    QVERIFY(chain.build(graph));
    Flow::MessageLog messages;
    // This message is read, but logged for its missing counter.
    const QString noCounter = tracking(R"("cluster":1,"objects":[{"id":0,"pos":[1,2,3]}])");
    // This message is refused as too short.
    const QString shortPos = tracking(R"("cluster":1,"objects":[{"id":0,"pos":[1,2]}])");
    // 200 of each, 400 datagrams in all.
    const int n = 200;
    QStringList burst;
    for (int i = 0; i < n; ++i)
        burst << shortPos << noCounter;
    QElapsedTimer elapsed;
    elapsed.start();
    chain.exchange(burst);
    // Each kind passes once per second at most, plus its first time.
    const int bound = 2 + int(elapsed.elapsed() / 1000);
    // At least one line of each kind must get through.
    QVERIFY(messages.count(QtDebugMsg, "List too short.") >= 1);
    QVERIFY(messages.count(QtDebugMsg, "List too short.") <= bound);
    QVERIFY(messages.count(QtDebugMsg, "NO COUNTER") >= 1);
    QVERIFY(messages.count(QtDebugMsg, "NO COUNTER") <= bound);
}

namespace {

// Random, cut, mutated and deeply nested datagrams around some valid ones.
QByteArray hostile(QRandomGenerator &random, const QList<QByteArray> &valid)
{
    // The base is one of the valid datagrams, chosen uniformly.
    const QByteArray &base = valid[random.bounded(valid.size())];
    switch (random.bounded(5)) {
    case 0: {
        // 1 to 599 random bytes; the upper limit of bounded is exclusive.
        QByteArray bytes(random.bounded(1, 600), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        return bytes;
    }
    case 1:
        // The cut keeps 0 up to size − 1 bytes, so it is always short and can be empty.
        return base.left(random.bounded(base.size()));
    case 2: {
        QByteArray bytes = base;
        // 1 to 7 random positions are overwritten, possibly the same one twice.
        for (int i = random.bounded(1, 8); i > 0; --i)
            bytes[random.bounded(bytes.size())] = char(random.bounded(256));
        return bytes;
    }
    case 3: // lists in lists, past the decoder's depth limit
        return QByteArray(random.bounded(50, 1000), char(0x91));
    default:
        // Case 4 sends the valid datagram unchanged, about a fifth of the time.
        return base;
    }
}

} // namespace

// Full speed, bounded count: afterwards a valid message still comes through
// and every pool holds what it held before.
void tst_OrvantoDeserializerEngine::soak()
{
    InputChain chain;
    QVERIFY(chain.build(graph));
    // A tracking message with options in millimetres and with rot and length, a definition, and a
    // tracking message without counter or options.
    const QList<QByteArray> valid = TrackingPeer::pack(
            { tracking(R"("counter":1,"options":{"pan_axis":"y","tilt_axis":"x","length_exp":-3},)"
                       R"("cluster":1,"objects":[{"id":0,"pos":[1000.0,3000.0,-2000.0],)"
                       R"("rot":[1,2,3],"length":1.0}])"),
              definition(
                      R"({"id":0,"name":"hips","parent":-1},{"id":1,"name":"spine","parent":0})"),
              tracking(
                      R"("cluster":1,"objects":[{"id":0,"pos":[1,2,3]},{"id":1,"pos":[4,5,6]}])") });
    // pack gives one datagram per message; fewer means one of them did not pack.
    QCOMPARE(valid.size(), 3);
    // The largest tree a cell can hold: a list of 4093 nils in 4096 bytes.
    // Every output cell holds one before and after; with a spare tree's
    // worth of free nodes besides (each node needs an input byte) the pool
    // never grows, so its free count must come back exactly.
    QByteArray largest(4096, char(0xC0));
    // 0xDC is followed by a 16-bit big-endian count in bytes 1 and 2: 3 header bytes plus 4093
    // nils make 4096.
    largest[0] = char(0xDC);
    largest[1] = char(4093 >> 8);
    largest[2] = char(4093 & 0xFF);
    QUdpSocket socket;
    // Waits after each send until every cell is free again, so the next datagram is not dropped
    // for lack of a cell.
    const auto fillTrees = [&] {
        for (int i = 0; i < InputChain::treeCells; ++i) {
            socket.writeDatagram(largest, QHostAddress::LocalHost, chain.port);
            QTRY_COMPARE(freeCells(chain.deserializer, "out"), InputChain::treeCells);
            QTRY_COMPARE(freeCells(chain.receiver, "out"), InputChain::datagramCells);
        }
    };
    fillTrees();
    int nodesBefore = 0;
    Flow::runIn(chain.deserializer.data(), [&] {
        chain.deserializer->reserveNodes(MsgPackDeserializerEngine::cellCapacity + 16);
        nodesBefore = chain.deserializer->freeNodes();
    });
    QVERIFY(nodesBefore >= MsgPackDeserializerEngine::cellCapacity);

    // A fixed seed sends the same traffic on every run.
    QRandomGenerator random(20261215);
    // Sent without waiting: datagrams that find no free cell are dropped, and the test allows
    // this.
    for (int i = 0; i < 100000; ++i)
        socket.writeDatagram(hostile(random, valid), QHostAddress::LocalHost, chain.port);

    // Its options replace whatever mapping the hostile traffic left stored; with pan z and tilt x
    // in metres, pos[2] stays at 3.
    const QList<ReceivedCell> cells = chain.exchange(
            { tracking(R"("counter":77,"options":{"pan_axis":"z","tilt_axis":"x","length_exp":0},)"
                       R"("cluster":4,"objects":[{"id":2,"pos":[1,2,3]}])") });
    QVERIFY(!cells.isEmpty());
    QCOMPARE(cells.last().sequence, 77);
    QCOMPARE(cells.last().poses.size(), 1);
    QCOMPARE(cells.last().poses[0].cluster, 4);
    QCOMPARE(cells.last().poses[0].pos[2], 3.0);
    // Refilled so that the node count is taken in the same state as before the traffic.
    fillTrees();
    int nodesAfter = 0;
    Flow::runIn(chain.deserializer.data(), [&] { nodesAfter = chain.deserializer->freeNodes(); });
    QCOMPARE(nodesAfter, nodesBefore);
    // The links were made with 4 cells each, so all 4 must be back on both reader outlets.
    QTRY_COMPARE(freeCells(chain.reader, "pose"), 4);
    QTRY_COMPARE(freeCells(chain.reader, "model"), 4);
}

QTEST_MAIN(tst_OrvantoDeserializerEngine)
#include "tst_orvantodeserializerengine.moc"
