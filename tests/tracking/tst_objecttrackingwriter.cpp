/*
 * Writes tracking and definition messages with ObjectTrackingWriter and reads the built trees back
 * with ObjectTrackingReader. Each axis pair, length unit, counter and joint the writer can send is
 * checked against what the reader recovers. ReadBack does the build-then-read step for poses, and
 * Tree gives each built root back through release() when it goes out of scope. refusedSettings
 * first puts the writer in a known state, then checks which state a refused setting leaves and
 * that the message still describes it.
 */
#include "JointModel.h"
#include "JointPose.h"
#include "Node.h"
#include "ObjectTrackingReader.h"
#include "ObjectTrackingWriter.h"
#include "RecordBuilders.h"

#include <QtTest>

#include <memory>

namespace P = ObjectTrackingProtocol;

namespace {

struct Release
{
    // Built trees are given back with release() rather than deleted, so the unique_ptr needs this
    // deleter.
    void operator()(Serialization::Node *root) const { root->release(); }
};
using Tree = std::unique_ptr<Serialization::Node, Release>;

// Positions, rotations and lengths that 32-bit floats hold exactly in every
// unit, so that a read-back equals what was written.
JointPose exactJoint(int id, double x, double y, double z)
{
    // Cluster -2 sends a negative cluster through the writer, which ReadBack passes on as
    // joints[0].cluster.
    return poseJoint(-2, id, x, y, z, 0.5, -0.25, 4, 0.125);
}

// The writer adds this to each position, axis by axis, and compareShifted expects it on every
// position read back.
const double offset[3] = { 1, 0.5, -0.25 };

// The written joints as the reader gets them back, with the axes and unit
// it took from the message.
struct ReadBack
{
    ReadBack(ObjectTrackingWriter &writer, const JointPose *joints, int count)
    {
        const Tree tree(
                writer.buildTracking(joints, count, joints[0].cluster, -1, offset, { true, true }));
        kind = ObjectTrackingReader::kindOf(tree.get());
        // At most cellCapacity records are filled; n is how many were.
        n = reader.readTracking(tree.get(), records, JointPose::cellCapacity, &counter);
    }

    ObjectTrackingReader reader;
    ObjectTrackingReader::Counter counter;
    JointPose records[JointPose::cellCapacity];
    int kind = -1;
    int n = 0;
};

void compareShifted(const JointPose &read, const JointPose &written)
{
    QCOMPARE(read.cluster, written.cluster);
    QCOMPARE(read.id, written.id);
    for (int i = 0; i < P::vectorSize; ++i) {
        QCOMPARE(read.pos[i], written.pos[i] + offset[i]);
        QCOMPARE(read.rot[i], written.rot[i]);
    }
    QCOMPARE(read.length, written.length);
}

} // namespace

class tst_ObjectTrackingWriter : public QObject
{
    Q_OBJECT
private slots:
    void trackingReadsBack_data();
    void trackingReadsBack();
    void definitionReadsBack();
    void refusedSettings_data();
    void refusedSettings();
};

void tst_ObjectTrackingWriter::trackingReadsBack_data()
{
    QTest::addColumn<int>("pan");
    QTest::addColumn<int>("tilt");
    QTest::addColumn<int>("exp");
    for (int pan = 0; pan < P::axisCount; ++pan) {
        for (int tilt = 0; tilt < P::axisCount; ++tilt) {
            if (!P::axesAreDistinct(pan, tilt))
                continue;
            // Each pan has four tilts on other axes, giving 24 pairs, and each pair is tried with
            // every exponent this loop covers.
            for (int exp = P::metres; exp >= P::millimetres; --exp)
                QTest::addRow("pan %s tilt %s exp %d", P::axisTexts[pan], P::axisTexts[tilt], exp)
                        << pan << tilt << exp;
        }
    }
}

// The reader undoes every mapping and unit the writer can send.
void tst_ObjectTrackingWriter::trackingReadsBack()
{
    QFETCH(int, pan);
    QFETCH(int, tilt);
    QFETCH(int, exp);
    ObjectTrackingWriter writer(0);
    writer.setAxes(pan, tilt);
    writer.setLengthExp(exp);
    // Two joints with different ids, so a swapped or lost second record shows.
    const JointPose joints[] = { exactJoint(0, 1.25, -2.5, 3.75), exactJoint(7, 0.5, 0.75, -8) };
    const ReadBack back(writer, joints, 2);
    QCOMPARE(back.kind, int(P::Tracking));
    QCOMPARE(back.n, 2);
    QVERIFY(back.counter.present);
    QCOMPARE(back.counter.value, -1);
    QCOMPARE(back.reader.panIndex(), pan);
    QCOMPARE(back.reader.tiltIndex(), tilt);
    QCOMPARE(back.reader.lengthExp(), exp);
    compareShifted(back.records[0], joints[0]);
    compareShifted(back.records[1], joints[1]);
}

void tst_ObjectTrackingWriter::definitionReadsBack()
{
    ObjectTrackingWriter writer(0);
    JointModel joints[2];
    joints[0].id = 0;
    joints[0].name = "root";
    joints[0].parent = JointModel::rootParent;
    joints[1].id = 1;
    // The name is split into two literals because a and d are hex digits: written as one literal,
    // the \xa9 escape would swallow them.
    joints[1].name = "h\xc3\xa9"
                     "ad";
    joints[1].parent = 0;
    const Tree tree(writer.buildDefinition(joints, 2));
    QCOMPARE(ObjectTrackingReader::kindOf(tree.get()), int(P::Definition));
    ObjectTrackingReader reader;
    JointModel records[JointModel::cellCapacity];
    QCOMPARE(reader.readDefinition(tree.get(), records, JointModel::cellCapacity), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(records[i].id, joints[i].id);
        QCOMPARE(records[i].name, joints[i].name);
        QCOMPARE(records[i].parent, joints[i].parent);
    }
    // A definition of zero joints still builds a tree, and the reader returns 0 records for it.
    const Tree empty(writer.buildDefinition(joints, 0));
    QCOMPARE(reader.readDefinition(empty.get(), records, JointModel::cellCapacity), 0);
}

void tst_ObjectTrackingWriter::refusedSettings_data()
{
    QTest::addColumn<int>("pan");
    QTest::addColumn<int>("tilt");
    QTest::addColumn<int>("exp");
    QTest::addColumn<int>("sentPan");
    QTest::addColumn<int>("sentTilt");
    QTest::addColumn<int>("sentExp");
    // From pan "y", tilt "-x", centimetres.
    QTest::newRow("shared axis") << 0 << 0 << P::centimetres << 1 << 3 << P::centimetres;
    QTest::newRow("reversed shared axis") << 2 << 5 << P::centimetres << 1 << 3 << P::centimetres;
    // Index 6 is one past the last axis, and -1 is one before the first.
    QTest::newRow("pan outside the list") << 6 << 2 << P::centimetres << 1 << 3 << P::centimetres;
    QTest::newRow("tilt outside the list") << 2 << -1 << P::centimetres << 1 << 3 << P::centimetres;
    QTest::newRow("exponent above metres") << 1 << 3 << 1 << 1 << 3 << P::metres;
    QTest::newRow("exponent below millimetres") << 1 << 3 << -4 << 1 << 3 << P::metres;
}

// A pair of axes the writer cannot use leaves the last good one; an
// exponent it has no unit for sends metres. Either way the message names
// the mapping and unit its numbers are in.
void tst_ObjectTrackingWriter::refusedSettings()
{
    QFETCH(int, pan);
    QFETCH(int, tilt);
    QFETCH(int, exp);
    QFETCH(int, sentPan);
    QFETCH(int, sentTilt);
    QFETCH(int, sentExp);
    ObjectTrackingWriter writer(0);
    // Pan y, tilt -x and centimetres are set first, so the state a refused setting leaves can be
    // seen.
    writer.setAxes(1, 3);
    writer.setLengthExp(P::centimetres);
    writer.setAxes(pan, tilt);
    writer.setLengthExp(exp);
    // The writer's own getters must agree with what the reader later takes from the message.
    QCOMPARE(writer.panIndex(), sentPan);
    QCOMPARE(writer.tiltIndex(), sentTilt);
    const JointPose joints[] = { exactJoint(3, 1.25, -2.5, 3.75) };
    const ReadBack back(writer, joints, 1);
    QCOMPARE(back.n, 1);
    QCOMPARE(back.reader.panIndex(), sentPan);
    QCOMPARE(back.reader.tiltIndex(), sentTilt);
    QCOMPARE(back.reader.lengthExp(), sentExp);
    compareShifted(back.records[0], joints[0]);
}

QTEST_APPLESS_MAIN(tst_ObjectTrackingWriter)
#include "tst_objecttrackingwriter.moc"
