/*
 * Tests the skeleton viewer engine: the camera's projection of studio points onto the canvas, the
 * skeleton tables that link each pose joint to its nearest present parent, and the pixels a frame
 * draws. ViewerRig wires a record source to the viewer through two links, gives the viewer a clock
 * that reads the rig's own counter, and sets up a 300 x 200 canvas. It drives the viewer by
 * sending cells and waiting until each one is handed back. Frames are finished by advancing that
 * counter and calling the update timer by hand, so frame timing follows the test rather than real
 * time. Pixel checks compare grabbed images at points computed from the same camera values the
 * knobs hold. The remaining tests cover mouse, wheel, joint selection, saved configuration and
 * teardown.
 */
#include "FlowFixture.h"
#include "OrvantoViewerEngine.h"
#include "OrvantoViewerWidget.h"
#include "Panel.h"
#include "RecordBuilders.h"
#include "RecordFixture.h"

#include <QImage>
#include <QtTest>

#include <limits>

using namespace Media;

// Lets JointModel travel in a QVariant, so QVector<JointModel> can be a data column in
// hostileModels_data.
Q_DECLARE_METATYPE(JointModel)

namespace {

// A joint that its source defined.
JointModel definedJoint(int id, int parent, const QByteArray &name = "")
{
    // Every model in these tests, the hostile ones included, is made of joints built here and
    // marked with flag 1.
    JointModel joint = modelJoint(id, parent, name);
    joint.flag = 1;
    return joint;
}

// A chain 0 <- 1 <- 2 <- ... : joint i's parent is i - 1.
QVector<JointModel> chainModel(int joints)
{
    QVector<JointModel> model;
    // For joints = 3 the parents are -1, 0 and 1, so joint 0 is the root and joint 2 is the leaf.
    for (int i = 0; i < joints; ++i)
        model.append(definedJoint(i, i - 1, "j" + QByteArray::number(i)));
    return model;
}

QVector<JointPose> poseOf(int skeleton, const QList<int> &ids)
{
    QVector<JointPose> pose;
    for (int id : ids)
        pose.append(poseJoint(skeleton, id, id, 0, 0));
    return pose;
}

SkeletonTables::PoseSet storedPose(SkeletonTables &tables, const QVector<JointPose> &pose)
{
    // Clearing first leaves this pose as the only stored set, so index 0 is always the one just
    // stored.
    tables.clearPoses();
    tables.storePose(pose.constData(), pose.size());
    return tables.poseSet(0);
}

} // namespace

// The viewer in the test's factory, fed by a record source in the same
// factory; its frame clock is the test's own, its canvas 300 x 200 pixels.
class ViewerRig
{
public:
    explicit ViewerRig(Flow::GraphFixture *graph)
    {
        // Both engines are made in graph->main; the source offers a model outlet and a pose
        // outlet, each tagged with its record type's name.
        source = graph->make<RecordEngine>(graph->main, [&] {
            return new RecordEngine(QStringLiteral("source"), graph->main,
                                    { { "model", true, RecordKind::Model, 64, "JointModel" },
                                      { "pose", true, RecordKind::Pose, 64, "JointPose" } });
        });
        viewer = graph->make<OrvantoViewerEngine>(graph->main, [&] {
            return new OrvantoViewerEngine(QStringLiteral("viewer"), graph->main);
        });
        // The viewer's clock returns the rig's now, so tests end frames by changing now and
        // calling onUpdateTimer themselves.
        viewer->setClock([this] { return now; });
        // Model cells travel over a link of 4 and pose cells over one of 16;
        // twelveSkeletonsAFrameAndEveryCellBack expects all 16 pose cells free again after a
        // frame.
        Valve::link(source->outlet("model"), 4, viewer->inlet("model"), 0);
        Valve::link(source->outlet("pose"), 16, viewer->inlet("pose"), 0);
        holder.resize(300, 200);
        // Setting the canvas knob to a widget makes the viewer build its canvas inside it;
        // canvasGoneWithItsForm checks that parenting.
        knob<PointerKnob>("canvas")->requestValue(&holder);
        // The canvas is sized to match the holder, so project() and grab() agree on 300 x 200.
        canvas()->resize(300, 200);
    }

    template<class K>
    Ptr<K> knob(const char *name) const
    {
        return viewer->panel->findKnob(QString::fromLatin1(name));
    }

    // Returns null once the widget holding the canvas has been deleted, as canvasGoneWithItsForm
    // shows.
    OrvantoViewerWidget *canvas() const { return viewer->canvasWidget(); }

    void setCamera(double x, double y, double z, double pan, double tilt, double view)
    {
        knob<FloatKnob>("posX")->requestValue(x);
        knob<FloatKnob>("posY")->requestValue(y);
        knob<FloatKnob>("posZ")->requestValue(z);
        knob<FloatKnob>("pan")->requestValue(pan);
        knob<FloatKnob>("tilt")->requestValue(tilt);
        knob<FloatKnob>("view")->requestValue(view);
    }

    // Sends one cell and waits until the viewer has handed it back.
    template<class Record>
    bool send(const char *outlet, const QVector<Record> &records)
    {
        // Counting returned cells before sending lets the wait below tell this cell's return apart
        // from earlier ones.
        const int before = source->returnedCount();
        const bool sent = source->send(QString::fromLatin1(outlet), [&](Cell *cell) {
            // cell->size holds the number of records, not bytes: two joints give a size of 2.
            std::copy(records.begin(), records.end(), static_cast<Record *>(cell->data));
            cell->size = records.size();
        });
        // A failed send returns false without waiting; otherwise the result is false only if
        // qWaitFor times out before the viewer hands the cell back.
        return sent && QTest::qWaitFor([&] { return source->returnedCount() == before + 1; });
    }
    bool sendModel(const QVector<JointModel> &model) { return send("model", model); }
    bool sendPose(const QVector<JointPose> &pose) { return send("pose", pose); }

    // Lets the quiet time pass, so that the frame is shown.
    void endFrame()
    {
        // Five quiet milliseconds are enough to end the frame; frameEndsUnderSteadyCells shows the
        // other way a frame ends, about 40 ms after it starts.
        now += 5;
        viewer->onUpdateTimer();
    }

    QImage grab() const { return canvas()->grab().toImage(); }
    QPointF project(double x, double y, double z) const
    {
        // Builds a fresh camera from the knob values, in the same order projection() uses, so
        // expected pixels follow whatever the knobs hold after any clamping.
        ViewerCamera camera;
        camera.set({ knob<FloatKnob>("posX")->value(), knob<FloatKnob>("posY")->value(),
                     knob<FloatKnob>("posZ")->value() },
                   knob<FloatKnob>("pan")->value(), knob<FloatKnob>("tilt")->value());
        const double p[3] = { x, y, z };
        return camera.project(p, canvas()->size(), knob<FloatKnob>("view")->value());
    }

    Ptr<RecordEngine> source;
    Ptr<OrvantoViewerEngine> viewer;
    QWidget holder;
    // Test time in milliseconds; it moves only through endFrame or direct assignment by a test.
    qint64 now = 1000;
};

class tst_OrvantoViewerEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void projection_data();
    void projection();
    void boneColour_data();
    void boneColour();
    void skippedJointGivesDottedBone();
    void hostileModels_data();
    void hostileModels();
    void idsOutOfRangeAreSkipped();
    void nonFinitePositionsAreNotDrawn();
    void twelveSkeletonsAFrameAndEveryCellBack();
    void frameEndsUnderSteadyCells();
    void skeletonsClearedAfterOneQuietSecond();
    void canvasGoneWithItsForm();
    void leftDragTurns_data();
    void leftDragTurns();
    void rightDragMovesTheCamera();
    void wheelNarrowsTheView_data();
    void wheelNarrowsTheView();
    void modelUpdateKeepsTheSelectedJoint();
    void savedJointSurvivesLoadAndSave();
    void mousePositionIsNormalised();
    void goesWithItsFactory();
};

// With view 10 and a 200 x 200 canvas, one metre spans 20 pixels whatever the depth: the level
// row's point (1, 5, 2) lands 20 px right of centre and 40 px above it, at (120, 60).
void tst_OrvantoViewerEngine::projection_data()
{
    QTest::addColumn<QVector<double>>("camera"); // x, y, z, pan, tilt, view
    QTest::addColumn<QSizeF>("canvas");
    QTest::addColumn<QVector<double>>("point");
    QTest::addColumn<QPointF>("expected");
    const QVector<double> level = { 0, 0, 0, 0, 0, 10 };
    QTest::newRow("level, point") << level << QSizeF(200, 200) << QVector<double>{ 1, 5, 2 }
                                  << QPointF(120, 60);
    QTest::newRow("level, origin")
            << level << QSizeF(200, 200) << QVector<double>{ 0, 0, 0 } << QPointF(100, 100);
    // The numbers fit a scale of canvas height over view: 300 / 11 is about 27.27 px per metre,
    // the origin lies 1.5 m below a camera tilted 30 degrees down, 1.5 x cos 30 is about 1.299 m,
    // and 150 + 1.299 x 27.27 gives 185.4.
    QTest::newRow("default camera, origin")
            << QVector<double>{ 0, 0, 1.5, 30, -30, 11 } << QSizeF(400, 300)
            << QVector<double>{ 0, 0, 0 } << QPointF(200.0, 185.4);
    // Looking along -x, studio +y is to the right.
    QTest::newRow("panned a quarter turn")
            << QVector<double>{ 0, 0, 0, 90, 0, 10 } << QSizeF(200, 200)
            << QVector<double>{ 0, 1, 0 } << QPointF(120, 100);
    // Looking straight down from 2 m: studio +y is up on the canvas.
    QTest::newRow("tilted down") << QVector<double>{ 0, 0, 2, 0, -90, 10 } << QSizeF(200, 200)
                                 << QVector<double>{ 1, 1, 0 } << QPointF(120, 80);
}

void tst_OrvantoViewerEngine::projection()
{
    QFETCH(QVector<double>, camera);
    QFETCH(QSizeF, canvas);
    QFETCH(QVector<double>, point);
    QFETCH(QPointF, expected);
    ViewerCamera c;
    c.set({ camera[0], camera[1], camera[2] }, camera[3], camera[4]);
    const QPointF p = c.project(point.constData(), canvas, camera[5]);
    // A tolerance of 0.05 px per axis covers the rounded 185.4 in the default camera row; on
    // failure the message prints the actual point.
    QVERIFY2(qAbs(p.x() - expected.x()) < 0.05 && qAbs(p.y() - expected.y()) < 0.05,
             qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
}

// The rows check both ends of the range: 1, 3 and 12 have their own colours, while 0 and 13 fall
// back to white.
void tst_OrvantoViewerEngine::boneColour_data()
{
    QTest::addColumn<int>("skeleton");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("1 red") << 1 << QColor(Qt::red);
    QTest::newRow("3 blue") << 3 << QColor(Qt::blue);
    QTest::newRow("12 dark yellow") << 12 << QColor(Qt::darkYellow);
    QTest::newRow("0 white") << 0 << QColor(Qt::white);
    QTest::newRow("13 white") << 13 << QColor(Qt::white);
}

// A horizontal bone at z = 2, seen level from the origin and clear of the
// axes, is drawn solid in
// the skeleton's colour between two dots of the palette's text colour.
void tst_OrvantoViewerEngine::boneColour()
{
    QFETCH(int, skeleton);
    QFETCH(QColor, colour);
    ViewerRig bench(graph);
    bench.canvas()->setPalette(QPalette(Qt::black, Qt::black)); // a base unlike any bone
    bench.setCamera(0, 0, 0, 0, 0, 10);
    QVERIFY(bench.sendModel(chainModel(2)));
    QVERIFY(bench.sendPose({ poseJoint(skeleton, 0, 1, 0, 2), poseJoint(skeleton, 1, 4, 0, 2) }));
    bench.endFrame();
    const QImage image = bench.grab();
    const QPointF a = bench.project(1, 0, 2);
    const QPointF b = bench.project(4, 0, 2);
    // Skipping 8 px at each end keeps the dots out of the sampled run, so only the bone line is
    // compared.
    for (double x = a.x() + 8; x < b.x() - 8; x += 1)
        QCOMPARE(image.pixelColor(int(x), int(a.y())), colour);
    // Each dot, just below the bone.
    const QColor text = bench.canvas()->palette().color(QPalette::Text);
    // One pixel below the projected joint samples the dot rather than the line.
    QCOMPARE(image.pixelColor(a.toPoint() + QPoint(0, 1)), text);
    QCOMPARE(image.pixelColor(b.toPoint() + QPoint(0, 1)), text);
}

// Model 4 -> 3 -> 2; the pose has no joint 3: the bone from 4 goes to 2,
// dotted, and on the canvas some pixels along it stay background.
void tst_OrvantoViewerEngine::skippedJointGivesDottedBone()
{
    SkeletonTables tables;
    const QVector<JointModel> model = chainModel(5);
    tables.storeModel(model.constData(), model.size());
    const QVector<JointPose> pose = poseOf(1, { 0, 1, 2, 4 });
    const SkeletonTables::PoseSet set = storedPose(tables, pose);
    // Joint 4's own parent, 3, is absent from the pose, so the bone climbs to 2 and is marked
    // indirect.
    QCOMPARE(tables.boneOf(set, 4).joint, 2);
    QVERIFY(!tables.boneOf(set, 4).direct);
    // Joint 2's parent, 1, is present, so this bone is direct.
    QCOMPARE(tables.boneOf(set, 2).joint, 1);
    QVERIFY(tables.boneOf(set, 2).direct);
    // The root has no parent, which gives -1.
    QCOMPARE(tables.boneOf(set, 0).joint, -1);

    ViewerRig bench(graph);
    bench.canvas()->setPalette(QPalette(Qt::black, Qt::black));
    bench.setCamera(0, 0, 0, 0, 0, 10);
    QVERIFY(bench.sendModel(model));
    // Only joints 2 and 4 are sent, at x = 1 and x = 4, so the only bone drawn is the indirect one
    // across the sampled row.
    QVERIFY(bench.sendPose({ poseJoint(1, 2, 1, 0, 2), poseJoint(1, 4, 4, 0, 2) }));
    bench.endFrame();
    const QImage image = bench.grab();
    const QPointF a = bench.project(1, 0, 2);
    const QPointF b = bench.project(4, 0, 2);
    int red = 0;
    int dark = 0;
    for (int x = int(a.x()) + 8; x < int(b.x()) - 8; ++x) {
        const QColor c = image.pixelColor(x, int(a.y()));
        // Skeleton 1 draws red, as boneColour checks, and the palette's black shows through the
        // gaps in the dotted line.
        red += c == QColor(Qt::red);
        dark += c == QColor(Qt::black);
    }
    QVERIFY2(red > 0 && dark > 0, qPrintable(QStringLiteral("%1 %2").arg(red).arg(dark)));
}

void tst_OrvantoViewerEngine::hostileModels_data()
{
    QTest::addColumn<QVector<JointModel>>("model");
    QTest::addColumn<QList<int>>("poseIds");
    QTest::addColumn<int>("joint");
    QTest::addColumn<int>("expected");
    // Joints 1 and 2 are each other's parents; the pose holds neither.
    QTest::newRow("cycle") << QVector<JointModel>{ definedJoint(0, -1), definedJoint(1, 2),
                                                   definedJoint(2, 1), definedJoint(3, 2) }
                           << QList<int>{ 0, 3 } << 3 << -1;
    // Joint 0 names itself as parent and is not in the pose, so the walk up from joint 1 must stop
    // rather than loop.
    QTest::newRow("own parent") << QVector<JointModel>{ definedJoint(0, 0), definedJoint(1, 0) }
                                << QList<int>{ 1 } << 1 << -1;
    // Parent ids 64, -7 and the largest int all lie outside the accepted joint ids, and each must
    // end the walk with -1.
    QTest::newRow("parent 64") << QVector<JointModel>{ definedJoint(0, 64) } << QList<int>{ 0 } << 0
                               << -1;
    QTest::newRow("parent negative")
            << QVector<JointModel>{ definedJoint(0, -7) } << QList<int>{ 0 } << 0 << -1;
    QTest::newRow("parent huge") << QVector<JointModel>{
        definedJoint(0, std::numeric_limits<int>::max())
    } << QList<int>{ 0 } << 0 << -1;
    // Joint 3 names parent 5, beyond the model's count of 4: a stale position.
    QTest::newRow("parent beyond the model")
            << QVector<JointModel>{ definedJoint(0, -1), definedJoint(3, 5) }
            << QList<int>{ 0, 3, 5 } << 3 << -1;
    // Joint 2 names parent 1, a gap of the model.
    QTest::newRow("parent is a gap")
            << QVector<JointModel>{ definedJoint(0, -1), definedJoint(2, 1) }
            << QList<int>{ 0, 1, 2 } << 2 << -1;
}

// Parent chains from the network end, whatever they hold.
void tst_OrvantoViewerEngine::hostileModels()
{
    QFETCH(QVector<JointModel>, model);
    QFETCH(QList<int>, poseIds);
    QFETCH(int, joint);
    QFETCH(int, expected);
    SkeletonTables tables;
    // A stale model with joint 5 present first, so that its record lingers.
    const QVector<JointModel> older = chainModel(8);
    // With the chain of 8 stored first, the beyond-the-model row's -1 shows that the newer model's
    // count of 4 bounds the walk, even though joint 5 was stored earlier and is in the pose.
    tables.storeModel(older.constData(), older.size());
    tables.storeModel(model.constData(), model.size());
    const SkeletonTables::PoseSet set = storedPose(tables, poseOf(1, poseIds));
    QCOMPARE(tables.boneOf(set, joint).joint, expected);

    // And a whole frame of it draws and ends.
    ViewerRig bench(graph);
    QVERIFY(bench.sendModel(model));
    QVERIFY(bench.sendPose(poseOf(1, poseIds)));
    bench.endFrame();
    // A non-null grab shows that painting ran to the end on the same hostile input.
    QVERIFY(!bench.grab().isNull());
}

void tst_OrvantoViewerEngine::idsOutOfRangeAreSkipped()
{
    SkeletonTables tables;
    // Ids -1, 64 and 1000 are dropped and only id 1 is kept, so the count is 2 (highest kept id
    // plus one), with id 0 left as a gap.
    const QVector<JointModel> model = { definedJoint(-1, -1), definedJoint(64, 0),
                                        definedJoint(1, -1), definedJoint(1000, 1) };
    tables.storeModel(model.constData(), model.size());
    QCOMPARE(tables.jointCount(), 2);
    QVERIFY(!tables.hasModelJoint(0)); // a gap
    QVERIFY(tables.hasModelJoint(1));
    // The list has the none entry, then one entry per id: the gap shows as "Joint 0" and joint 1
    // shows its own name, which is empty.
    QCOMPARE(tables.jointItems(), QStringList({ "--- NONE ---", "Joint 0", "" }));

    QVector<JointPose> pose
            = { poseJoint(4, 2, 0, 0, 0), poseJoint(4, 64, 0, 0, 0), poseJoint(4, -3, 0, 0, 0) };
    const SkeletonTables::PoseSet set = storedPose(tables, pose);
    // count keeps all three records, out-of-range ids included; only the lookups reject them.
    QCOMPARE(set.count, 3);
    QCOMPARE(set.skeleton, 4);
    QVERIFY(tables.hasPoseJoint(set, 2));
    QVERIFY(!tables.hasPoseJoint(set, 1));
    // Id 64 is rejected as a pose id, just as it is in the model.
    QVERIFY(!tables.hasPoseJoint(set, 64));
}

// NaN, infinite and huge positions draw neither their dot nor a bone; the
// finite joints of the same skeleton still are.
void tst_OrvantoViewerEngine::nonFinitePositionsAreNotDrawn()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ViewerRig bench(graph);
    bench.canvas()->setPalette(QPalette(Qt::black, Qt::black));
    bench.setCamera(0, 0, 0, 0, 0, 10);
    QVERIFY(bench.sendModel(chainModel(5)));
    // Joint 0 at x = 1 and joint 4 at x = 4 are the finite ones, and their dots are what the
    // checks below sample.
    QVERIFY(bench.sendPose({ poseJoint(1, 0, 1, 0, 2), poseJoint(1, 1, nan, 0, 2),
                             poseJoint(1, 2, inf, 0, -inf), poseJoint(1, 3, 1e300, 0, 1e300),
                             poseJoint(1, 4, 4, 0, 2) }));
    bench.endFrame();
    const QImage image = bench.grab();
    const QPointF a = bench.project(1, 0, 2);
    const QPointF b = bench.project(4, 0, 2);
    // The dots use the text colour that this dark palette yields, as the expected white shows.
    QCOMPARE(image.pixelColor(a.toPoint() + QPoint(0, 1)), QColor(Qt::white));
    QCOMPARE(image.pixelColor(b.toPoint() + QPoint(0, 1)), QColor(Qt::white));
    // Joint 4's parent 3 is present but off any canvas: no bone at all.
    for (int x = int(a.x()) + 8; x < int(b.x()) - 8; ++x)
        QCOMPARE(image.pixelColor(x, int(a.y())), QColor(Qt::black));
}

void tst_OrvantoViewerEngine::twelveSkeletonsAFrameAndEveryCellBack()
{
    ViewerRig bench(graph);
    QVERIFY(bench.sendModel(chainModel(2)));
    // Thirteen skeletons go into one frame; poseSet(11) holding skeleton 12 shows that the
    // thirteenth is dropped rather than replacing an earlier one.
    for (int skeleton = 1; skeleton <= 13; ++skeleton)
        QVERIFY(bench.sendPose(poseOf(skeleton, { 0, 1 })));
    QVERIFY(bench.sendPose({})); // empty
    QVERIFY(bench.sendPose(poseOf(-1, { 0 }))); // no skeleton id
    bench.endFrame();
    QVERIFY(bench.viewer->isFrameShown());
    // No more than 12 pose sets are kept in a frame.
    QCOMPARE(bench.viewer->skeletons().poseSets(), 12);
    QCOMPARE(bench.viewer->skeletons().poseSet(11).skeleton, 12);
    // 16 returns = 1 model cell + 13 poses + the empty cell + the cell with no skeleton id: every
    // cell comes back, whether it was kept or not.
    QCOMPARE(bench.source->returnedCount(), 16);
    int free = 0;
    // freeCells is read through Flow::runIn on the source; 16 matches the pose link's 16 cells, so
    // the viewer holds none of them.
    Flow::runIn(bench.source.data(), [&] { free = bench.source->freeCells("pose"); });
    QCOMPARE(free, 16);
}

// Cells 1 ms apart for ever: the frame is still shown, 40 ms after its start.
void tst_OrvantoViewerEngine::frameEndsUnderSteadyCells()
{
    ViewerRig bench(graph);
    QVERIFY(bench.sendModel(chainModel(2)));
    int shownAt = -1;
    // Each pass sends a cell and then advances 1 ms, so 5 ms of quiet never passes and only the
    // frame's age can end it.
    for (int ms = 0; ms < 100 && shownAt < 0; ++ms) {
        QVERIFY(bench.sendPose(poseOf(1, { 0, 1 })));
        bench.now += 1;
        bench.viewer->onUpdateTimer();
        if (bench.viewer->isFrameShown())
            shownAt = ms;
    }
    QVERIFY2(shownAt >= 39 && shownAt <= 41, qPrintable(QString::number(shownAt)));
    // Skeleton 1 sent about 40 times still fills 12 sets, so the cap counts cells, not distinct
    // skeleton ids.
    QCOMPARE(bench.viewer->skeletons().poseSets(), 12);
}

void tst_OrvantoViewerEngine::skeletonsClearedAfterOneQuietSecond()
{
    ViewerRig bench(graph);
    QVERIFY(bench.sendModel(chainModel(2)));
    QVERIFY(bench.sendPose(poseOf(1, { 0, 1 })));
    bench.endFrame();
    QCOMPARE(bench.viewer->skeletons().poseSets(), 1);
    // 999 ms after the frame ended is still under a second, so the set stays.
    bench.now += 999;
    bench.viewer->onUpdateTimer();
    QCOMPARE(bench.viewer->skeletons().poseSets(), 1);
    // Two more milliseconds make 1001 ms of quiet: the sets are cleared and no frame counts as
    // shown.
    bench.now += 2;
    bench.viewer->onUpdateTimer();
    QVERIFY(!bench.viewer->isFrameShown());
    QCOMPARE(bench.viewer->skeletons().poseSets(), 0);
}

// The form that holds the canvas is deleted: the engine keeps working and a
// new holder gets a new canvas.
void tst_OrvantoViewerEngine::canvasGoneWithItsForm()
{
    ViewerRig bench(graph);
    auto *form = new QWidget;
    bench.knob<PointerKnob>("canvas")->requestValue(form);
    QVERIFY(bench.canvas());
    QCOMPARE(bench.canvas()->parentWidget(), form);
    delete form;
    // The canvas was a child of the form, so deleting the form deletes it too and canvasWidget()
    // reports null.
    QVERIFY(!bench.canvas());
    QVERIFY(bench.sendModel(chainModel(2)));
    QVERIFY(bench.sendPose(poseOf(1, { 0, 1 })));
    bench.endFrame();
    // A pan change and a paint request with no canvas must both go through without failing.
    bench.knob<FloatKnob>("pan")->requestValue(10);
    bench.viewer->onPaintRequested();
    QWidget other;
    // Giving the knob a new holder builds a fresh canvas parented to it.
    bench.knob<PointerKnob>("canvas")->requestValue(&other);
    QCOMPARE(bench.canvas()->parentWidget(), &other);
}

void tst_OrvantoViewerEngine::leftDragTurns_data()
{
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<double>("expectedPan");
    QTest::addColumn<double>("expectedTilt");
    // The numbers fit a full canvas width turning pan by 360 degrees against the drag: 0.25 of the
    // width takes 30 to -60.
    QTest::newRow("quarter to the right") << 30.0 << 0.0 << QPointF(0.25, 0) << -60.0 << 0.0;
    // -170 - 18 = -188, which wraps by 360 to 172; the next row wraps 188 to -172 the other way.
    QTest::newRow("wraps below -180") << -170.0 << 0.0 << QPointF(0.05, 0) << 172.0 << 0.0;
    QTest::newRow("wraps at 180") << 170.0 << 0.0 << QPointF(-0.05, 0) << -172.0 << 0.0;
    // 80 plus a quarter of the height would pass 90, so tilt stops at 90.
    QTest::newRow("tilt clamped") << 0.0 << 80.0 << QPointF(0, 0.25) << 0.0 << 90.0;
}

void tst_OrvantoViewerEngine::leftDragTurns()
{
    QFETCH(double, pan);
    QFETCH(double, tilt);
    QFETCH(QPointF, delta);
    QFETCH(double, expectedPan);
    QFETCH(double, expectedTilt);
    ViewerRig bench(graph);
    bench.knob<FloatKnob>("pan")->requestValue(pan);
    bench.knob<FloatKnob>("tilt")->requestValue(tilt);
    const QPointF start(0.5, 0.5);
    bench.viewer->onMousePressed(start, Qt::LeftButton);
    bench.viewer->onMouseMoved(start + delta, Qt::LeftButton);
    QCOMPARE(bench.knob<FloatKnob>("pan")->value(), expectedPan);
    QCOMPARE(bench.knob<FloatKnob>("tilt")->value(), expectedTilt);
    // After release, further moves leave pan alone, because the drag ended with the button.
    bench.viewer->onMouseReleased(start + delta, Qt::LeftButton);
    bench.viewer->onMouseMoved(start, Qt::LeftButton);
    QCOMPARE(bench.knob<FloatKnob>("pan")->value(), expectedPan);
}

// Level camera at the origin, view 10: dragging right by a tenth moves the
// camera one metre to the left (the scene follows the mouse), and up by a
// tenth one metre down, clamped at the floor.
void tst_OrvantoViewerEngine::rightDragMovesTheCamera()
{
    ViewerRig bench(graph);
    bench.setCamera(0, 0, 0.5, 0, 0, 10);
    bench.viewer->onMousePressed(QPointF(0.5, 0.5), Qt::RightButton);
    // The move is 0.1 right and 0.1 up, since normalised y counts up from the bottom; with view 10
    // a tenth is one metre, so x goes to -1 and z, which would reach -0.5 from 0.5, stops at 0.
    bench.viewer->onMouseMoved(QPointF(0.6, 0.6), Qt::RightButton);
    QCOMPARE(bench.knob<FloatKnob>("posX")->value(), -1.0);
    QVERIFY(qAbs(bench.knob<FloatKnob>("posY")->value()) < 1e-9);
    QCOMPARE(bench.knob<FloatKnob>("posZ")->value(), 0.0);
}

void tst_OrvantoViewerEngine::wheelNarrowsTheView_data()
{
    QTest::addColumn<double>("view");
    QTest::addColumn<double>("steps");
    QTest::addColumn<double>("expected");
    // One notch narrows the view by one; at the low end the view stays at 2, and one notch out
    // from 19.5 ends at 20, not beyond.
    QTest::newRow("one notch") << 11.0 << 1.0 << 10.0;
    QTest::newRow("at the minimum") << 2.0 << 1.0 << 2.0;
    QTest::newRow("back out") << 19.5 << -1.0 << 20.0;
}

void tst_OrvantoViewerEngine::wheelNarrowsTheView()
{
    QFETCH(double, view);
    QFETCH(double, steps);
    QFETCH(double, expected);
    ViewerRig bench(graph);
    bench.knob<FloatKnob>("view")->requestValue(view);
    bench.viewer->onWheelMoved(steps);
    QCOMPARE(bench.knob<FloatKnob>("view")->value(), expected);
}

void tst_OrvantoViewerEngine::modelUpdateKeepsTheSelectedJoint()
{
    ViewerRig bench(graph);
    const Ptr<EnumKnob> joint = bench.knob<EnumKnob>("joint");
    QVERIFY(bench.sendModel({ definedJoint(0, -1, "hips"), definedJoint(1, 0, "head") }));
    // After the none entry, entry i + 1 holds joint i's name.
    QCOMPARE(joint->enumList(), QStringList({ "--- NONE ---", "hips", "head" }));
    joint->requestValue(2);
    QCOMPARE(joint->string(), QString("head"));
    QVERIFY(bench.sendModel({ definedJoint(0, -1, "hips"), definedJoint(1, 0, "spine"),
                              definedJoint(2, 1, "head") }));
    // Selection follows the name: head moves from index 2 to 3 when spine is inserted before it.
    QCOMPARE(joint->value(), 3);
    QVERIFY(bench.sendModel({ definedJoint(0, -1, "hips") }));
    QCOMPARE(joint->enumList(), QStringList({ "--- NONE ---", "hips" }));
    // With head gone, the selection falls back to the none entry at 0.
    QCOMPARE(joint->value(), 0);
}

// Loaded before any model: held by name through a prop's model, saved as it
// was given, chosen once a model has it.
void tst_OrvantoViewerEngine::savedJointSurvivesLoadAndSave()
{
    ViewerRig bench(graph);
    const Ptr<EnumKnob> joint = bench.knob<EnumKnob>("joint");
    const auto savedJoint = [&] {
        QVariant config;
        bench.viewer->saveConfig(config);
        return config.toMap().value("joint").toString();
    };
    // loadConfig succeeds before any model exists and keeps the joint name.
    QVERIFY(bench.viewer->loadConfig(QVariantMap{ { "joint", "head" } }));
    QCOMPARE(savedJoint(), QString("head"));
    QVERIFY(bench.sendModel({ definedJoint(0, -1, "base"), definedJoint(1, 0, "arm") }));
    // A model without head selects none, yet saving still writes head.
    QCOMPARE(joint->value(), 0);
    QCOMPARE(savedJoint(), QString("head"));
    QVERIFY(bench.sendModel({ definedJoint(0, -1, "hips"), definedJoint(1, 0, "head") }));
    QCOMPARE(joint->string(), QString("head"));
    // Once a model names head, it is chosen, at index 2.
    QCOMPARE(joint->value(), 2);
    QCOMPARE(savedJoint(), QString("head"));
}

void tst_OrvantoViewerEngine::mousePositionIsNormalised()
{
    QWidget holder;
    OrvantoViewerWidget canvas(&holder);
    canvas.resize(300, 200);
    // y counts up from the bottom row, so row 199 of a 200-high canvas maps to 0; x is divided by
    // the width, so 150 / 300 = 0.5.
    QCOMPARE(canvas.normalised(QPointF(0, 199)), QPointF(0, 0));
    QCOMPARE(canvas.normalised(QPointF(150, 99.5)), QPointF(0.5, 0.495));
    QSignalSpy wheel(&canvas, &OrvantoViewerWidget::wheelMoved);
    // An angle delta of 240 is two notches of 120, so the signal carries 2.0.
    QWheelEvent event(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &event);
    QCOMPARE(wheel.count(), 1);
    QCOMPARE(wheel.first().first().toReal(), 2.0);
}

// Removal leaves no handle cycle: after a frame, the engine, its factory and
// its company are all destroyed.
void tst_OrvantoViewerEngine::goesWithItsFactory()
{
    // The test uses its own fixture rather than the shared graph, so that its teardown can be
    // checked here.
    Flow::GraphFixture own;
    QPointer<OrvantoViewerEngine> viewer;
    // QPointer tracks each object without holding it, so a null pointer after tearDown means the
    // object was destroyed.
    QPointer<Company> company = own.company.data();
    {
        ViewerRig bench(&own);
        viewer = bench.viewer.data();
        QVERIFY(bench.sendModel(chainModel(2)));
        QVERIFY(bench.sendPose(poseOf(1, { 0, 1 })));
        bench.endFrame();
        QVERIFY(!bench.grab().isNull());
    }
    // The rig's handles are out of scope by now; tearDown must report success and both pointers
    // must have become null.
    QVERIFY(own.tearDown());
    QVERIFY(!viewer);
    QVERIFY(!company);
}

QTEST_MAIN(tst_OrvantoViewerEngine)
#include "tst_orvantoviewerengine.moc"
