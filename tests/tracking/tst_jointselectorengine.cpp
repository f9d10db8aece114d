/*
 * Tests a joint selector engine that turns joint models and pose cells into camera records. build
 * puts a record source and the selector in two workers and a sink in the main factory. sendModel
 * and sendPoses feed the source and wait for the selector to finish, and choose sets each camera's
 * skeleton and joint knobs. The tests cover the knob lists, matching a pose record by cluster and
 * joint id, how joint choices made before or across models map to list positions, last-known
 * positions when a joint is lost, and the size of the sink's cells. Knobs are read and written
 * only inside Flow::runIn on the selector's worker.
 */
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FlowFixture.h"
#include "JointSelectorEngine.h"
#include "Panel.h"
#include "RecordFixture.h"

#include <QtTest>

using namespace Media;

namespace {

// One pose record as a test writes it: skeleton cluster, joint id and position.
struct Joint
{
    int cluster;
    int id;
    double x, y, z;
};

using Joints = QVector<Joint>;
// Model entries by id; an empty name leaves that id out of the cell.
using Names = QStringList;

// A model of n joints named "J0", "J1", ...
Names numbered(int n)
{
    // Index i names joint id i, which appears at list position i + 1 after the leading none entry.
    Names names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("J%1").arg(i);
    return names;
}

} // namespace

Q_DECLARE_METATYPE(Joint)

// Models and poses from a source in one worker, the selector in another,
// camera records read in the main factory.
class tst_JointSelectorEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void knobsAndValves();
    void selection_data();
    void selection();
    void modelBuildsTheJointList();
    void namesBeforeTheFirstModel_data();
    void namesBeforeTheFirstModel();
    void choiceBeforeAnyModel_data();
    void choiceBeforeAnyModel();
    void nameHeldAcrossAPropsModel();
    void aChoiceLetsGoOfTheHeldName();
    void shorterModelKeepsThePosition();
    void notFoundSendsTheLastKnownStateInvalid();
    void paramCellCapacity_data();
    void paramCellCapacity();
    void unlinkedParamReturnsPoses();

private:
    void build(int paramCapacity = 0);
    void sendModel(const Names &names, int size = -1);
    CameraParameters sendPoses(const Joints &joints, int camera = 0);
    void choose(int camera, int skeleton, int jointPosition);
    EnumKnob *knob(const QString &name) const;
    int position(const QString &name);
    QStringList jointItems(int camera);
    int freeCells(const QString &outlet);

    RecordEngine *source = nullptr; // not owned: the graph holds them
    JointSelectorEngine *selector = nullptr;
    RecordEngine *sink = nullptr;
};

// Model and pose outlets hold 64 records per cell and carry the type names the selector's valves
// report; the sink's camera outlet holds paramCapacity records, at least 1.
void tst_JointSelectorEngine::build(int paramCapacity)
{
    Factory *tracking = graph->startWorker(QStringLiteral("tracking")).data();
    Factory *selecting = graph->startWorker(QStringLiteral("selecting")).data();
    source = graph->make<RecordEngine>(tracking, [&] {
                      return new RecordEngine(
                              QStringLiteral("source"), tracking,
                              { { "model", true, RecordKind::Model, 64, "JointModel" },
                                { "pose", true, RecordKind::Pose, 64, "JointPose" } });
                  }).data();
    selector = graph->make<JointSelectorEngine>(selecting, [&] {
                        return new JointSelectorEngine(QStringLiteral("jointSelectorFreeD"),
                                                       selecting);
                    }).data();
    sink = graph->make<RecordEngine>(graph->main, [&] {
                    return new RecordEngine(
                            QStringLiteral("sink"), graph->main,
                            { { "cam", false, RecordKind::Camera, qMax(1, paramCapacity), "" } });
                }).data();
    // The source makes 2 model cells and 3 pose cells; sendModel and unlinkedParamReturnsPoses
    // wait for exactly those counts to be free again.
    Valve::link(source->outlet("model"), 2, selector->inlet("model"), 0);
    Valve::link(source->outlet("pose"), 3, selector->inlet("pose"), 0);
    // Cells of the selector's own (4 records), or of the sink's making.
    if (paramCapacity == 0)
        Valve::link(selector->outlet("param"), 2, sink->inlet("cam"), 0);
    else
        Valve::link(selector->outlet("param"), 0, sink->inlet("cam"), 2);
}

// Writes one model record per non-empty name, with id set to its index and parent set to id - 1.
// size, when given, overrides the record count, so a test can claim more records than were
// written.
void tst_JointSelectorEngine::sendModel(const Names &names, int size)
{
    Flow::runIn(source, [&] {
        source->send("model", [&](Cell *cell) {
            auto *records = static_cast<JointModel *>(cell->data);
            int n = 0;
            for (int id = 0; id < names.size(); ++id) {
                if (names[id].isEmpty())
                    continue;
                records[n].id = id;
                records[n].name = names[id].toUtf8();
                records[n].parent = id - 1;
                ++n;
            }
            cell->size = size < 0 ? n : size;
        });
    });
    // The lists are set in the selector's thread; a call there waits for it.
    QTRY_VERIFY(source->returnedCount() > 0 && freeCells("model") == 2);
}

CameraParameters tst_JointSelectorEngine::sendPoses(const Joints &joints, int camera)
{
    // Counts received cells first, then polls events for up to ten seconds until one more arrives;
    // if none does, the record returned is a default one.
    const int before = sink->receivedCount();
    Flow::runIn(source, [&] {
        source->send("pose", [&](Cell *cell) {
            auto *poses = static_cast<JointPose *>(cell->data);
            for (int n = 0; n < joints.size(); ++n) {
                poses[n].cluster = joints[n].cluster;
                poses[n].id = joints[n].id;
                poses[n].pos[0] = joints[n].x;
                poses[n].pos[1] = joints[n].y;
                poses[n].pos[2] = joints[n].z;
            }
            cell->size = joints.size();
            // A fixed timestamp, sequence and tag, which selection expects to find unchanged in
            // the camera cell.
            cell->timestamp = 1234;
            cell->sequence = 56;
            cell->tag = 7.5;
        });
    });
    QDeadlineTimer deadline(10000);
    while (sink->receivedCount() == before && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const ReceivedCell cell
            = sink->receivedCount() > before ? sink->received().last() : ReceivedCell();
    // The given camera's record, or a default record when the cell has fewer cameras.
    return cell.cameras.value(camera);
}

EnumKnob *tst_JointSelectorEngine::knob(const QString &name) const
{
    // Only valid inside the selector's worker; every caller wraps it in Flow::runIn.
    return Ptr<EnumKnob>(selector->panel->findKnob(name)).data();
}

// Cameras count from 0 here but the knobs from 1 (skel1, joint1). Joint position p selects joint
// id p - 1, because position 0 is none, and skeleton 0 is any.
void tst_JointSelectorEngine::choose(int camera, int skeleton, int jointPosition)
{
    Flow::runIn(selector, [&] {
        knob(QStringLiteral("skel%1").arg(camera + 1))->requestValue(skeleton);
        knob(QStringLiteral("joint%1").arg(camera + 1))->requestValue(jointPosition);
    });
}

int tst_JointSelectorEngine::position(const QString &name)
{
    int value = -1;
    Flow::runIn(selector, [&] { value = knob(name)->value(); });
    return value;
}

QStringList tst_JointSelectorEngine::jointItems(int camera)
{
    QStringList items;
    Flow::runIn(selector, [&] {
        EnumKnob *joint = knob(QStringLiteral("joint%1").arg(camera + 1));
        items = joint->enumList();
        // Puts any mismatch between the shown and local item lists into the result, so one
        // comparison checks both lists.
        if (joint->localEnumList() != items)
            items.prepend("local list differs");
    });
    return items;
}

int tst_JointSelectorEngine::freeCells(const QString &outlet)
{
    int n = 0;
    Flow::runIn(source, [&] { n = source->freeCells(outlet); });
    return n;
}

void tst_JointSelectorEngine::knobsAndValves()
{
    build();
    QStringList names;
    QStringList skeletons;
    bool dumpSaved = true;
    QStringList types;
    Flow::runIn(selector, [&] {
        // Knob order: a skeleton and a joint knob for each of four cameras, then dump.
        for (const Ptr<Knob> k : selector->panel->children)
            names << k->objectName();
        skeletons = knob("skel3")->enumList();
        dumpSaved = selector->panel->findKnob("dump")->isPersistent();
        // The param outlet has no type property, so its entry is empty.
        for (const char *valve : { "model", "pose", "param" })
            types << selector->findValve(valve, true, true, false)
                             ->properties.value("type")
                             .toString();
    });
    QCOMPARE(names.join(','), QString("skel1,joint1,skel2,joint2,skel3,joint3,skel4,joint4,dump"));
    QCOMPARE(skeletons.size(), 13);
    QCOMPARE(skeletons.first(), QString("--- ANY ---"));
    QCOMPARE(skeletons.at(2), QString("2 green"));
    QCOMPARE(skeletons.last(), QString("12 dark yellow"));
    QVERIFY(!dumpSaved);
    QCOMPARE(types, QStringList({ "JointModel", "JointPose", "" }));
    // 65 entries: none, then one per id 0 to 63. Default names run up to Pelvis at position 22;
    // after that come placeholders named by id, joint22 at position 23.
    const QStringList joints = jointItems(1);
    QCOMPARE(joints.size(), 65);
    QCOMPARE(joints.mid(0, 3), QStringList({ "--- NONE ---", "Nose", "LeftEye" }));
    QCOMPARE(joints.mid(20, 4), QStringList({ "Neck", "Thorax", "Pelvis", "joint22" }));
    QCOMPARE(joints.last(), QString("joint63"));
}

void tst_JointSelectorEngine::selection_data()
{
    QTest::addColumn<int>("skeleton");
    QTest::addColumn<int>("jointPosition");
    QTest::addColumn<Joints>("joints");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("x");
    // Cluster 1 has ids 3 and 5, cluster 2 has id 5 and cluster 13 has id 7; x tells which record
    // was chosen.
    const Joints mixed{
        { 1, 3, 9, 9, 9 }, { 1, 5, 1, 2, 3 }, { 2, 5, 4, 5, 6 }, { 13, 7, 7, 8, 9 }
    };
    // Position 6 is id 5; with any skeleton the first record with that id wins, cluster 1 at x 1.
    QTest::newRow("any skeleton, first with id 5") << 0 << 6 << mixed << true << 1.0;
    QTest::newRow("2 green, only cluster 2") << 2 << 6 << mixed << true << 4.0;
    QTest::newRow("2 green, cluster 1 only")
            << 2 << 6 << Joints{ { 1, 5, 1, 2, 3 } } << false << 0.0;
    QTest::newRow("joint 3 of 1 red") << 1 << 4 << mixed << true << 9.0;
    QTest::newRow("no joint") << 0 << 0 << mixed << false << 0.0;
    QTest::newRow("cluster 13 through any") << 0 << 8 << mixed << true << 7.0;
    // Skeleton 12 is the last item, so cluster 13 can be reached only through any.
    QTest::newRow("cluster 13 not as 12") << 12 << 8 << mixed << false << 0.0;
    // Position 40 is id 39, which no record has.
    QTest::newRow("joint beyond the cell's records") << 0 << 40 << mixed << false << 0.0;
}

void tst_JointSelectorEngine::selection()
{
    QFETCH(int, skeleton);
    QFETCH(int, jointPosition);
    QFETCH(Joints, joints);
    QFETCH(bool, found);
    QFETCH(double, x);
    // Collects debug output; with dump on, the selector logs one skeleton line per found joint.
    Flow::MessageLog log;
    build();
    sendModel(numbered(64));
    choose(0, skeleton, jointPosition);
    Flow::runIn(selector,
                [&] { Ptr<BoolKnob>(selector->panel->findKnob("dump"))->setValue(true); });
    sendPoses(joints);
    const ReceivedCell cell = sink->received().value(0);
    // The selector's own cells hold 4 cameras; the three that were not chosen are sent invalid.
    QCOMPARE(cell.size, 4);
    QCOMPARE(cell.timestamp, qint64(1234));
    QCOMPARE(cell.sequence, 56);
    QCOMPARE(cell.tag, 7.5);
    for (int k = 1; k < 4; ++k)
        QCOMPARE(cell.cameras[k].valid, quint8(0));
    CameraParameters record = cell.cameras.value(0);
    QCOMPARE(record.valid, quint8(found ? 1 : 0));
    QCOMPARE(log.count(QtDebugMsg, "skeleton:"), found ? 1 : 0);
    if (!found) {
        // A camera that was never found keeps a chip width of zero instead of the fixed values
        // below.
        QCOMPARE(record.chipWidth, 0.0);
        return;
    }
    QCOMPARE(record.position[0], x);
    QCOMPARE(record.positionCopy[0], x);
    QCOMPARE(record.position[1], record.positionCopy[1]);
    QCOMPARE(record.position[2], record.positionCopy[2]);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("skeleton: %1 / joint: %2 -> %3")
                                           .arg(skeleton)
                                           .arg(jointPosition - 1)
                                           .arg(x)),
             1);
    // Fixed values that a found camera carries whatever the pose.
    const double expected[] = { 9.6, 5.4, 1920, 1080, 959.5, 539.5, 0.005, 0.005, 200, 200 };
    const double actual[] = { record.chipWidth,   record.chipHeight,      record.imageWidth,
                              record.imageHeight, record.principalPointX, record.principalPointY,
                              record.mmPerPixelX, record.mmPerPixelY,     record.pixelsPerMmX,
                              record.pixelsPerMmY };
    for (int i = 0; i < 10; ++i)
        QCOMPARE(actual[i], expected[i]);
    // Lens values, pan and k2 stay zero; only the position follows the joint.
    QCOMPARE(record.zoom + record.focus + record.viewAxisOffset + record.pan + record.k2, 0.0);
    // Both rotations map the y axis onto itself.
    const double ahead[3] = { 0, 1, 0 };
    QCOMPARE(record.orientation.rotate(ahead)[1], 1.0);
    QCOMPARE(record.projectionRotation.rotate(ahead)[1], 1.0);
}

void tst_JointSelectorEngine::modelBuildsTheJointList()
{
    build();
    Flow::runIn(source, [&] {
        source->send("model", [](Cell *cell) {
            auto *records = static_cast<JointModel *>(cell->data);
            // Ids 64 and -1 fall outside 0 to 63 and are dropped, and the name with an embedded
            // NUL is cut at it. Ids 2 and 3 have no record and appear as Joint 2 and Joint 3; the
            // list ends at id 4, the highest id kept.
            const int ids[] = { 0, 1, 64, 4, -1 };
            const QByteArray names[]
                    = { "Hips", QByteArray("Spine\0junk", 10), "Far", "Head", "None" };
            for (int n = 0; n < 5; ++n) {
                records[n].id = ids[n];
                records[n].name = names[n];
            }
            cell->size = 5;
        });
    });
    QTRY_COMPARE(freeCells("model"), 2);
    QCOMPARE(jointItems(0),
             QStringList({ "--- NONE ---", "Hips", "Spine", "Joint 2", "Joint 3", "Head" }));
    // A model cell whose size runs past its records stops at its capacity.
    sendModel(Names{ "A", "B" }, 1000);
    // Camera 4 shows the same list as camera 1, since each model reaches every joint knob.
    QCOMPARE(jointItems(3), QStringList({ "--- NONE ---", "A", "B" }));
}

void tst_JointSelectorEngine::namesBeforeTheFirstModel_data()
{
    QTest::addColumn<QString>("saved"); // null: chosen by position instead
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("savedAs"); // before any model
    // Hips is id 0 of this model, so position 1; Neck is a default name the model has at id 2, so
    // position 3; Nose is a default name the model lacks, so position 0.
    QTest::newRow("saved name of the real model") << "Hips" << 0 << 1 << "Hips";
    QTest::newRow("saved default name elsewhere in the model") << "Neck" << 0 << 3 << "Neck";
    QTest::newRow("saved name the model lacks") << "Nose" << 0 << 0 << "Nose";
    // Position 20 of the default list is Neck, so the request is saved as that name and later
    // found at position 3.
    QTest::newRow("requested default position") << QString() << 20 << 3 << "Neck";
    QTest::newRow("saved none") << "--- NONE ---" << 0 << 0 << "--- NONE ---";
    // Saved while no tracker ran: a position, kept as one.
    QTest::newRow("saved placeholder") << "joint30" << 0 << 31 << "joint30";
    QTest::newRow("requested placeholder") << QString() << 31 << 31 << "joint30";
}

void tst_JointSelectorEngine::namesBeforeTheFirstModel()
{
    QFETCH(QString, saved);
    QFETCH(int, requested);
    QFETCH(int, expected);
    QFETCH(QString, savedAs);
    Names model = numbered(40);
    // The first four ids are renamed and the rest stay J4 to J39, so joint30 finds J30 at position
    // 31.
    model.replace(0, "Hips");
    model.replace(1, "Spine");
    model.replace(2, "Neck");
    model.replace(3, "Head");
    build();
    QVariant config;
    Flow::runIn(selector, [&] {
        // A null saved value means the joint is chosen by position instead of loaded; skel2 makes
        // camera 2 follow skeleton 3.
        if (!saved.isNull())
            selector->loadConfig(QVariantMap{ { "joint2", saved }, { "skel2", "3 blue" } });
        else
            knob("joint2")->requestValue(requested);
        selector->saveConfig(config);
    });
    // Saved as the name it was given.
    QCOMPARE(config.toMap().value("joint2").toString(), savedAs);
    QCOMPARE(config.toMap().value("joint1").toString(), QString("--- NONE ---"));
    sendModel(model);
    QCOMPARE(position("joint2"), expected);
    // A found position is checked with a cluster 3 pose at id expected - 1, read as camera 2's
    // record.
    if (expected > 0)
        QCOMPARE(sendPoses({ { 3, expected - 1, 2, 0, 0 } }, 1).valid, quint8(1));
    // From then on a model keeps the position, whatever it names there.
    Names reordered = model;
    std::reverse(reordered.begin(), reordered.end());
    sendModel(reordered);
    QCOMPARE(position("joint2"), expected);
    // The knob shows whatever the reversed model names at that position: position 1 now shows
    // reversed[0], the old J39.
    QCOMPARE(jointItems(1).value(expected), expected ? reordered.at(expected - 1) : "--- NONE ---");
}

// Before any model a name of the default list is only held, so its camera
// is sent invalid; a placeholder is a position and is sent from it.
void tst_JointSelectorEngine::choiceBeforeAnyModel_data()
{
    QTest::addColumn<int>("jointPosition");
    QTest::addColumn<bool>("valid");
    // Position 1 is Nose in the default list; position 31 is the placeholder joint30.
    QTest::newRow("a default name") << 1 << false;
    QTest::newRow("a placeholder") << 31 << true;
}

void tst_JointSelectorEngine::choiceBeforeAnyModel()
{
    QFETCH(int, jointPosition);
    QFETCH(bool, valid);
    build();
    choose(0, 0, jointPosition);
    // A pose at the chosen id with x 5, which only a position choice can reach.
    const CameraParameters record = sendPoses({ { 1, jointPosition - 1, 5, 0, 0 } });
    QCOMPARE(record.valid, quint8(valid ? 1 : 0));
    QCOMPARE(record.position[0], valid ? 5.0 : 0.0);
}

// A prop's model before a person's: the saved joint waits for the person.
void tst_JointSelectorEngine::nameHeldAcrossAPropsModel()
{
    build();
    // Reads back what saveConfig writes for camera 1's joint.
    const auto savedJoint = [this] {
        QVariant config;
        Flow::runIn(selector, [&] { selector->saveConfig(config); });
        return config.toMap().value("joint1").toString();
    };
    Flow::runIn(selector, [&] { selector->loadConfig(QVariantMap{ { "joint1", "Head" } }); });
    // The prop model lacks Head, so the knob shows none and the camera is sent invalid, yet the
    // saved name stays Head.
    sendModel(Names{ "Base", "Arm" });
    QCOMPARE(position("joint1"), 0);
    QCOMPARE(sendPoses({ { 1, 0, 5, 0, 0 }, { 1, 1, 6, 0, 0 } }).valid, quint8(0));
    QCOMPARE(savedJoint(), QString("Head"));
    sendModel(Names{ "Hips", "Spine", "Neck", "Head" });
    // Head is id 3 of the person model, so position 4.
    QCOMPARE(position("joint1"), 4);
    const CameraParameters record = sendPoses({ { 1, 3, 7, 0, 0 } });
    QCOMPARE(record.valid, quint8(1));
    QCOMPARE(record.position[0], 7.0);
    QCOMPARE(savedJoint(), QString("Head"));
}

void tst_JointSelectorEngine::aChoiceLetsGoOfTheHeldName()
{
    build();
    Flow::runIn(selector, [&] { selector->loadConfig(QVariantMap{ { "joint1", "Head" } }); });
    sendModel(Names{ "Base", "Arm" });
    // Choosing position 2 (Arm) drops the held Head, so the later model with Head at id 0 does not
    // move the choice.
    choose(0, 0, 2);
    sendModel(Names{ "Head", "Arm" });
    QCOMPARE(position("joint1"), 2);
    QCOMPARE(sendPoses({ { 1, 1, 8, 0, 0 } }).valid, quint8(1));
    QVariant config;
    Flow::runIn(selector, [&] { selector->saveConfig(config); });
    // Saved by the name now at that position.
    QCOMPARE(config.toMap().value("joint1").toString(), QString("Arm"));
}

void tst_JointSelectorEngine::shorterModelKeepsThePosition()
{
    build();
    Names ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("J%1").arg(i);
    sendModel(ten);
    // Position 8 is id 7, beyond the three-name model sent next.
    choose(0, 0, 8);
    sendModel(Names{ "A", "B", "C" });
    QCOMPARE(position("joint1"), 8);
    // None plus three names.
    QCOMPARE(jointItems(0).size(), 4);
    // Still joint 7 of a pose, beyond the list or not.
    const CameraParameters record = sendPoses({ { 1, 7, 3, 4, 5 } });
    QCOMPARE(record.valid, quint8(1));
    QCOMPARE(record.position[2], 5.0);
}

void tst_JointSelectorEngine::notFoundSendsTheLastKnownStateInvalid()
{
    build();
    sendModel(numbered(2));
    choose(0, 0, 1);
    // Camera 1 follows id 0 and camera 2 follows id 1.
    choose(1, 0, 2);
    // Two pooled cells take turns; the third frame reuses the first one.
    QCOMPARE(sendPoses({ { 1, 0, 1, 0, 0 }, { 1, 1, 10, 0, 0 } }).position[0], 1.0);
    QCOMPARE(sendPoses({ { 1, 0, 2, 0, 0 } }).position[0], 2.0);
    // The second cell is fresh, yet camera 2's record still holds x 10 from the first frame, so
    // the value comes from the selector and not from the cell.
    const ReceivedCell second = sink->received().last();
    QCOMPARE(second.cameras[1].valid, quint8(0));
    QCOMPARE(second.cameras[1].position[0], 10.0);
    // The empty pose cell lands in the first cell again, which held 1; it reads 2, the last known
    // x.
    const CameraParameters lost = sendPoses({});
    QCOMPARE(lost.valid, quint8(0));
    QCOMPARE(lost.position[0], 2.0);
    // With the joint set to none, camera 1 keeps x 2 and stays invalid even though id 0 is in the
    // pose.
    choose(0, 0, 0);
    QCOMPARE(sendPoses({ { 1, 0, 3, 0, 0 } }).position[0], 2.0);
    QCOMPARE(sink->received().last().cameras[0].valid, quint8(0));
}

void tst_JointSelectorEngine::paramCellCapacity_data()
{
    QTest::addColumn<int>("capacity"); // 0: the selector's own cells
    QTest::addColumn<int>("size");
    // The selector's own cells hold all 4 cameras; a 2-record sink cell takes only the first two,
    // and a 6-record one is still filled with 4.
    QTest::newRow("own cells") << 0 << 4;
    QTest::newRow("capacity 2") << 2 << 2;
    QTest::newRow("capacity 6") << 6 << 4;
}

void tst_JointSelectorEngine::paramCellCapacity()
{
    QFETCH(int, capacity);
    QFETCH(int, size);
    build(capacity);
    sendModel(numbered(4));
    for (int k = 0; k < 4; ++k)
        choose(k, 0, k + 1);
    sendPoses({ { 1, 0, 0, 0, 0 }, { 1, 1, 1, 0, 0 }, { 1, 2, 2, 0, 0 }, { 1, 3, 3, 0, 0 } });
    const ReceivedCell cell = sink->received().value(0);
    QCOMPARE(cell.size, size);
    QCOMPARE(cell.cameras.size(), size);
    for (int k = 0; k < size; ++k) {
        QCOMPARE(cell.cameras[k].valid, quint8(1));
        QCOMPARE(cell.cameras[k].position[0], double(k));
    }
}

void tst_JointSelectorEngine::unlinkedParamReturnsPoses()
{
    build();
    // Once the sink is unlinked, the selector's param outlet has no taker.
    sink->inlet("cam")->unlink();
    choose(0, 0, 1);
    Flow::runIn(source, [&] {
        for (int i = 0; i < 3; ++i)
            source->send("pose", [](Cell *cell) { cell->size = 0; });
    });
    // All three pose cells still come back to the source, and the sink receives none.
    QTRY_COMPARE(freeCells("pose"), 3);
    QCOMPARE(sink->receivedCount(), 0);
}

QTEST_MAIN(tst_JointSelectorEngine)
#include "tst_jointselectorengine.moc"
