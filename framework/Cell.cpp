#include "Cell.h"

#include "Engine.h"
#include "Valve.h"

#include <QDebug>

MEDIA_REGISTER_PTR(Cell)

namespace Media {

Cell::Cell(ResourcePtr valveHandle, void *data, int capacity)
    : Resource(valveHandle)
    , data(data)
    , capacity(qMax(0, capacity))
{
    announce();
    if (valveHandle.isNull())
        return;
    // Not a valve: the fatal null dereference of the valve handle type.
    valve = Ptr<Valve>(qobject_cast<Valve *>(valveHandle.data()));
    engine = valve->engine;
    valve->cells.push(ResourcePtr(this));
}

Cell::~Cell()
{
    if (!valve.isNull())
        valve->destroyCellData(this);
    if (!data) {
        return;
    }
    if (!valve.isNull() && !valve->engine.isNull())
        qCritical() << "Destroying a cell with non-zero data pointer ! Cell originates from valve"
                    << valve->objectName() << "of engine" << valve->engine->objectName()
                    << "of type" << valve->engine->metaObject()->className();
    else
        qCritical("Destroying a cell with non-zero data pointer !");
}

void Cell::remove()
{
    // release: pairs with the acquire load in isGone(), made by whichever
    // thread holds the cell while its valve's thread ends the link.
    gone.store(true, std::memory_order_release);
    Resource::remove();
}

bool Cell::isGone() const
{
    return gone.load(std::memory_order_acquire);
}

void Cell::copyStamps(const Cell &from)
{
    stamp(from.timestamp, from.sequence, from.tag);
}

void Cell::stamp(qint64 time, int number, double value)
{
    timestamp = time;
    sequence = number;
    tag = value;
}

} // namespace Media
