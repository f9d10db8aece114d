/*
 * Tests the serializer engine end to end. SerializerRig sends joint model and pose cells from a
 * RecordEngine into the serializer, which runs on a worker thread. A sink on the main thread
 * encodes each node tree it receives to MessagePack. decoded() waits until every input cell has
 * returned, then pipes the hex-encoded messages through an external Python reader, and the tests
 * compare its text lines with tracking() and definitionHead strings. Knob changes go through set()
 * so that they run on the serializer's thread.
 */
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FlowFixture.h"
#include "IntKnob.h"
#include "LoopbackCapture.h"
#include "MsgPackSerializer.h"
#include "Node.h"
#include "OrvantoSerializerEngine.h"
#include "RecordBuilders.h"
#include "RecordFixture.h"
#include "WriteBuffer.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <unistd.h>

using namespace Media;

// Lets the position column of trackingMessage_data hold a QVector<double>.
Q_DECLARE_METATYPE(QVector<double>)

namespace {

// The reader's line for a definition message begins with this; tests append the objects list and
// the closing "])] single".
const QString definitionHead
        = "[('protocol', 'Veldmark/Objects/Definition'), ('version', [1, 0]), ('objects', [";

// The independent reader's line for a tracking message.
QString tracking(const QString &counter, const QString &pan, const QString &tilt, int exp,
                 const QString &cluster, const QString &objects)
{
    // The first arg call fills %1 to %3, the next fills %4 and the last fills %5 and %6. Counter
    // and cluster are passed as strings so that unsigned 64-bit values such as
    // 18446744073709551615 can be expected.
    return QString("[('protocol', 'Veldmark/Objects/Tracking'), ('version', [1, 0]), "
                   "('counter', %1), ('options', [('pan_axis', '%2'), ('tilt_axis', '%3'), "
                   "('length_exp', %4)]), ('cluster', %5), ('objects', [%6])] single")
            .arg(counter, pan, tilt)
            .arg(exp)
            .arg(cluster, objects);
}

// Model and pose cells from the test's thread into the serializer on a
// worker; each tree that reaches the sink is encoded there to MessagePack.
struct SerializerRig
{
    // poseCells and outputCells are passed to Valve::link for the pose link and the
    // serializer-to-sink link; the model link always gets 2.
    SerializerRig(Flow::GraphFixture *graph, int poseCells, int outputCells)
    {
        // Only the serializer runs on this worker; the source and the sink are built on
        // graph->main.
        const Ptr<Factory> worker = graph->startWorker(QStringLiteral("engines"));
        source = graph->make<RecordEngine>(graph->main, [&] {
            return new RecordEngine(QStringLiteral("source"), graph->main,
                                    { { "model", true, RecordKind::Model, 64, "JointModel" },
                                      { "pose", true, RecordKind::Pose, 64, "JointPose" } });
        });
        serializer = graph->make<OrvantoSerializerEngine>(worker, [&] {
            return new OrvantoSerializerEngine(QStringLiteral("OrvantoSender"), worker);
        });
        sink = graph->engine(graph->main, QStringLiteral("sink"), { "in" }, {});
        // Runs once for each cell that reaches the sink; the cell's data is the root Node of a
        // tree, encoded into a 4096-byte WriteBuffer and kept as raw bytes along with the cell's
        // sequence.
        sink->onInletCell = [this](Valve *, const ResourcePtr &handle) {
            const Cell *cell = Valve::cellOf(handle);
            auto *root = static_cast<Serialization::Node *>(cell->data);
            Serialization::WriteBuffer buffer(4096);
            Serialization::MsgPackSerializer(buffer).serialize(root);
            messages.append(
                    QByteArray(reinterpret_cast<const char *>(buffer.data()), buffer.size()));
            sequences.append(cell->sequence);
            // Latches to false once any message has a position element that is not a Float node.
            positionsAreFloats = positionsAreFloats && allPositionsAreFloats(root);
        };
        Valve::link(source->outlet("model"), 2, serializer->inlet("model"), 0);
        Valve::link(source->outlet("pose"), poseCells, serializer->inlet("pose"), 0);
        Valve::link(serializer->outlet("out"), outputCells, sink->inlet("in"), 0);
    }

    // Walks the root as alternating key and value siblings, so key->next() is the value and
    // key->next()->next() is the next key. This relies on every key being followed by its value.
    // Returns true when there is no "objects" key or no "pos" entries.
    static bool allPositionsAreFloats(Serialization::Node *root)
    {
        for (Serialization::Node *key = root->first(); key; key = key->next()->next()) {
            if (!key->equals("objects"))
                continue;
            for (auto *object = key->next()->first(); object; object = object->next()) {
                for (auto *k = object->first(); k; k = k->next()->next()) {
                    if (!k->equals("pos"))
                        continue;
                    for (auto *value = k->next()->first(); value; value = value->next()) {
                        if (value->type() != Serialization::NodeType::Float)
                            return false;
                    }
                }
            }
        }
        return true;
    }

    // The cell's buffer must hold joints.size() entries; size and sequence travel with the cell to
    // the serializer.
    void sendPoses(const QVector<JointPose> &joints, int sequence)
    {
        send("pose", [&](Cell *cell) {
            std::copy(joints.begin(), joints.end(), static_cast<JointPose *>(cell->data));
            cell->size = joints.size();
            cell->sequence = sequence;
        });
    }

    void sendModel(const QVector<JointModel> &joints, int sequence)
    {
        send("model", [&](Cell *cell) {
            std::copy(joints.begin(), joints.end(), static_cast<JointModel *>(cell->data));
            cell->size = joints.size();
            cell->sequence = sequence;
        });
    }

    // Waits for a free cell when all are on their way.
    void send(const char *outlet, const std::function<void(Cell *)> &fill)
    {
        // Each attempt runs on the source's thread. Between attempts, 10 ms of event processing
        // lets used cells come back. After 5 s, qFatal ends the whole test run.
        QDeadlineTimer deadline(5000);
        bool sent = false;
        while (!sent && !deadline.hasExpired()) {
            Flow::runIn(source.data(), [&] { sent = source->send(outlet, fill); });
            if (!sent)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!sent)
            qFatal("SerializerRig: no free cell");
        // decoded() compares this count with returnedCount() to know when every cell is back.
        ++cellsSent;
    }

    // Runs the change on the serializer's thread, so knob writes do not overlap its handling of
    // cells.
    void set(const std::function<void()> &change) { Flow::runIn(serializer.data(), change); }

    // Every message so far as the independent reader sees it, once every
    // input cell has come back (the trees of a cell are sent before it).
    QStringList decoded()
    {
        QDeadlineTimer deadline(5000);
        // Once returnedCount() reaches cellsSent, every tree has reached the sink, because the
        // existing rule sends trees before their cell returns.
        while (source->returnedCount() < cellsSent && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QByteArray input;
        for (const QByteArray &message : messages)
            input += message.toHex() + '\n';
        QByteArray output;
        const QString error = runPython(QStringLiteral(OBJECTTRACKING_READER), {}, input, &output);
        // The error comes back as a one-element list, so the test's QCOMPARE fails and shows it.
        if (!error.isEmpty())
            return { error };
        QStringList lines = QString::fromUtf8(output).split('\n');
        // Drops the empty line left after the final newline.
        lines.removeAll(QString());
        return lines;
    }

    Ptr<RecordEngine> source;
    Ptr<OrvantoSerializerEngine> serializer;
    Ptr<TestEngine> sink;
    // Filled only by the sink's callback, on the main thread.
    QList<QByteArray> messages; // test thread
    QList<int> sequences;
    bool positionsAreFloats = true;
    int cellsSent = 0;
};

// (cluster, first x) of each tracking line; cluster only for empty ones.
QStringList clustersOf(const QStringList &lines)
{
    // Capture 1 is the cluster, and capture 3 is the first number of the first object's pos.
    // Definition lines have no cluster, so they fail to match. For example, "('cluster', 4),
    // ('objects', [[('id', 0), ('pos', [0.5, ..." gives "4 x 0.5", and "('objects', [])" gives "4
    // empty".
    static const QRegularExpression pattern("\\('cluster', (\\d+)\\), \\('objects', "
                                            "\\[(\\[\\('id', \\d+\\), \\('pos', \\[([-\\d.e]+))?");
    QStringList result;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            result << "definition";
        else if (match.captured(3).isEmpty())
            result << match.captured(1) + " empty";
        else
            result << match.captured(1) + " x " + match.captured(3);
    }
    return result;
}

} // namespace

// Each slot builds its own SerializerRig on the fixture's graph, so no knob state carries over
// between tests.
class tst_OrvantoSerializerEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void trackingMessage_data();
    void trackingMessage();
    void replicasAndFilter_data();
    void replicasAndFilter();
    void vanishedSkeletons_data();
    void vanishedSkeletons();
    void definitionAndRepetition();
    void emptyModelChangesNothing();
    void axisKnobs();
    void directSetKeepsAxesApart_data();
    void directSetKeepsAxesApart();
    void dump();
};

void tst_OrvantoSerializerEngine::trackingMessage_data()
{
    QTest::addColumn<int>("pan");
    QTest::addColumn<int>("tilt");
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("extras");
    QTest::addColumn<QVector<double>>("position");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("cluster");
    QTest::addColumn<QString>("expected");
    const QVector<double> p{ 1, 2, 3 };
    // Pan and tilt are indices whose names the expected lines show as 0 x, 1 y, 2 z, 3 -x and 5
    // -z. Unit indices 0 to 3 give length_exp 0, -1, -2 and -3.
    QTest::newRow("defaults") << 2 << 0 << 0 << false << p << 7 << 0
                              << tracking("7", "z", "x", 0, "0",
                                          "[('id', 5), ('pos', [1.0, 2.0, 3.0])]");
    // With p = (1, 2, 3), millimetres scale by 1000 and pan y, tilt x reorder the coordinates to
    // [1000.0, 3000.0, -2000.0].
    QTest::newRow("pan y, tilt x, millimetres")
            << 1 << 0 << 3 << false << p << 7 << 0
            << tracking("7", "y", "x", -3, "0", "[('id', 5), ('pos', [1000.0, 3000.0, -2000.0])]");
    QTest::newRow("pan z, tilt y")
            << 2 << 1 << 0 << false << p << 7 << 0
            << tracking("7", "z", "y", 0, "0", "[('id', 5), ('pos', [-2.0, 1.0, 3.0])]");
    QTest::newRow("pan -z, tilt -x, centimetres")
            << 5 << 3 << 2 << false << p << 7 << 0
            << tracking("7", "-z", "-x", -2, "0", "[('id', 5), ('pos', [-100.0, 200.0, -300.0])]");
    QTest::newRow("decimetres") << 2 << 0 << 1 << false << p << 7 << 0
                                << tracking("7", "z", "x", -1, "0",
                                            "[('id', 5), ('pos', [10.0, 20.0, 30.0])]");
    // The length 0.1 arrives as 0.10000000149011612, which is the 32-bit float nearest to it
    // widened back to double. The rotation comes through unchanged here.
    QTest::newRow("rotation and length")
            << 2 << 0 << 0 << true << p << 7 << 0
            << tracking("7", "z", "x", 0, "0",
                        "[('id', 5), ('pos', [1.0, 2.0, 3.0]), ('rot', [0.5, -0.25, 4.0]), "
                        "('length', 0.10000000149011612)]");
    QTest::newRow("32-bit floats")
            << 2 << 0 << 0 << false << QVector<double>{ 0.1, 0, -1e-3 } << 7 << 0
            << tracking("7", "z", "x", 0, "0",
                        "[('id', 5), ('pos', [0.10000000149011612, 0.0, "
                        "-0.0010000000474974513])]");
    // Sequence -1 and cluster -1 both appear as 2^64 - 1, so the reader sees them as unsigned
    // 64-bit values.
    QTest::newRow("negative counter and cluster")
            << 2 << 0 << 0 << false << p << -1 << -1
            << tracking("18446744073709551615", "z", "x", 0, "18446744073709551615",
                        "[('id', 5), ('pos', [1.0, 2.0, 3.0])]");
}

void tst_OrvantoSerializerEngine::trackingMessage()
{
    QFETCH(int, pan);
    QFETCH(int, tilt);
    QFETCH(int, unit);
    QFETCH(bool, extras);
    QFETCH(QVector<double>, position);
    QFETCH(int, sequence);
    QFETCH(int, cluster);
    QFETCH(QString, expected);
    SerializerRig rig(graph, 2, 4);
    // The second tilt request is for a tilt that was refused the first time because it shared the
    // old pan's axis; it is accepted once pan has moved.
    rig.set([&] {
        // Tilt first where the new pan would share the old tilt's axis.
        rig.serializer->tiltAxis->requestValue(tilt);
        rig.serializer->panAxis->requestValue(pan);
        rig.serializer->tiltAxis->requestValue(tilt);
        rig.serializer->lengthUnit->requestValue(unit);
        rig.serializer->sendRotation->setValue(extras);
        rig.serializer->sendLength->setValue(extras);
    });
    // The expected lines show the first argument as the cluster and the second as the object id.
    JointPose joint = poseJoint(cluster, 5, position[0], position[1], position[2]);
    joint.rot[0] = 0.5;
    joint.rot[1] = -0.25;
    joint.rot[2] = 4;
    joint.length = 0.1;
    rig.sendPoses({ joint }, sequence);
    QCOMPARE(rig.decoded(), QStringList{ expected });
    QVERIFY(rig.positionsAreFloats);
    // Exactly one output cell, and it keeps the input pose cell's sequence.
    QCOMPARE(rig.sequences, QList<int>{ sequence });
}

void tst_OrvantoSerializerEngine::replicasAndFilter_data()
{
    QTest::addColumn<int>("replicate");
    QTest::addColumn<int>("maxSkelID");
    QTest::addColumn<int>("cluster");
    QTest::addColumn<QStringList>("expected");
    // Replica k gets cluster + k, and its first x is shifted by k. Two replicas of cluster 4 give
    // clusters 4, 5 and 6 with x 0.5, 1.5 and 2.5. With maxSkelID 0, nothing is filtered.
    QTest::newRow("two replicas") << 2 << 0 << 4 << QStringList{ "4 x 0.5", "5 x 1.5", "6 x 2.5" };
    QTest::newRow("filtered with its replicas") << 2 << 3 << 4 << QStringList{};
    // With maxSkelID 3, cluster 2 and its replica 3 pass, and replica 4 is dropped.
    QTest::newRow("replicas past the filter") << 2 << 3 << 2 << QStringList{ "2 x 0.5", "3 x 1.5" };
    // The replica IDs continue past INT_MAX to 2147483648 instead of turning negative.
    QTest::newRow("replicas past the 32-bit range")
            << 2 << 0 << 2147483647
            << QStringList{ "2147483647 x 0.5", "2147483648 x 1.5", "2147483649 x 2.5" };
    // Clusters -2 and -1 both pass maxSkelID 16 and print as unsigned 64-bit values.
    QTest::newRow("negative skeleton")
            << 1 << 16 << -2
            << QStringList{ "18446744073709551614 x 0.5", "18446744073709551615 x 1.5" };
}

void tst_OrvantoSerializerEngine::replicasAndFilter()
{
    QFETCH(int, replicate);
    QFETCH(int, maxSkelID);
    QFETCH(int, cluster);
    QFETCH(QStringList, expected);
    SerializerRig rig(graph, 2, 16);
    rig.set([&] {
        rig.serializer->replicate->setValue(replicate);
        rig.serializer->maxSkelID->setValue(maxSkelID);
    });
    // Both joints share one cluster, so each replica yields a single message whose first object is
    // the joint at 0.5.
    rig.sendPoses({ poseJoint(cluster, 0, 0.5, 0, 0), poseJoint(cluster, 1, 7, 0, 0) }, 3);
    QCOMPARE(clustersOf(rig.decoded()), expected);
}

void tst_OrvantoSerializerEngine::vanishedSkeletons_data()
{
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("skeleton");
    QTest::addColumn<QList<int>>("sequences"); // of the empty cells after the skeleton's
    QTest::addColumn<QStringList>("expected");
    // With two reports, the four empty cells after skeleton 1 give these four lines in order, and
    // the skeleton's id shows up on two of them with no objects.
    QTest::newRow("two reports") << 2 << 1 << QList<int>{ 2, 3, 4, 5 }
                                 << QStringList{ "1 x 1.0", "0 empty", "1 empty", "1 empty",
                                                 "0 empty" };
    QTest::newRow("no reports") << 0 << 1 << QList<int>{ 2, 3 }
                                << QStringList{ "1 x 1.0", "0 empty", "0 empty" };
    // An empty cell with the skeleton's own sequence produces no message at all.
    QTest::newRow("same sequence as the skeleton")
            << 2 << 1 << QList<int>{ 1 } << QStringList{ "1 x 1.0" };
    // Skeleton 16 gets no report lines, only cluster 0 empties.
    QTest::newRow("id without counter")
            << 2 << 16 << QList<int>{ 2, 3, 4 }
            << QStringList{ "16 x 1.0", "0 empty", "0 empty", "0 empty" };
}

void tst_OrvantoSerializerEngine::vanishedSkeletons()
{
    QFETCH(int, reports);
    QFETCH(int, skeleton);
    QFETCH(QList<int>, sequences);
    QFETCH(QStringList, expected);
    SerializerRig rig(graph, 8, 16);
    rig.set([&] { rig.serializer->reportVanished->setValue(reports); });
    rig.sendPoses({ poseJoint(skeleton, 0, 1, 0, 0) }, 1);
    for (int sequence : sequences)
        rig.sendPoses({}, sequence);
    QCOMPARE(clustersOf(rig.decoded()), expected);
}

void tst_OrvantoSerializerEngine::definitionAndRepetition()
{
    SerializerRig rig(graph, 260, 300);
    QVector<JointModel> model(2);
    model[0].id = 0;
    model[0].name = "root";
    model[0].parent = -1;
    model[1].id = 1;
    // The literal is split so that "ad" is not read as part of the \xa9 hex escape; the bytes are
    // UTF-8 for "héad".
    model[1].name = "h\xc3\xa9"
                    "ad";
    model[1].parent = 0;
    // Before any model, the repetition carries an empty list.
    for (int i = 1; i <= 250; ++i)
        rig.sendPoses({ poseJoint(0, 0, 1, 0, 0) }, i);
    // The model cell's sequence, 500, reappears on the definition line it produces.
    rig.sendModel(model, 500);
    for (int i = 251; i <= 500; ++i)
        rig.sendPoses({ poseJoint(0, 0, 1, 0, 0) }, i);
    const QStringList lines = rig.decoded();
    // 500 tracking lines, plus the empty definition before pose 250, the model's own definition
    // and the repeat before pose 500.
    QCOMPARE(lines.size(), 500 + 3);
    const QString definition = definitionHead
                               + "[('id', 0), ('name', 'root'), ('parent', -1)], "
                                 "[('id', 1), ('name', 'h\u00e9ad'), ('parent', 0)]])] single";
    QStringList kinds = clustersOf(lines);
    QCOMPARE(kinds.count("definition"), 3);
    // The 250th pose cell is preceded by a definition with an empty objects list, and both carry
    // that cell's sequence.
    QCOMPARE(lines[249], definitionHead + "])] single");
    QCOMPARE(rig.sequences[249], 250);
    QCOMPARE(kinds[250], QString("0 x 1.0"));
    QCOMPARE(lines[251], definition);
    QCOMPARE(rig.sequences[251], 500);
    // 249 cells after the model carry none, the 250th is preceded by it.
    QCOMPARE(kinds.indexOf("definition", 252), 252 + 249);
    QCOMPARE(lines[252 + 249], definition);
}

void tst_OrvantoSerializerEngine::emptyModelChangesNothing()
{
    SerializerRig rig(graph, 260, 300);
    QVector<JointModel> model(1);
    model[0].id = 0;
    model[0].name = "root";
    model[0].parent = -1;
    rig.sendModel(model, 1);
    for (int i = 1; i <= 100; ++i)
        rig.sendPoses({ poseJoint(0, 0, 1, 0, 0) }, i);
    // An empty model cell produces no definition line and leaves the stored model in place.
    rig.sendModel({}, 2);
    for (int i = 101; i <= 250; ++i)
        rig.sendPoses({ poseJoint(0, 0, 1, 0, 0) }, i);
    const QStringList lines = rig.decoded();
    QCOMPARE(lines.size(), 1 + 250 + 1);
    // The repeat before the 250th pose still lists the first model's root joint, so it matches the
    // definition sent when that model arrived.
    QCOMPARE(lines[0], lines[250]);
    QCOMPARE(clustersOf(lines).count("definition"), 2);
}

void tst_OrvantoSerializerEngine::axisKnobs()
{
    SerializerRig rig(graph, 2, 4);
    int pan = -1, tilt = -1, refusedPan = -1;
    QVariant saved;
    rig.set([&] {
        OrvantoSerializerEngine &s = *rig.serializer;
        // requestValue refuses a value that would put pan and tilt on one axis in either
        // direction; pan starts at index 2, z, and tilt at 0, x.
        s.tiltAxis->requestValue(2); // "z", the pan axis: refused
        s.panAxis->requestValue(3); // "-x", on the tilt axis: refused
        refusedPan = s.panAxis->value();
        s.panAxis->requestValue(5); // "-z"
        s.tiltAxis->requestValue(2); // "z", now the pan axis reversed: refused
        pan = s.panAxis->value();
        tilt = s.tiltAxis->value();
        // Both from one configuration, each on the other's old axis.
        s.loadConfig(QVariantMap{ { "panAxis", "x" }, { "tiltAxis", "-z" } });
        s.replicate->setValue(1);
        s.saveConfig(saved);
    });
    QCOMPARE(refusedPan, 2);
    QCOMPARE(pan, 5);
    QCOMPARE(tilt, 0);
    const QVariantMap map = saved.toMap();
    QCOMPARE(map.value("panAxis").toString(), QString("x"));
    QCOMPARE(map.value("tiltAxis").toString(), QString("-z"));
    // replicate and dumpFlag stay out of the saved map, while reportVanished and the axes, written
    // as names, are kept.
    QVERIFY(!map.contains("replicate"));
    QVERIFY(!map.contains("dumpFlag"));
    QVERIFY(map.contains("reportVanished"));
    // Replicate is reset so that only one message comes out; with 1 there would be a second,
    // replica line.
    rig.set([&] { rig.serializer->replicate->setValue(0); });
    rig.sendPoses({ poseJoint(0, 0, 1, 2, 3) }, 9);
    // Pan x, tilt -z: x to slot 2 negated, z to slot 0, y to the third axis.
    QCOMPARE(rig.decoded(), QStringList{ tracking("9", "x", "-z", 0, "0",
                                                  "[('id', 0), ('pos', [3.0, 2.0, -1.0])]") });
}

void tst_OrvantoSerializerEngine::directSetKeepsAxesApart_data()
{
    QTest::addColumn<int>("pan");
    QTest::addColumn<int>("unit");
    // Each row breaks a rule that requestValue enforces; the expected line still uses the starting
    // axes z and x with exponent 0 and unscaled positions.
    QTest::newRow("pan on the tilt axis") << 0 << 0;
    QTest::newRow("pan outside the list") << 9 << 0;
    QTest::newRow("pan reversed tilt axis") << 3 << 0;
    QTest::newRow("unit outside the list") << 2 << 7;
}

// A direct set bypasses the request slots; the messages keep the last good
// pair of axes and a unit that matches its exponent.
void tst_OrvantoSerializerEngine::directSetKeepsAxesApart()
{
    QFETCH(int, pan);
    QFETCH(int, unit);
    SerializerRig rig(graph, 2, 4);
    rig.set([&] {
        rig.serializer->panAxis->setValue(pan);
        rig.serializer->lengthUnit->setValue(unit);
    });
    rig.sendPoses({ poseJoint(0, 0, 1, 2, 3) }, 9);
    QCOMPARE(rig.decoded(), QStringList{ tracking("9", "z", "x", 0, "0",
                                                  "[('id', 0), ('pos', [1.0, 2.0, 3.0])]") });
}

// With dumpFlag each message is printed on standard output, followed by an
// empty line.
void tst_OrvantoSerializerEngine::dump()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    SerializerRig rig(graph, 2, 4);
    rig.set([&] { rig.serializer->dumpFlag->setValue(true); });
    // Both the C++ and C streams are flushed, so output buffered earlier does not end up in the
    // file.
    std::cout.flush();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    // Redirects file descriptor 1 into the temporary file; saved keeps the old descriptor so it
    // can be restored.
    dup2(file.handle(), STDOUT_FILENO);
    rig.sendPoses({ poseJoint(3, 1, 1, 2, 3) }, 4);
    const QStringList lines = rig.decoded();
    // Flushes std::cout on the serializer's thread before the descriptor is switched back.
    rig.set([] { std::cout.flush(); });
    dup2(saved, STDOUT_FILENO);
    close(saved);
    QCOMPARE(lines.size(), 1);
    file.seek(0);
    const QByteArray text = file.readAll();
    // The root map's six elements are protocol, version, counter, options, cluster and objects, as
    // in the reader's tracking line.
    QVERIFY2(text.startsWith("map with 6 elements:\n   \"protocol\" -> string: "
                             "\"Veldmark/Objects/Tracking\"\n"),
             text.constData());
    QVERIFY(text.contains("\n   \"cluster\" -> uint: 3\n"));
    // The last value printed is the pose's z of 3, followed by the empty line that ends each
    // dumped message.
    QVERIFY(text.endsWith("float: 3\n\n"));
}

// QTEST_MAIN supplies main, and the moc include is needed because Q_OBJECT is used in a .cpp file.
QTEST_MAIN(tst_OrvantoSerializerEngine)
#include "tst_orvantoserializerengine.moc"
