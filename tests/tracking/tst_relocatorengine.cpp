/*
 * Tests the relocator engine, which moves the positions of JointPose records by a rotation and a
 * translation set on its panel knobs. build() wires a source on a "tracking" worker, one or more
 * relocators on a "relocating" worker, and a sink on the main factory. setKnobs() writes the knobs
 * in the relocator's thread, and roundTrip() sends one cell from the source and waits for the sink
 * to receive it. Results are compared with known points and with an Eigen reference map. Further
 * slots follow the cells themselves: how many are free on the source afterwards, cells delivered
 * twice, cells held past the relocator's removal, and cells made by the relocator.
 */
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "FlowFixture.h"
#include "Panel.h"
#include "RecordFixture.h"
#include "RelocatorEngine.h"

#include <Eigen/Geometry>

#include <QRandomGenerator>
#include <QtTest>

#include <array>

using namespace Media;

namespace {

// Matches the default LinkCells::source, so after a clean run the source outlet should have this
// many free cells again.
constexpr int poolSize = 4;

using Point = std::array<double, 3>;

struct Knobs
{
    int direction = 0;
    Point pos{};
    Point angles{}; // pan, tilt, roll
    bool active = true;
};

// A pose valve spec whose "type" property reads JointPose; outlets take a capacity in records per
// cell, and inlets use 64.
ValveSpec poseValve(const QString &name, bool isOutlet, int capacity = 64)
{
    return { name, isOutlet, RecordKind::Pose, capacity, QStringLiteral("JointPose") };
}

// Draws positions in [-10, 10) and angles in [-360, 360) degrees, so angles beyond one full turn
// and negative angles are both exercised.
Knobs randomKnobs(QRandomGenerator &random, int direction)
{
    Knobs knobs;
    knobs.direction = direction;
    for (int i = 0; i < 3; ++i) {
        knobs.pos[i] = random.bounded(20.0) - 10;
        knobs.angles[i] = random.bounded(720.0) - 360;
    }
    return knobs;
}

// Each coordinate is drawn in [-20, 20).
QVector<Point> randomPoints(QRandomGenerator &random, int count)
{
    QVector<Point> points(count);
    for (Point &p : points) {
        for (double &v : p)
            v = random.bounded(40.0) - 20;
    }
    return points;
}

// Direction 1 maps p to R p + t, R = Rz(pan) Rx(tilt) Ry(roll); direction 0
// is its inverse.
Point eigenMap(const Knobs &knobs, const Point &p)
{
    // The knobs hold degrees, and Eigen takes radians.
    const double toRad = M_PI / 180;
    const Eigen::Matrix3d r
            = (Eigen::AngleAxisd(knobs.angles[0] * toRad, Eigen::Vector3d::UnitZ())
               * Eigen::AngleAxisd(knobs.angles[1] * toRad, Eigen::Vector3d::UnitX())
               * Eigen::AngleAxisd(knobs.angles[2] * toRad, Eigen::Vector3d::UnitY()))
                      .toRotationMatrix();
    const Eigen::Vector3d t(knobs.pos[0], knobs.pos[1], knobs.pos[2]);
    const Eigen::Vector3d v(p[0], p[1], p[2]);
    // The inverse uses R transposed, since a rotation matrix is orthonormal: R^T (v - t) undoes R
    // v + t.
    const Eigen::Vector3d out = knobs.direction == 1 ? Eigen::Vector3d(r * v + t)
                                                     : Eigen::Vector3d(r.transpose() * (v - t));
    return { out.x(), out.y(), out.z() };
}

} // namespace

// Lets Point be a QTest column type and carried by QVariant in QFETCH.
Q_DECLARE_METATYPE(Point)

// Poses from a source in one worker, relocated in another, read in the main
// factory.
// Cells made for the links: the source's, and the first relocator's for its
// inlet and for its outlet.
struct LinkCells
{
    // The first value is the cell count made on the source outlet link. The other two are the
    // counts for the first relocator's inlet link and for its outlet link to the next stage.
    int source = poolSize;
    int relocatorIn = 0;
    int relocatorOut = 0;
};

class tst_RelocatorEngine : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void knobsAndValves();
    void knownPoints_data();
    void knownPoints();
    void matchesAngleAxisComposition_data();
    void matchesAngleAxisComposition();
    void roundTripIsIdentity_data();
    void roundTripIsIdentity();
    void knobChangeAppliesToTheNextCell();
    void sizeBeyondCapacityStopsAtCapacity();
    void unlinkedOutletSendsStraightBack();
    void cellDeliveredTwiceMovesOnce_data();
    void cellDeliveredTwiceMovesOnce();
    void ownCellsHeldPastRemovalAreFreed();
    void ownOutletCellsStayOnIt();

private:
    // Source -> relocators (in order) -> sink; returns the relocators.
    QList<RelocatorEngine *> build(int relocators, int capacity = 64, LinkCells cells = {});
    void setKnobs(RelocatorEngine *relocator, const Knobs &knobs);
    // Sends the points as one cell and returns what reached the sink.
    ReceivedCell roundTrip(const QVector<Point> &points, int size = -1);
    int freeCells();

    RecordEngine *source = nullptr; // not owned: the graph holds them
    RecordEngine *sink = nullptr;
};

// Also sets source and sink. Relocators after the first are all named "relocator2", and their
// links get no cells of their own; only the first relocator takes counts from cells.
QList<RelocatorEngine *> tst_RelocatorEngine::build(int relocators, int capacity, LinkCells cells)
{
    Factory *tracking = graph->startWorker(QStringLiteral("tracking")).data();
    Factory *relocating = graph->startWorker(QStringLiteral("relocating")).data();
    source = graph->make<RecordEngine>(tracking, [&] {
                      return new RecordEngine(QStringLiteral("source"), tracking,
                                              { poseValve("pose", true, capacity) });
                  }).data();
    sink = graph->make<RecordEngine>(graph->main, [&] {
                    return new RecordEngine(QStringLiteral("sink"), graph->main,
                                            { poseValve("pose", false) });
                }).data();
    QList<RelocatorEngine *> made;
    Ptr<Valve> upstream = source->outlet("pose");
    // Cell count for the link about to be made from upstream; the source outlet's count goes on
    // the first link.
    int upstreamCells = cells.source;
    for (int i = 0; i < relocators; ++i) {
        const QString name = i == 0 ? QStringLiteral("relocator") : QStringLiteral("relocator2");
        made << graph->make<RelocatorEngine>(relocating, [&] {
                         return new RelocatorEngine(name, relocating);
                     }).data();
        // Each link's upstream count creates cells on the outlet, and the downstream count creates
        // cells on the inlet (0 from the second relocator on).
        Valve::link(upstream, upstreamCells, made.last()->inlet("in"),
                    i == 0 ? cells.relocatorIn : 0);
        upstream = made.last()->outlet("out");
        upstreamCells = i == 0 ? cells.relocatorOut : 0;
    }
    // The last outlet, either the source's or a relocator's, feeds the sink, which makes no cells
    // of its own.
    Valve::link(upstream, upstreamCells, sink->inlet("pose"), 0);
    return made;
}

void tst_RelocatorEngine::setKnobs(RelocatorEngine *relocator, const Knobs &knobs)
{
    // The panel is used only inside the relocator's thread, and runIn waits for the lambda before
    // returning.
    Flow::runIn(relocator, [&] {
        const Ptr<Panel> panel = relocator->panel;
        Ptr<BoolKnob>(panel->findKnob("active"))->requestValue(knobs.active);
        Ptr<EnumKnob>(panel->findKnob("direction"))->requestValue(knobs.direction);
        // The first three names take knobs.pos, and the last three take knobs.angles in pan, tilt,
        // roll order.
        const char *names[] = { "posX", "posY", "posZ", "pan", "tilt", "roll" };
        for (int i = 0; i < 6; ++i)
            Ptr<FloatKnob>(panel->findKnob(names[i]))
                    ->requestValue(i < 3 ? knobs.pos[i] : knobs.angles[i - 3]);
    });
}

// Only min(points, cell capacity) records are written. A size >= 0 overrides the cell's declared
// size, so a test can claim more records than were written, or none.
ReceivedCell tst_RelocatorEngine::roundTrip(const QVector<Point> &points, int size)
{
    const int before = sink->receivedCount();
    bool sent = false;
    Flow::runIn(source, [&] {
        sent = source->send("pose", [&](Cell *cell) {
            auto *poses = static_cast<JointPose *>(cell->data);
            // Every record gets fixed cluster, id, rot[1] and length values, so the tests can
            // check that the relocator changes positions only.
            for (int n = 0; n < qMin(points.size(), cell->capacity); ++n) {
                poses[n].cluster = 2;
                poses[n].id = n;
                poses[n].rot[1] = 0.25;
                poses[n].length = 1.5;
                for (int i = 0; i < 3; ++i)
                    poses[n].pos[i] = points[n][i];
            }
            cell->size = size < 0 ? points.size() : size;
            cell->sequence = 77;
        });
    });
    // A failed send yields an empty ReceivedCell, which then fails the caller's size checks.
    if (!sent)
        return {};
    // Waits up to 10 s for the sink's count to grow, pumping the main event loop, because the sink
    // lives in the main factory.
    QDeadlineTimer deadline(10000);
    while (sink->receivedCount() == before && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A timeout also yields an empty ReceivedCell rather than an older one.
    return sink->receivedCount() > before ? sink->received().last() : ReceivedCell{};
}

// The free-cell count is read inside the source's thread.
int tst_RelocatorEngine::freeCells()
{
    int n = 0;
    Flow::runIn(source, [&] { n = source->freeCells("pose"); });
    return n;
}

// Checks the panel's knobs in their child order with their default values, the 0.001 change step
// of each FloatKnob, the two direction items with index 0 being "new to old coordinates", and the
// JointPose type on both valves.
void tst_RelocatorEngine::knobsAndValves()
{
    RelocatorEngine *relocator = build(1).first();
    QStringList knobs;
    QList<double> steps;
    QStringList items;
    QStringList types;
    Flow::runIn(relocator, [&] {
        for (const Ptr<Knob> knob : relocator->panel->children) {
            knobs << knob->objectName() + "=" + knob->variant().toString();
            if (const auto *f = qobject_cast<FloatKnob *>(knob.data()))
                steps << f->changeStep();
        }
        items = Ptr<EnumKnob>(relocator->panel->findKnob("direction"))->enumList();
        for (const char *valve : { "in", "out" })
            types << relocator->findValve(valve, true, true, false)
                             ->properties.value("type")
                             .toString();
    });
    QCOMPARE(knobs.join(','),
             QString("active=true,direction=new to old coordinates,posX=0,posY=0,posZ=0,"
                     "pan=0,tilt=0,roll=0"));
    QCOMPARE(steps, QList<double>({ 0.001, 0.001, 0.001, 0.001, 0.001, 0.001 }));
    QCOMPARE(items, QStringList({ "new to old coordinates", "old to new coordinates" }));
    QCOMPARE(types, QStringList({ "JointPose", "JointPose" }));
}

void tst_RelocatorEngine::knownPoints_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("active");
    QTest::addColumn<Point>("pos");
    QTest::addColumn<Point>("angles");
    QTest::addColumn<Point>("in");
    QTest::addColumn<Point>("out");
    const Point zero{};
    QTest::newRow("all zero, new to old")
            << 0 << true << zero << zero << Point{ 1, 2, 3 } << Point{ 1, 2, 3 };
    QTest::newRow("all zero, old to new")
            << 1 << true << zero << zero << Point{ 1, 2, 3 } << Point{ 1, 2, 3 };
    // Pan is a rotation about z, so with direction 1 it turns +x into +y.
    QTest::newRow("pan 90, old to new")
            << 1 << true << zero << Point{ 90, 0, 0 } << Point{ 1, 0, 0 } << Point{ 0, 1, 0 };
    QTest::newRow("pan 90, new to old")
            << 0 << true << zero << Point{ 90, 0, 0 } << Point{ 0, 1, 0 } << Point{ 1, 0, 0 };
    // Tilt is a rotation about x (+y to +z), and roll is a rotation about y (+z to +x).
    QTest::newRow("tilt 90, old to new")
            << 1 << true << zero << Point{ 0, 90, 0 } << Point{ 0, 1, 0 } << Point{ 0, 0, 1 };
    QTest::newRow("roll 90, old to new")
            << 1 << true << zero << Point{ 0, 0, 90 } << Point{ 0, 0, 1 } << Point{ 1, 0, 0 };
    QTest::newRow("posX 1, old to new")
            << 1 << true << Point{ 1, 0, 0 } << zero << Point{ 5, 6, 7 } << Point{ 6, 6, 7 };
    QTest::newRow("posX 1, new to old")
            << 0 << true << Point{ 1, 0, 0 } << zero << Point{ 5, 6, 7 } << Point{ 4, 6, 7 };
    // Worked with direction 0: R^T((0, 3, 0) - (0, 2, 0)) = Rz(-90)(0, 1, 0) = (1, 0, 0).
    QTest::newRow("pan 90 and posY 2, new to old")
            << 0 << true << Point{ 0, 2, 0 } << Point{ 90, 0, 0 } << Point{ 0, 3, 0 }
            << Point{ 1, 0, 0 };
    // Inactive, the relocator passes positions through whatever the knobs say.
    QTest::newRow("inactive") << 1 << false << Point{ 1, 2, 3 } << Point{ 90, 0, 0 }
                              << Point{ 1, 0, 0 } << Point{ 1, 0, 0 };
}

void tst_RelocatorEngine::knownPoints()
{
    QFETCH(int, direction);
    QFETCH(bool, active);
    QFETCH(Point, pos);
    QFETCH(Point, angles);
    QFETCH(Point, in);
    QFETCH(Point, out);
    RelocatorEngine *relocator = build(1).first();
    setKnobs(relocator, { direction, pos, angles, active });
    // Two equal poses check that every record in the cell is moved, not just the first.
    const ReceivedCell cell = roundTrip({ in, in });
    QCOMPARE(cell.sequence, 77);
    QCOMPARE(cell.poses.size(), 2);
    for (const JointPose &pose : cell.poses) {
        for (int i = 0; i < 3; ++i)
            QVERIFY2(qAbs(pose.pos[i] - out[i]) < 1e-12, qPrintable(QString::number(pose.pos[i])));
        // Only the position moves.
        QCOMPARE(pose.cluster, 2);
        QCOMPARE(pose.rot[1], 0.25);
        QCOMPARE(pose.length, 1.5);
    }
    QCOMPARE(cell.poses[1].id, 1);
    // QTRY keeps polling, because the cell may still be on its way back to the source.
    QTRY_COMPARE(freeCells(), poolSize);
}

void tst_RelocatorEngine::matchesAngleAxisComposition_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("direction");
    // Three seeds times two directions make six rows; a fixed seed makes each row repeatable.
    for (quint32 seed : { 1u, 2u, 3u }) {
        for (int direction : { 0, 1 })
            QTest::addRow("seed %u, direction %d", seed, direction) << seed << direction;
    }
}

void tst_RelocatorEngine::matchesAngleAxisComposition()
{
    QFETCH(quint32, seed);
    QFETCH(int, direction);
    QRandomGenerator random(seed);
    const Knobs knobs = randomKnobs(random, direction);
    const QVector<Point> points = randomPoints(random, 64);
    // A full cell of 64 random points, each compared with the Eigen reference to 1e-12.
    setKnobs(build(1).first(), knobs);
    const ReceivedCell cell = roundTrip(points);
    QCOMPARE(cell.poses.size(), points.size());
    for (int n = 0; n < points.size(); ++n) {
        const Point expected = eigenMap(knobs, points[n]);
        for (int i = 0; i < 3; ++i)
            QVERIFY(qAbs(cell.poses[n].pos[i] - expected[i]) < 1e-12);
    }
}

void tst_RelocatorEngine::roundTripIsIdentity_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : { 11u, 12u, 13u, 14u })
        QTest::addRow("seed %u", seed) << seed;
}

// Two relocators with the same knobs, the first old to new and the second new to old, should give
// back the sent points.
void tst_RelocatorEngine::roundTripIsIdentity()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QList<RelocatorEngine *> relocators = build(2);
    Knobs knobs = randomKnobs(random, 1);
    setKnobs(relocators[0], knobs);
    knobs.direction = 0;
    setKnobs(relocators[1], knobs);
    const QVector<Point> points = randomPoints(random, 64);
    const ReceivedCell cell = roundTrip(points);
    QCOMPARE(cell.poses.size(), points.size());
    for (int n = 0; n < points.size(); ++n) {
        for (int i = 0; i < 3; ++i)
            QVERIFY(qAbs(cell.poses[n].pos[i] - points[n][i]) < 1e-12);
    }
    QTRY_COMPARE(freeCells(), poolSize);
}

// Direction 1 with only posX set maps the origin to (x, 0, 0), so each knob change must show up in
// the next cell.
void tst_RelocatorEngine::knobChangeAppliesToTheNextCell()
{
    RelocatorEngine *relocator = build(1).first();
    const QVector<Point> origin{ Point{} };
    Knobs knobs;
    knobs.direction = 1;
    for (double x : { 1.0, 2.5, -3.0 }) {
        knobs.pos[0] = x;
        setKnobs(relocator, knobs);
        QCOMPARE(roundTrip(origin).poses.value(0).pos[0], x);
    }
    // The transform is rebuilt while inactive too, and used once active again.
    knobs.active = false;
    knobs.pos[0] = 9;
    setKnobs(relocator, knobs);
    // Inactive, the origin passes unchanged even though posX is now 9.
    QCOMPARE(roundTrip(origin).poses.value(0).pos[0], 0.0);
    knobs.active = true;
    setKnobs(relocator, knobs);
    // Reactivated, the relocator uses the 9 set while it was inactive, without any knob being
    // touched again.
    QCOMPARE(roundTrip(origin).poses.value(0).pos[0], 9.0);
}

void tst_RelocatorEngine::sizeBeyondCapacityStopsAtCapacity()
{
    // Source cells hold 4 records each.
    RelocatorEngine *relocator = build(1, 4).first();
    Knobs knobs;
    knobs.direction = 1;
    knobs.pos = { 1, 1, 1 };
    setKnobs(relocator, knobs);
    // A size from upstream past the cell's 4 records: only those 4 move (the
    // sanitizer builds see any write past them).
    const ReceivedCell cell = roundTrip(QVector<Point>(4, Point{ 1, 2, 3 }), 1000);
    // The declared size of 1000 reaches the sink unchanged, but only the 4 records present are
    // delivered, each moved by (1, 1, 1) from (1, 2, 3).
    QCOMPARE(cell.size, 1000);
    QCOMPARE(cell.poses.size(), 4);
    for (const JointPose &pose : cell.poses)
        QCOMPARE((Point{ pose.pos[0], pose.pos[1], pose.pos[2] }), (Point{ 2, 3, 4 }));
    // A cell declaring 0 records passes through with none.
    QCOMPARE(roundTrip({}, 0).poses.size(), 0);
    QTRY_COMPARE(freeCells(), poolSize);
}

// With the sink's inlet unlinked, the relocator's outlet has nowhere to send, so each cell should
// come back to the source at once.
void tst_RelocatorEngine::unlinkedOutletSendsStraightBack()
{
    RelocatorEngine *relocator = build(1).first();
    Knobs knobs;
    knobs.direction = 1;
    knobs.pos = { 5, 0, 0 };
    setKnobs(relocator, knobs);
    sink->inlet("pose")->unlink();
    int freeBefore = freeCells();
    QCOMPARE(freeBefore, poolSize);
    // Three cells of one fresh record each, sent inside the source's thread; their send results
    // are not checked.
    Flow::runIn(source, [&] {
        for (int i = 0; i < 3; ++i)
            source->send("pose", [](Cell *cell) { cell->size = 1; });
    });
    QTRY_COMPARE(source->returnedCount(), 3);
    QCOMPARE(freeCells(), poolSize);
    // Untouched on the way back.
    double x = -1;
    Flow::runIn(source, [&] {
        const Ptr<Valve> out = source->outlet("pose");
        x = 0;
        // Adds up the first record's x over every free cell. Fresh records have x = 0, and a move
        // by posX 5 would add 5 per moved cell, so a sum of 0 means no cell was moved.
        for (int i = 0; i < out->cells.count(); ++i)
            x += static_cast<const JointPose *>(Valve::cellOf(out->cells.at(i))->data)->pos[0];
    });
    QCOMPARE(x, 0.0);
}

void tst_RelocatorEngine::cellDeliveredTwiceMovesOnce_data()
{
    QTest::addColumn<int>("relocators");
    QTest::newRow("one relocator") << 1;
    QTest::newRow("two relocators") << 2;
}

// The source sends one cell twice before anyone can return it: each relocator
// moves its poses once (by -1 in x), the second copy passes as it is, and the
// cell goes back upstream once.
void tst_RelocatorEngine::cellDeliveredTwiceMovesOnce()
{
    QFETCH(int, relocators);
    Knobs knobs;
    knobs.direction = 1;
    knobs.pos = { -1, 0, 0 };
    const QList<RelocatorEngine *> chain = build(relocators);
    for (RelocatorEngine *relocator : chain)
        setKnobs(relocator, knobs);
    // The sink keeps received cells in held instead of returning them, so both deliveries happen
    // before any return.
    sink->returnCells = false;
    Flow::runIn(source, [&] {
        const Ptr<Valve> out = source->outlet("pose");
        ResourcePtr cell;
        // Takes a free cell straight off the source outlet's queue, bypassing RecordEngine::send,
        // and sends the same pointer twice.
        out->cells.popFront(cell);
        static_cast<JointPose *>(Valve::cellOf(cell)->data)->pos[0] = 0;
        Valve::cellOf(cell)->size = 1;
        out->send(cell);
        out->send(cell);
    });
    QTRY_COMPARE(sink->receivedCount(), 2);
    for (const ReceivedCell &cell : sink->received())
        QCOMPARE(cell.poses.value(0).pos[0], -1.0 * relocators);
    // The held cells are returned by hand through the sink's inlet.
    for (const ResourcePtr &cell : qAsConst(sink->held))
        sink->inlet("pose")->send(cell);
    sink->held.clear();
    QTRY_COMPARE(source->returnedCount(), 1);
    QCOMPARE(freeCells(), poolSize);
    // A second return would cross every relocator on its way.
    for (int round = 0; round < 3; ++round) {
        for (RelocatorEngine *relocator : chain)
            Flow::runIn(relocator, [] {});
        Flow::runIn(source, [] {});
    }
    QCOMPARE(source->returnedCount(), 1);
}

// The relocator's own cells (240 poses) on both sides: one forwarded to the
// sink and held there past the relocator's removal, the rest dropped by it.
void tst_RelocatorEngine::ownCellsHeldPastRemovalAreFreed()
{
    // The source outlet gets no cells. The relocator makes 2 for its inlet and 2 for its outlet,
    // so the source can send only with the inlet's cells.
    RelocatorEngine *relocator = build(1, 64, { 0, 2, 2 }).first();
    // The source's 2 free cells come from the relocator's inlet link, since the source made none
    // itself.
    QTRY_COMPARE(freeCells(), 2);
    sink->returnCells = false;
    QVERIFY(roundTrip({ { 1, 2, 3 } }).poses.size() == 1);
    QCOMPARE(sink->held.size(), 1);
    // QPointer goes null once the cell object is deleted, which is what the last check depends on.
    QPointer<Cell> cell = Valve::cellOf(sink->held.first());
    // Capacity 240 marks a cell that the relocator made, not a 64-record source cell.
    QCOMPARE(cell->capacity, 240);
    // The relocator is removed while the sink still holds one of its cells.
    Flow::runIn(relocator, [&] { relocator->remove(); });
    QCOMPARE(static_cast<const JointPose *>(cell->data)->pos[2], 3.0); // still readable
    // Let go in the cell's own thread, which then frees it at once.
    ResourcePtr last = sink->held.takeFirst();
    // The last reference is dropped in the relocator's thread, and the cell is gone by the time
    // runIn returns.
    Flow::runIn(relocator, [&] { last.reset(); });
    QVERIFY(cell.isNull());
}

// Cells made for "out" stay free on it when a forwarded cell comes back: only
// the source's cell goes upstream.
void tst_RelocatorEngine::ownOutletCellsStayOnIt()
{
    // The source keeps its poolSize cells, and the relocator makes 2 for its outlet and none for
    // its inlet.
    RelocatorEngine *relocator = build(1, 64, { poolSize, 0, 2 }).first();
    const auto ownCells = [&] {
        QList<const Resource *> cells;
        Flow::runIn(relocator, [&] {
            const ResourceQueue &free = relocator->outlet("out")->cells;
            for (int i = 0; i < free.count(); ++i) {
                // Telling cells apart by capacity keeps only those that the relocator made for
                // "out".
                if (Valve::cellOf(free.at(i))->capacity == RelocatorEngine::cellCapacity)
                    cells << free.at(i).data();
            }
        });
        return cells;
    };
    const QList<const Resource *> made = ownCells();
    QCOMPARE(made.size(), 2);
    QCOMPARE(roundTrip({ { 1, 2, 3 } }).poses.size(), 1);
    QTRY_COMPARE(source->returnedCount(), 1);
    // Two rounds on both threads let any extra return finish before the counts are checked.
    for (int i = 0; i < 2; ++i) {
        Flow::runIn(relocator, [] {});
        Flow::runIn(source, [] {});
    }
    QCOMPARE(source->returnedCount(), 1);
    QCOMPARE(freeCells(), poolSize);
    // The same two cell objects, in the same order, are free on "out" after the round trip, and
    // none went upstream.
    QCOMPARE(ownCells(), made);
}

QTEST_MAIN(tst_RelocatorEngine)
#include "tst_relocatorengine.moc"
