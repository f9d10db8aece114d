/*
 * Encodes each incoming node tree into a byte cell of "out". convert points the write buffer at
 * the output cell's own storage and lets the serializer write the tree there. Only on success does
 * it set the cell's size and stamps and send the cell. Only "out" gets cells from this engine.
 */
#include "MsgPackSerializerEngine.h"

#include "Cell.h"
#include "Exception.h"
#include "RecordCells.h"

#include <QDebug>

MEDIA_REGISTER_PTR(MsgPackSerializerEngine)

namespace Media {

MsgPackSerializerEngine::MsgPackSerializerEngine(const QString &name, ResourcePtr factory)
    : MsgPackEngine(name, factory)
{
    announce();
}

MsgPackSerializerEngine::~MsgPackSerializerEngine() = default;

void MsgPackSerializerEngine::createCells(Valve *valve, int count)
{
    // The inlet gets no cells here; only "out" holds byte cells of cellCapacity.
    if (valve != out.data())
        return;
    RecordCells::create<uint8_t>(valve, count, cellCapacity);
}

void MsgPackSerializerEngine::convert(const Cell *input, Cell *cell)
{
    // Rebinding on each call is needed because the free cell can differ from one message to the
    // next.
    buffer.setData(static_cast<uint8_t *>(cell->data), cell->capacity);
    try {
        serializer.serialize(static_cast<Serialization::Node *>(input->data));
    } catch (const Serialization::Exception &e) {
        // Partial bytes would only make the receiver fail: send nothing.
        if (errorLog.allow(e.what()))
            qDebug() << "MsgPack serializer error after" << buffer.size() << "bytes:" << e.what();
        return; // the cell stays free
    }
    // Clamped so the size never exceeds the cell's storage.
    cell->size = qMin(buffer.size(), cell->capacity);
    cell->copyStamps(*input);
    out->send(out->takeCell());
}

} // namespace Media
