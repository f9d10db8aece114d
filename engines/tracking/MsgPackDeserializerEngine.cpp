#include "MsgPackDeserializerEngine.h"

#include "Cell.h"
#include "Exception.h"
#include "ParseNodeException.h"
#include "RecordCells.h"

#include <QDebug>

MEDIA_REGISTER_PTR(MsgPackDeserializerEngine)

namespace Media {

using Serialization::Node;

MsgPackDeserializerEngine::MsgPackDeserializerEngine(const QString &name, ResourcePtr factory)
    : MsgPackEngine(name, factory)
{
    announce();
}

MsgPackDeserializerEngine::~MsgPackDeserializerEngine() = default;

void MsgPackDeserializerEngine::createCells(Valve *valve, int count)
{
    if (valve == in.data()) {
        RecordCells::create<uint8_t>(valve, count, cellCapacity);
        return;
    }
    for (int i = 0; i < count; ++i)
        new Cell(valve, nullptr, 0);
}

// A byte cell is freed as made; any other holds a tree of this engine's pool.
void MsgPackDeserializerEngine::destroyCell(Valve *, Cell *cell)
{
    if (!RecordCells::destroy(cell))
        releaseTree(cell);
}

void MsgPackDeserializerEngine::releaseTree(Cell *cell)
{
    if (cell->data)
        static_cast<Node *>(cell->data)->release();
    cell->data = nullptr;
    cell->capacity = 0;
    cell->size = 0;
}

// A tree that comes back is released when its cell is reused.
void MsgPackDeserializerEngine::convert(const Cell *input, Cell *cell)
{
    // The old tree goes back first, so the pool serves the new one from it.
    releaseTree(cell);
    const int length = qMin(input->size, input->capacity);
    buffer.setData(static_cast<uint8_t *>(input->data), input->capacity, length);
    Node *tree = nullptr;
    try {
        tree = deserializer.deserialize(&pool);
    } catch (const Serialization::Exception &e) {
        if (const auto *parse = dynamic_cast<const Serialization::ParseNodeException *>(&e)) {
            if (parse->tree())
                parse->tree()->release();
        }
        if (errorLog.allow(e.what()))
            qDebug() << "MsgPack deserializer error after"
                     << buffer.total() + int(buffer.position() - buffer.data())
                     << "bytes:" << e.what();
        return; // the cell stays free and empty
    }
    if (!tree)
        return;
    cell->data = tree;
    cell->capacity = 1;
    cell->size = 1;
    cell->copyStamps(*input);
    out->send(out->takeCell());
}

} // namespace Media
