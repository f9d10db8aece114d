#include "MsgPackSerializerEngine.h"

#include "Cell.h"
#include "Exception.h"
#include "Inlet.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <QDebug>

MEDIA_REGISTER_PTR(MsgPackSerializerEngine)

namespace Media {

MsgPackSerializerEngine::MsgPackSerializerEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("int")))
    , out(new Outlet(QStringLiteral("out")))
{
    announce();
}

MsgPackSerializerEngine::~MsgPackSerializerEngine() = default;

void MsgPackSerializerEngine::createCells(Valve *valve, int count)
{
    if (valve != out.data())
        return;
    RecordCells::create<uint8_t>(valve, count, cellCapacity);
}

void MsgPackSerializerEngine::cellReceived(Valve *valve)
{
    if (valve != in.data())
        return; // an output cell came back and is free again
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        const Cell *input = Valve::cellOf(handle);
        if (input->size > 0 && input->data && !out->partner.isNull() && out->cells.count() > 0)
            encode(input);
        valve->send(handle); // back to the tree's producer
    }
}

void MsgPackSerializerEngine::encode(const Cell *input)
{
    Cell *cell = Valve::cellOf(out->cells.at(0));
    buffer.setData(static_cast<uint8_t *>(cell->data), cell->capacity);
    try {
        serializer.serialize(static_cast<Serialization::Node *>(input->data));
    } catch (const Serialization::Exception &e) {
        // Partial bytes would only make the receiver fail: send nothing.
        if (errorLog.allow(e.what()))
            qDebug() << "MsgPack serializer error after" << buffer.size() << "bytes:" << e.what();
        return; // the cell stays free
    }
    ResourcePtr handle = out->takeCell();
    cell->size = qMin(buffer.size(), cell->capacity);
    cell->copyStamps(*input);
    out->send(handle);
}

} // namespace Media
