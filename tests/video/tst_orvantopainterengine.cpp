/*
 * Tests an engine that turns joint models, skeleton poses and camera parameters into painter
 * command lists. Each test first calls build, which wires a "sources" record engine into the
 * overlay, running on its own worker, and the overlay's "painter out" into a "lists" record
 * engine. Tests then push records through sendModel, sendPose and sendCamera and read the list
 * that trigger waits for. The shared manual clock never moves by itself, so every pose sent before
 * a trigger lands in one pose set. The static helpers check lens projection directly, and the last
 * test checks that cells the overlay made are freed after its removal.
 */
#include "FlowFixture.h"
#include "RecordFixture.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "IntKnob.h"
#include "LensProjection.h"
#include "ManualClock.h"
#include "OrvantoPainterEngine.h"
#include "PainterCommandList.h"
#include "Panel.h"
#include "Valve.h"

#include <QtTest>

#include <cmath>

using namespace Media;

namespace {

using P = PainterCommand;

// A camera at the studio origin whose projection frame is the studio frame:
// a point (x, y, -10) lies 10 m in front; 1 pixel per 0.05 mm, 201 x 101
// pixels, so (0, 0, -10) projects to (100, 50).
CameraParameters plainCamera()
{
    // With a 10.05 mm chip over 201 pixels and 5.05 mm over 101, both axes give 20 pixels per mm,
    // so a point 1 m off axis at 10 m lands 1 mm, or 20 pixels, from the centre.
    CameraParameters c;
    c.focalLength = 10;
    c.chipWidth = 10.05;
    c.chipHeight = 5.05;
    c.imageWidth = 201;
    c.imageHeight = 101;
    // Recomputes the derived image quantities from the fields above; pinhole and projection read
    // pixelsPerMmX/Y and principalPointX/Y from the result.
    c.updateImageQuantities();
    return c;
}

// Where the pinhole puts a point of the plain camera, in pixels.
QPointF pinhole(double x, double y, double z)
{
    const CameraParameters c = plainCamera();
    // Similar triangles: x * 10 / -z is the chip offset in mm, scaled to pixels and moved to the
    // centre (100, 50); y is not flipped. For example (1, 1, -10) gives (120, 70).
    return { x * 10 / -z * c.pixelsPerMmX + 100, y * 10 / -z * c.pixelsPerMmY + 50 };
}

// One model entry as the tests write it; a parent of -1 marks a root.
struct Joint
{
    int id;
    int parent;
};

// Gives how many items follow each opcode in a command list, so a walker can step from opcode to
// opcode; any opcode not listed, such as PushPoint or End, takes none.
int operandsOf(int opcode)
{
    switch (P(opcode)) {
    case P::MoveTo:
    case P::MoveBy:
    case P::LineBy:
    case P::LineTo:
    case P::RectangleBy:
    case P::FillRectangleBy:
    case P::IgnoreTextNumber:
        return 2;
    case P::SetColor:
        return 3;
    case P::SetX:
    case P::SetY:
    case P::MoveXBy:
    case P::MoveYBy:
    case P::IgnoreNumber:
    case P::SetPaletteColor:
    case P::HorizontalLineBy:
    case P::VerticalLineBy:
    case P::SetTextAnchor:
    case P::SetTextSize:
    case P::DrawText:
        return 1;
    default:
        return 0;
    }
}

} // namespace

class tst_OrvantoPainterEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void emptyOverlay();
    void oneJointBeforeAnyModel();
    void delayNumbersTheList();
    void bonesReachTheNearestPosedAncestor();
    void jointsBehindOrOutside();
    void skeletonColours_data();
    void skeletonColours();
    void parentCyclesAndStaleJointsDrawNoBones();
    void thirteenthSkeletonIsDroppedAndRepeatsReplace();
    void nonFiniteCameraDrawsNothing();
    void fullSkeletonsGiveWholeCommands();
    void projection_data();
    void projection();
    void cellsHeldPastRemovalAreFreed_data();
    void cellsHeldPastRemovalAreFreed();

private:
    void releaseHandles() override;
    // listCells is passed to the link from "painter out" to "lists"; every test here uses the
    // default.
    void build(int listCells = 2);
    void sendModel(const QList<Joint> &joints);
    void sendPose(int cluster, const QList<int> &ids, const QList<QVector<double>> &positions);
    void sendCamera(const CameraParameters &c);
    QVariantList trigger(int sequence = 1);

    // Stands still, so a pose set ends only when a test moves it on.
    ManualClock clock;
    Ptr<Factory> worker;
    Ptr<OrvantoPainterEngine> overlay;
    Ptr<RecordEngine> sources;
    Ptr<RecordEngine> lists;
};

// The worker is reset last, after the overlay that was made on it.
void tst_OrvantoPainterEngine::releaseHandles()
{
    overlay.reset();
    sources.reset();
    lists.reset();
    worker.reset();
}

void tst_OrvantoPainterEngine::build(int listCells)
{
    // The manual clock goes in before the overlay is made, so the overlay only ever sees the clock
    // the tests move.
    graph->company->setTimer(clock.clone());
    worker = graph->startWorker(QStringLiteral("overlay"));
    overlay = graph->make<OrvantoPainterEngine>(
            worker, [&] { return new OrvantoPainterEngine(QStringLiteral("overlay"), worker); });
    sources = graph->make<RecordEngine>(graph->main, [&] {
        // The 64 record slots for model and pose match the most joints any test writes into one
        // cell.
        return new RecordEngine(QStringLiteral("sources"), graph->main,
                                { { "model", true, RecordKind::Model, 64, "JointModel" },
                                  { "pose", true, RecordKind::Pose, 64, "JointPose" },
                                  { "camera", true, RecordKind::Camera, 1, "" },
                                  { "trigger", true, RecordKind::Bytes, 8, "" } });
    });
    lists = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("lists"), graph->main,
                                { { "lists", false, RecordKind::Items, 0, "" } });
    });
    Valve::link(sources->outlet("model"), 0, overlay->inlet("model"), 2);
    Valve::link(sources->outlet("pose"), 0, overlay->inlet("pose"), 16);
    Valve::link(sources->outlet("camera"), 0, overlay->inlet("cam param in"), 2);
    Valve::link(sources->outlet("trigger"), 2, overlay->inlet("trigger"), 0);
    Valve::link(overlay->outlet("painter out"), listCells, lists->inlet("lists"), 0);
    // The engine is switched on from its own context, and a valid camera is sent so that every
    // test starts able to project; tests needing another camera send it afterwards.
    Flow::runIn(overlay.data(), [&] { overlay->switchEngineOnOff(true); });
    sendCamera(plainCamera());
}

void tst_OrvantoPainterEngine::sendModel(const QList<Joint> &joints)
{
    Flow::runIn(sources.data(), [&] {
        QVERIFY(sources->send("model", [&](Cell *cell) {
            auto *records = static_cast<JointModel *>(cell->data);
            for (int i = 0; i < joints.size(); ++i) {
                records[i].id = joints[i].id;
                records[i].parent = joints[i].parent;
                records[i].name = QByteArray("joint") + QByteArray::number(i);
            }
            // The size marks how many of the written records count.
            cell->size = joints.size();
        }));
    });
}

void tst_OrvantoPainterEngine::sendPose(int cluster, const QList<int> &ids,
                                  const QList<QVector<double>> &positions)
{
    Flow::runIn(sources.data(), [&] {
        QVERIFY(sources->send("pose", [&](Cell *cell) {
            auto *records = static_cast<JointPose *>(cell->data);
            for (int i = 0; i < ids.size(); ++i) {
                // Every record of one send gets the same cluster, which the tests treat as the
                // skeleton number.
                records[i].cluster = cluster;
                records[i].id = ids[i];
                for (int k = 0; k < 3; ++k)
                    records[i].pos[k] = positions[i][k];
            }
            cell->size = ids.size();
        }));
    });
}

void tst_OrvantoPainterEngine::sendCamera(const CameraParameters &c)
{
    Flow::runIn(sources.data(), [&] {
        QVERIFY(sources->send("camera", [&](Cell *cell) {
            *static_cast<CameraParameters *>(cell->data) = c;
            cell->size = 1;
        }));
    });
}

// The list made for one trigger, End marker included.
QVariantList tst_OrvantoPainterEngine::trigger(int sequence)
{
    // The count is taken before sending, so the wait is for exactly one new list. On a timeout the
    // one-item "no list" result makes the callers' comparisons fail instead of reading an older
    // list.
    const int before = lists->receivedCount();
    Flow::runIn(sources.data(), [&] {
        QVERIFY(sources->send("trigger", [&](Cell *cell) { cell->sequence = sequence; }));
    });
    if (!QTest::qWaitFor([&] { return lists->receivedCount() == before + 1; }))
        return { "no list" };
    return lists->received().last().items;
}

void tst_OrvantoPainterEngine::emptyOverlay()
{
    build();
    // With nothing posed only the frame of a list remains: two PushPoints and End.
    QCOMPARE(trigger(), QVariantList({ int(P::PushPoint), int(P::PushPoint), int(P::End) }));
}

void tst_OrvantoPainterEngine::oneJointBeforeAnyModel()
{
    build();
    // A pose arriving before any model still gets its joint box.
    sendPose(1, { 0 }, { { 0, 0, -10 } });
    const QVariantList items = trigger();
    // Expected: PushPoint, skeleton 1's colour 18, white 26, then four squares centred on (100,
    // 50) with half-sides 4 down to 1, the colour switching back to 18 before the inner two. That
    // is 5 + 4 * 6 + 2 + 2 = 33 items.
    QVariantList expected{ int(P::PushPoint), int(P::SetPaletteColor), 18, int(P::SetPaletteColor),
                           26 };
    for (int half = 4; half >= 1; --half) {
        if (half == 2)
            expected << int(P::SetPaletteColor) << 18;
        // For half 4 this gives MoveTo 96, 46 and RectangleBy 8, 8.
        expected << int(P::MoveTo) << 100.0 - half << 50.0 - half << int(P::RectangleBy)
                 << 2.0 * half << 2.0 * half;
    }
    expected << int(P::PushPoint) << int(P::End);
    QCOMPARE(items.size(), 33);
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(qFuzzyCompare(items[i].toDouble() + 1, expected[i].toDouble() + 1),
                 qPrintable(QString::number(i)));
    // The numeric comparison above ignores type, so types are checked apart: item 1 is an int
    // opcode, item 7 the first square's y of 46 as a double.
    QCOMPARE(items[1].userType(), int(QMetaType::Int));
    QCOMPARE(items[7].userType(), int(QMetaType::Double));
}

void tst_OrvantoPainterEngine::delayNumbersTheList()
{
    build();
    Flow::runIn(overlay.data(),
                [&] { Ptr<IntKnob>(overlay->panel->findKnob("delay"))->setValue(3); });
    trigger(100);
    QCOMPARE(lists->received().last().sequence, 97);
}

void tst_OrvantoPainterEngine::bonesReachTheNearestPosedAncestor()
{
    build();
    // Joint 1 is left unposed, so the bone from joint 2 must skip past it to joint 0; joints 0 and
    // 3 are roots.
    sendModel({ { 0, -1 }, { 1, 0 }, { 2, 1 }, { 3, -1 } });
    sendPose(2, { 0, 2, 3 }, { { 0, 0, -10 }, { 1, 1, -10 }, { -1, 0, -10 } });
    const QVariantList items = trigger();
    // With the plain camera p0 is (100, 50) and p2 is (120, 70).
    const QPointF p0 = pinhole(0, 0, -10), p2 = pinhole(1, 1, -10);
    int bones = 0;
    // Stopping five short of the end keeps the reads at i + 2 inside the list.
    for (int i = 0; i + 5 < items.size(); ++i) {
        if (items[i].toInt() == int(P::LineTo)) {
            ++bones;
            QCOMPARE(items[i - 3].toInt(), int(P::MoveTo));
            QCOMPARE(items[i - 2].toDouble(), p2.x());
            QCOMPARE(items[i - 1].toDouble(), p2.y());
            QCOMPARE(items[i + 1].toDouble(), p0.x());
            QCOMPARE(items[i + 2].toDouble(), p0.y());
        }
    }
    QCOMPARE(bones, 1); // joint 3's parent is -1: no bone
    QCOMPARE(items[2].toInt(), 6); // skeleton 2 is green
}

void tst_OrvantoPainterEngine::jointsBehindOrOutside()
{
    build();
    // Behind the camera: nothing; in front but outside the image: a box.
    sendPose(1, { 0, 1 }, { { 0, 0, 10 }, { 5.3, 0, -10 } });
    const QVariantList items = trigger();
    QCOMPARE(items.size(), 4 + 28 + 1);
    QVERIFY(items[5 + 1].toDouble() > 201);
}

void tst_OrvantoPainterEngine::skeletonColours_data()
{
    QTest::addColumn<int>("skeleton");
    QTest::addColumn<int>("palette");
    // Skeletons 1 to 12 each have a palette entry; 0, 13 and negative numbers fall back to 13.
    QTest::newRow("0: grey") << 0 << 13;
    QTest::newRow("1: red") << 1 << 18;
    QTest::newRow("3: yellow") << 3 << 24;
    QTest::newRow("6: cyan") << 6 << 8;
    QTest::newRow("7: half red") << 7 << 9;
    QTest::newRow("12: half cyan") << 12 << 4;
    QTest::newRow("13: grey") << 13 << 13;
    QTest::newRow("-2: grey") << -2 << 13;
}

// The skeleton's colour starts its block and fills the inner two squares of
// each joint box; the outer two are white.
void tst_OrvantoPainterEngine::skeletonColours()
{
    QFETCH(int, skeleton);
    QFETCH(int, palette);
    build();
    sendPose(skeleton, { 0 }, { { 0, 0, -10 } });
    const QVariantList items = trigger();
    QCOMPARE(items.size(), 33);
    // Sixteen items separate the block colour at item 1 from the second SetPaletteColor at item
    // 17.
    const int innerSquares = 2 + 2 + 2 * 6; // block colour, white, two outer squares
    for (int at : { 1, 1 + innerSquares }) {
        QCOMPARE(items[at].toInt(), int(P::SetPaletteColor));
        QCOMPARE(items[at + 1].toInt(), palette);
    }
}

void tst_OrvantoPainterEngine::parentCyclesAndStaleJointsDrawNoBones()
{
    build();
    // 0 and 1 are each other's parents, 2 is posed with an unposed cycle above
    // it; joint 5 lies beyond the model's count.
    sendModel({ { 0, 1 }, { 1, 0 }, { 2, 1 } });
    sendPose(1, { 2, 5 }, { { 0, 0, -10 }, { 1, 1, -10 } });
    const QVariantList items = trigger();
    QVERIFY(!items.contains(int(P::LineTo)));
    QCOMPARE(items.size(), 4 + 2 * 28 + 1);
}

void tst_OrvantoPainterEngine::thirteenthSkeletonIsDroppedAndRepeatsReplace()
{
    build();
    for (int s = 1; s <= 13; ++s)
        sendPose(s, { 0 }, { { 0, 0, -10 } });
    // Each skeleton block is 30 items, its colour pair plus a 28-item box; a 13th block would make
    // the list longer than 363.
    sendPose(3, { 0 }, { { 1, 0, -10 } }); // the same skeleton again: replaces its poses
    QVariantList items = trigger();
    QCOMPARE(items.size(), 2 + 12 * 30 + 1);
    // Each block of 30 items opens with its skeleton's colour: 1 to 12 in
    // order, the 13th left out.
    const QList<int> colours{ 18, 6, 24, 2, 20, 8, 9, 3, 12, 1, 10, 4 };
    for (int block = 0; block < colours.size(); ++block) {
        QCOMPARE(items[1 + 30 * block].toInt(), int(P::SetPaletteColor));
        QCOMPARE(items[2 + 30 * block].toInt(), colours[block]);
    }
    // Skeleton 3's block starts at item 61. After its colour pair at 61 and 62 and the white pair
    // at 63 and 64 comes MoveTo at 65, whose x must be 120 - 4 = 116 for the repeated pose at x =
    // 1.
    const int third = 1 + 2 * 30 + 2; // skeleton 3's first joint box move
    QCOMPARE(items[third + 2].toInt(), int(P::MoveTo));
    QCOMPARE(items[third + 3].toDouble(), pinhole(1, 0, -10).x() - 4);
}

void tst_OrvantoPainterEngine::nonFiniteCameraDrawsNothing()
{
    build();
    CameraParameters broken = plainCamera();
    broken.focalLength = qQNaN();
    sendCamera(broken);
    sendPose(1, { 0 }, { { 0, 0, -10 } });
    // Five items are the 33 of one drawn joint without its 28-item box.
    QCOMPARE(trigger().size(), 5);
    CameraParameters division = plainCamera();
    // k2 of 1000000 is the value the projection test treats as the division model.
    division.k2 = 1000000;
    division.k1 = 1e6; // a negative radicand for every point off the axis
    sendCamera(division);
    clock.advance(10); // a new pose set
    // Calling the update handler on the overlay's thread after the clock moves closes the earlier
    // set, so the first pose does not reach the next list.
    Flow::runIn(overlay.data(), [&] { overlay->onUpdateTimer(); });
    sendPose(1, { 0 }, { { 1, 1, -10 } });
    QCOMPARE(trigger().size(), 5);
}

void tst_OrvantoPainterEngine::fullSkeletonsGiveWholeCommands()
{
    build();
    QList<Joint> model;
    QList<int> ids;
    QList<QVector<double>> positions;
    for (int j = 0; j < 64; ++j) {
        // A 64-joint chain, each joint the child of the one before, repeated for 12 skeletons,
        // asks for more than one list can hold.
        model.append({ j, j - 1 });
        ids.append(j);
        positions.append({ 0.01 * j, 0.005 * j, -10 });
    }
    sendModel(model);
    for (int s = 1; s <= 12; ++s)
        sendPose(s, ids, positions);
    const QVariantList items = trigger();
    // The list stays within 8000 items, the size the cell test below gives for a list.
    QVERIFY(items.size() <= 8000);
    QCOMPARE(items.last().toInt(), int(P::End));
    int i = 0;
    // Stepping by each opcode's operand count must land on an opcode every time and end exactly on
    // End, so no command was cut between its operands.
    while (items[i].toInt() != int(P::End)) {
        const int opcode = items[i].toInt();
        QVERIFY2(opcode >= 100, qPrintable(QString("item %1 is no opcode").arg(i)));
        i += 1 + operandsOf(opcode);
        QVERIFY(i < items.size());
    }
    QCOMPARE(i, items.size() - 1);
}

void tst_OrvantoPainterEngine::projection_data()
{
    QTest::addColumn<double>("k1");
    QTest::addColumn<double>("k2");
    QTest::newRow("pinhole") << 0.0 << 0.0;
    QTest::newRow("polynomial") << 0.002 << -0.00001;
    // The large k2 marks the division model, matching the branch below.
    QTest::newRow("division") << -0.003 << 1000000.0;
}

// Each lens written out forwards: distorting the computed chip position again
// must give the pinhole position.
void tst_OrvantoPainterEngine::projection()
{
    QFETCH(double, k1);
    QFETCH(double, k2);
    CameraParameters c = plainCamera();
    c.k1 = k1;
    c.k2 = k2;
    // The radius limit is computed once for the camera and passed into every projection.
    const double limit = squaredRadiusLimit(c);
    const double centre[3] = { 0, 0, -10 }, behind[3] = { 0, 0, 10 };
    const LensProjection onAxis = projectThroughLens(centre, c, limit);
    QVERIFY(onAxis.inside);
    QCOMPARE(onAxis.x, c.principalPointX);
    QCOMPARE(onAxis.y, c.principalPointY);
    QVERIFY(!projectThroughLens(behind, c, limit).positioned);
    const double point[3] = { 1.5, -1, -10 };
    const LensProjection p = projectThroughLens(point, c, limit);
    QVERIFY(p.inside);
    const double x = (p.x - c.principalPointX) / c.pixelsPerMmX;
    const double y = (p.y - c.principalPointY) / c.pixelsPerMmY;
    // The pinhole chip position is (1.5, -1) mm: 1.5 m and -1 m scaled by 10 mm over 10 m.
    const double pinX = 1.5, pinY = -1; // focal length 10 over 10 m
    const double d2 = x * x + y * y;
    double back;
    // Each model is applied forwards to the computed chip position and must give back the pinhole
    // position within 1e-9 mm.
    if (k2 >= 1000000)
        back = 1 / (1 + k1 * d2); // the division model maps chip to pinhole
    else
        back = 1 + k1 * d2 + k2 * d2 * d2;
    QVERIFY(std::fabs(x * back - pinX) < 1e-9);
    QVERIFY(std::fabs(y * back - pinY) < 1e-9);
    // Beyond the farthest chip corner nothing is positioned.
    const double far[3] = { 400, 0, -10 };
    QVERIFY(!projectThroughLens(far, c, limit).positioned);
}

void tst_OrvantoPainterEngine::cellsHeldPastRemovalAreFreed_data()
{
    QTest::addColumn<QString>("outlet"); // of the partner that holds the cell
    QTest::newRow("model") << "model";
    QTest::newRow("pose") << "pose";
    QTest::newRow("camera") << "camera";
    // An empty name selects the list cell that "lists" received instead of a cell on a sources
    // outlet.
    QTest::newRow("list") << "";
}

// A cell the overlay made outlives its removal downstream or on a partner's
// outlet; when let go it dies and its payload is freed as made (under
// LeakSanitizer a list cell freed as nothing leaks its 8000 items).
void tst_OrvantoPainterEngine::cellsHeldPastRemovalAreFreed()
{
    QFETCH(QString, outlet);
    build();
    ResourcePtr kept;
    QPointer<Cell> cell;
    if (outlet.isEmpty()) {
        // With returnCells off, "lists" keeps the received cell in held, so the test can take its
        // reference.
        Flow::runIn(lists.data(), [&] { lists->returnCells = false; });
        trigger();
        Flow::runIn(lists.data(), [&] {
            QCOMPARE(lists->held.size(), 1);
            kept = lists->held.takeFirst();
            cell = Valve::cellOf(kept);
        });
    } else {
        Flow::runIn(sources.data(), [&] {
            QVERIFY(sources->outlet(outlet)->cells.count() > 0);
            // Taking the cell off the outlet leaves the test holding a reference that the
            // overlay's removal cannot drop.
            sources->outlet(outlet)->cells.popFront(kept);
            cell = Valve::cellOf(kept);
        });
    }
    QVERIFY(cell);
    // The overlay is removed while the cell is still held; resetting kept then drops the last
    // reference, and the QPointer turns null once the cell is destroyed.
    Flow::runIn(overlay.data(), [&] { overlay->remove(); });
    kept.reset();
    QTRY_VERIFY(cell.isNull());
}

QTEST_MAIN(tst_OrvantoPainterEngine)
#include "tst_orvantopainterengine.moc"
