/*
 * Turns model and pose record cells into object-tracking node trees on "out". A model cell sends a
 * definition at once and is kept, so that receivePose can repeat it every definitionInterval pose
 * cells. A pose cell holding one skeleton sends one tracking message plus shifted replicas. An
 * empty pose cell sends reports for recently seen skeletons, then an empty message. sendTree asks
 * the writer for a tree only after it has found a free output cell, and that cell keeps the tree
 * until it is reused or destroyed.
 */
#include "OrvantoSerializerEngine.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "EnumKnob.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "JointPose.h"
#include "Node.h"
#include "ObjectTrackingProtocol.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <iostream>

MEDIA_REGISTER_PTR(OrvantoSerializerEngine)

namespace Media {

namespace {

namespace Protocol = ObjectTrackingProtocol;
using Serialization::Node;

// The knobs, the writer and axesAreDistinct all use positions in this list, so its order must
// stay; loadConfig maps saved names back to these positions.
const QStringList axisItems{ "x", "y", "z", "-x", "-y", "-z" };
// Each position is also the negative power of ten of a metre passed to the writer: centimeters, at
// 2, gives -2.
const QStringList unitItems{ "meters", "decimeters", "centimeters", "millimeters" };

} // namespace

OrvantoSerializerEngine::OrvantoSerializerEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , modelIn(new Inlet(QStringLiteral("model")))
    , poseIn(new Inlet(QStringLiteral("pose")))
    , out(new Outlet(QStringLiteral("out")))
    , writer(poolSize)
    , dumper(std::cout)
{
    // -1 marks an id as not watched; receivePose sets 0 when the skeleton is seen, and
    // reportVanishedSkeletons counts on from there.
    std::fill(std::begin(vanishCounters), std::end(vanishCounters), -1);
    panAxis = new EnumKnob(QStringLiteral("panAxis"), Protocol::defaultPanIndex, axisItems);
    tiltAxis = new EnumKnob(QStringLiteral("tiltAxis"), Protocol::defaultTiltIndex, axisItems);
    lengthUnit = new EnumKnob(QStringLiteral("lengthUnit"), 0, unitItems);
    sendRotation = new BoolKnob(QStringLiteral("sendRotation"), false);
    sendLength = new BoolKnob(QStringLiteral("sendLength"), false);
    maxSkelID = new IntKnob(QStringLiteral("maxSkelID"), 0);
    maxSkelID->setMinValue(0)->setMaxValue(16);
    reportVanished = new IntKnob(QStringLiteral("reportVanished"), 0);
    reportVanished->setMinValue(0)->setMaxValue(100);
    replicate = new IntKnob(QStringLiteral("replicate"), 0);
    replicate->setMinValue(0)->setMaxValue(10);
    replicate->setPersistent(false);
    dumpFlag = new BoolKnob(QStringLiteral("dumpFlag"), false);
    dumpFlag->setPersistent(false);
    connect(panAxis.data(), &EnumKnob::valueChanged, this, &OrvantoSerializerEngine::onAxisChanged);
    connect(tiltAxis.data(), &EnumKnob::valueChanged, this,
            &OrvantoSerializerEngine::onAxisChanged);
    connect(lengthUnit.data(), &EnumKnob::valueChanged, this,
            &OrvantoSerializerEngine::onLengthUnitChanged);
    connect(panAxis.data(), &EnumKnob::valueRequested, this,
            &OrvantoSerializerEngine::onPanAxisRequested);
    connect(tiltAxis.data(), &EnumKnob::valueRequested, this,
            &OrvantoSerializerEngine::onTiltAxisRequested);
    announce();
}

OrvantoSerializerEngine::~OrvantoSerializerEngine() = default;

void OrvantoSerializerEngine::onAxisChanged()
{
    // A direct set of a knob bypasses the request slots: the writer keeps
    // the last good pair when this one is not.
    writer.setAxes(panAxis->value(), tiltAxis->value());
}

void OrvantoSerializerEngine::onLengthUnitChanged(int index)
{
    // The units go down from metres one decimal step each; a position
    // outside the list means metres.
    writer.setLengthExp(index >= 0 ? -index : Protocol::metres);
}

void OrvantoSerializerEngine::onPanAxisRequested(int index)
{
    // The request is checked against the writer's tilt, which is the last accepted pair, not
    // against the knob. On a clash the knob keeps its value and emitAll is called in place of a
    // change.
    if (Protocol::axesAreDistinct(index, writer.tiltIndex()))
        panAxis->setValue(index);
    else
        panAxis->emitAll();
}

void OrvantoSerializerEngine::onTiltAxisRequested(int index)
{
    if (Protocol::axesAreDistinct(writer.panIndex(), index))
        tiltAxis->setValue(index);
    else
        tiltAxis->emitAll();
}

bool OrvantoSerializerEngine::loadConfig(const QVariant &value)
{
    QVariantMap map = value.toMap();
    const QString panKey = panAxis->objectName(), tiltKey = tiltAxis->objectName();
    // Only a map naming both axes is handled here. For example, with pan x and tilt y, a load of
    // pan y and tilt x would have pan y refused against the old tilt y. Both axes are therefore
    // set directly and their keys removed before the base class sees the map. Any other shape, or
    // an unknown or equal pair, goes to the base class whole.
    if (value.userType() == QMetaType::QVariantMap && map.contains(panKey)
        && map.contains(tiltKey)) {
        const int pan = axisItems.indexOf(map.value(panKey).toString());
        const int tilt = axisItems.indexOf(map.value(tiltKey).toString());
        if (pan >= 0 && tilt >= 0 && Protocol::axesAreDistinct(pan, tilt)) {
            panAxis->setValue(pan);
            tiltAxis->setValue(tilt);
            map.remove(panKey);
            map.remove(tiltKey);
            return Engine::loadConfig(map);
        }
    }
    return Engine::loadConfig(value);
}

void OrvantoSerializerEngine::createCells(Valve *valve, int count)
{
    if (valve == modelIn.data()) {
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    } else if (valve == poseIn.data()) {
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
    } else {
        // Output cells start with no data and capacity 0; sendTree attaches a tree to a cell when
        // it sends one.
        for (int i = 0; i < count; ++i)
            new Cell(valve, nullptr, 0);
    }
}

void OrvantoSerializerEngine::destroyCell(Valve *, Cell *cell)
{
    if (RecordCells::destroy(cell))
        return;
    // Not a record cell: an outlet cell holding this engine's tree, or none.
    if (cell->data)
        static_cast<Node *>(cell->data)->release();
    cell->data = nullptr;
    cell->capacity = 0;
}

void OrvantoSerializerEngine::cellReceived(Valve *valve)
{
    if (valve == out.data())
        return; // a tree cell back from downstream: free again
    const bool models = valve == modelIn.data();
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        if (models)
            receiveModel(Valve::cellOf(handle));
        else
            receivePose(Valve::cellOf(handle));
        valve->send(handle); // back upstream on every path
    }
}

void OrvantoSerializerEngine::receiveModel(Cell *cell)
{
    // The count is clamped to the size, the capacity and the model array, so the copy cannot
    // overrun. An empty cell changes nothing: the old model stays and keeps being repeated.
    const int count = qBound(0, qMin(cell->size, cell->capacity), int(JointModel::cellCapacity));
    if (count == 0)
        return;
    const auto *records = static_cast<const JointModel *>(cell->data);
    sendTree(cell, [&] { return writer.buildDefinition(records, count); });
    std::copy(records, records + count, model);
    modelCount = count;
    definitionCountdown = definitionInterval;
}

void OrvantoSerializerEngine::receivePose(Cell *cell)
{
    const int count = qBound(0, cell->size, cell->capacity);
    const auto *records = static_cast<const JointPose *>(cell->data);
    const std::int32_t counter = cell->sequence;
    const std::int32_t cluster = count > 0 ? records[0].cluster : 0;
    // Starting from a full countdown of 250, the k-th pose cell sees 251 - k. So the 250th pose
    // cell sends the definition, ahead of its own tracking message, and restarts the count.
    if (definitionCountdown - 1 < 1) {
        definitionCountdown = definitionInterval;
        sendDefinition(cell);
    } else {
        --definitionCountdown;
    }
    if (count > 0) {
        // Only ids 0 to 15 are watched; 0 starts the count of empty cells since the skeleton was
        // last seen.
        if (cluster >= 0 && cluster < vanishIdCount)
            vanishCounters[cluster] = 0;
        sendWithReplicas(cell, count, cluster, counter);
        return;
    }
    reportVanishedSkeletons(cell, counter);
    // lastSentCounter equals counter only when a vanish report for this cell went out. So the
    // empty cluster-0 message is sent only when nothing else was.
    if (lastSentCounter != counter)
        sendWithReplicas(cell, 0, 0, counter);
}

void OrvantoSerializerEngine::reportVanishedSkeletons(const Cell *cell, std::int32_t counter)
{
    const int reports = reportVanished->value();
    static const double noOffset[3] = { 0, 0, 0 };
    for (int id = 0; reports > 0 && id < vanishIdCount; ++id) {
        if (vanishCounters[id] > 0)
            sendTracking(cell, 0, id, counter, noOffset);
    }
    // Trace with reportVanished 2: a seen id holds 0. The first empty cell reports nothing and
    // makes it 1. The second and third empty cells each send a report, and the third sets the id
    // back to -1. With 0, every watched id returns to -1 at once.
    for (std::int32_t &c : vanishCounters) {
        if (c >= reports)
            c = -1;
        else if (c >= 0)
            ++c;
    }
}

void OrvantoSerializerEngine::sendWithReplicas(const Cell *cell, int count, std::int32_t cluster,
                                               std::int32_t counter)
{
    double offset[3] = { 0, 0, 0 };
    sendTracking(cell, count, cluster, counter, offset);
    const int replicas = replicate->value();
    // Replica k carries cluster + k, widened to 64 bits, and offset k in its first component:
    // replicate 2 on cluster 5 sends clusters 5, 6 and 7 at offsets 0, 1 and 2.
    for (int k = 1; k <= replicas; ++k) {
        offset[0] += 1.0;
        sendTracking(cell, count, std::int64_t(cluster) + k, counter, offset);
    }
}

void OrvantoSerializerEngine::sendTracking(const Cell *cell, int count, std::int64_t cluster,
                                           std::int32_t counter, const double offset[3])
{
    const int maxId = maxSkelID->value();
    // maxSkelID 0 passes every cluster; with 3, clusters 4 and up, replicas included, are dropped.
    if (maxId >= 1 && cluster > maxId)
        return;
    const auto *records = static_cast<const JointPose *>(cell->data);
    const auto build = [&] {
        return writer.buildTracking(records, count, cluster, counter, offset,
                                    { sendRotation->value(), sendLength->value() });
    };
    if (sendTree(cell, build))
        lastSentCounter = counter;
}

void OrvantoSerializerEngine::sendDefinition(const Cell *header)
{
    sendTree(header, [&] { return writer.buildDefinition(model, modelCount); });
}

template<class Build>
bool OrvantoSerializerEngine::sendTree(const Cell *header, Build build)
{
    Cell *cell = out->freeCell();
    if (!cell)
        return false; // nobody to take it, or no free cell: not built
    // The free cell still holds the tree of its last send, and that tree is released before a new
    // one is built.
    if (cell->data)
        static_cast<Node *>(cell->data)->release();
    Node *root = build();
    cell->data = root;
    cell->capacity = 1;
    cell->size = 1;
    cell->copyStamps(*header);
    if (dumpFlag->value()) {
        dumper.serialize(root);
        std::cout << '\n' << std::flush;
    }
    out->send(out->takeCell());
    return true;
}

} // namespace Media
