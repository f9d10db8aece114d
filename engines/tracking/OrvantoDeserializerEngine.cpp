/*
 * Turns node-tree messages on "in" into joint records. Definition messages fill a JointModel cell
 * on "model", and every other kind is read as tracking into a JointPose cell on "pose". Records
 * are written straight into the oldest free cell of the outlet, which is sent only when at least
 * one record was read. With no free cell the message is dropped, and in every case the input cell
 * goes back at once.
 */
#include "OrvantoDeserializerEngine.h"

#include "Cell.h"
#include "Exception.h"
#include "Inlet.h"
#include "JointModel.h"
#include "JointPose.h"
#include "Node.h"
#include "ObjectTrackingProtocol.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <QDebug>

MEDIA_REGISTER_PTR(OrvantoDeserializerEngine)

namespace Media {

using Serialization::Exception;
using Serialization::Node;

namespace {

// Sends the oldest free cell of valve, filled with n records.
void sendFirst(Valve *valve, int n, qint64 timestamp, int sequence, double tag)
{
    // This is the same cell the reader just filled: nothing takes a cell between the caller's
    // freeCell and this one, so it is still the oldest free. Callers check it is non-null first.
    Cell *cell = valve->freeCell();
    // A count above capacity is cut to capacity.
    cell->size = qMin(n, cell->capacity);
    cell->stamp(timestamp, sequence, tag);
    valve->send(valve->takeCell());
}

} // namespace

OrvantoDeserializerEngine::OrvantoDeserializerEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , model(new Outlet(QStringLiteral("model")))
    , pose(new Outlet(QStringLiteral("pose")))
{
    model->properties.insert(QStringLiteral("type"), QStringLiteral("JointModel"));
    pose->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));
    announce();
}

OrvantoDeserializerEngine::~OrvantoDeserializerEngine() = default;

void OrvantoDeserializerEngine::createCells(Valve *valve, int count)
{
    // The inlet gets no cells here; its trees come from upstream.
    if (valve == model.data())
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    else if (valve == pose.data())
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
}

void OrvantoDeserializerEngine::cellReceived(Valve *valve)
{
    if (valve != in.data())
        return; // a record cell came back and is free again
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        const Cell *input = Valve::cellOf(handle);
        // An empty or dataless cell is skipped but still returned below.
        if (input->size > 0 && input->data) {
            try {
                readMessage(input);
            } catch (const Exception &e) {
                // The limiter keeps a stream of bad messages from flooding the log.
                if (invalidLog.allow(e.what()))
                    qDebug() << objectName() << "-> Invalid Orvanto protocol:" << e.what();
            }
        }
        valve->send(handle); // back to the tree's producer
    }
}

void OrvantoDeserializerEngine::readMessage(const Cell *input)
{
    Node *root = static_cast<Node *>(input->data);
    if (ObjectTrackingReader::kindOf(root) == ObjectTrackingProtocol::Definition)
        sendDefinition(input, root);
    else
        sendTracking(input, root);
}

void OrvantoDeserializerEngine::sendDefinition(const Cell *input, Node *root)
{
    Valve *valve = model.data();
    Cell *cell = valve->freeCell();
    if (!cell)
        return; // dropped: nobody can take it
    // The records go straight into the free cell's storage, bounded by its capacity.
    const int n
            = reader.readDefinition(root, static_cast<JointModel *>(cell->data), cell->capacity);
    // Zero records sends nothing, and the cell stays free for the next message.
    if (n > 0)
        sendFirst(valve, n, input->timestamp, input->sequence, input->tag);
}

void OrvantoDeserializerEngine::sendTracking(const Cell *input, Node *root)
{
    Valve *valve = pose.data();
    Cell *cell = valve->freeCell();
    if (!cell)
        return; // dropped: nobody can take it
    ObjectTrackingReader::Counter counter;
    const int n = reader.readTracking(root, static_cast<JointPose *>(cell->data), cell->capacity,
                                      &counter);
    // A counter in the message replaces the input's sequence and clears the tag. For example, a
    // present counter of 42 gives sequence 42 and tag 0. Otherwise the input's sequence and tag
    // pass through unchanged.
    if (n > 0)
        sendFirst(valve, n, input->timestamp, counter.present ? counter.value : input->sequence,
                  counter.present ? 0 : input->tag);
}

} // namespace Media
