/*
 * Keeps the relay's carrier cells, each with the inlet cell it carries now. pass fills a free
 * carrier from an inlet cell and sends it. takeBack scans an outlet's queue to free the carriers
 * that came back. carrierDied drops a carrier whose cell is deleted. An inlet cell goes back
 * upstream through letGo only once no other carrier still holds it.
 */
#include "CellRelay.h"

#include "Cell.h"
#include "Valve.h"

#include <algorithm>
#include <utility>

namespace Media {

namespace {

void unload(Cell *carrier)
{
    // The payload belongs to the carried inlet cell. Clearing it keeps the carrier's own
    // destructor from finding a non-zero data pointer.
    carrier->data = nullptr;
    carrier->capacity = 0;
    carrier->size = 0;
}

} // namespace

CellRelay::CellRelay(Valve *inlet, Upstream upstream)
    : inlet(inlet)
    , upstream(std::move(upstream))
{
    // The inlet holds the engine, which holds this relay.
    QObject::connect(inlet, &Resource::removed, inlet, [this] { close(); });
}

CellRelay::~CellRelay() = default;

CellRelay::Carrier *CellRelay::find(const Cell *cell)
{
    for (Carrier &carrier : carriers) {
        if (carrier.cell == cell)
            return &carrier;
    }
    return nullptr;
}

ResourcePtr CellRelay::freeCarrier(Valve *outlet)
{
    // Reuses the first carrier on the outlet's queue that carries nothing, and makes a new one
    // only when there is none.
    ResourcePtr handle;
    for (int i = 0; i < outlet->cells.count(); ++i) {
        const Carrier *carrier = find(Valve::cellOf(outlet->cells.at(i)));
        if (carrier && carrier->carried.isNull()) {
            outlet->cells.takeAt(i, handle);
            return handle;
        }
    }
    // Lets the outlet reach this relay when one of its carriers dies.
    outlet->relay = this;
    Cell *made = new Cell(ResourcePtr(outlet), nullptr, 0); // queues itself
    carriers.push_back({ made, ResourcePtr() });
    // The new cell queued itself as the newest, so it sits in the last slot.
    outlet->cells.takeAt(outlet->cells.count() - 1, handle);
    return handle;
}

void CellRelay::pass(const ResourcePtr &cell, Valve *outlet)
{
    const Cell *from = Valve::cellOf(cell);
    const ResourcePtr handle = freeCarrier(outlet);
    Cell *carrier = Valve::cellOf(handle);
    carrier->data = from->data;
    carrier->capacity = from->capacity;
    carrier->size = from->size;
    carrier->properties = from->properties;
    carrier->copyStamps(*from);
    // The new pass number lets isStale tell a return of this pass from a late return of an earlier
    // one.
    ++carrier->pass;
    // Non-null: freeCarrier hands out only listed carriers.
    find(carrier)->carried = cell;
    outlet->send(handle);
}

int CellRelay::takeBack(Valve *outlet)
{
    // A fresh scan number marks carriers seen in this scan, so a carrier queued twice is caught on
    // its second entry.
    ++scans;
    int twice = 0;
    int i = 0;
    while (i < outlet->cells.count()) {
        Carrier *carrier = find(Valve::cellOf(outlet->cells.at(i)));
        // The first entry of a carrier is kept. A second entry in the same scan, or a stale
        // return, leaves the queue and is counted.
        if (carrier && (carrier->scan == scans || isStale(*carrier))) {
            ResourcePtr extra;
            outlet->cells.takeAt(i, extra);
            ++twice;
            continue;
        }
        if (carrier) {
            carrier->scan = scans;
            // A returned carrier is emptied and its inlet cell let go, and the carrier is free
            // again. A free carrier's entry simply stays.
            if (!carrier->carried.isNull()) {
                unload(carrier->cell);
                letGo(*carrier);
            }
        }
        ++i;
    }
    return twice;
}

// A return sent before the carrier's current pass reached the consumer: it
// answers a cell that went back already, not the one still held.
bool CellRelay::isStale(const Carrier &carrier)
{
    const Cell *cell = carrier.cell;
    return !carrier.carried.isNull()
            && cell->passAnswered.load(std::memory_order_relaxed) != cell->pass;
}

void CellRelay::letGo(Carrier &carrier)
{
    // Cleared before isOut runs, so this carrier does not count itself as still holding the cell.
    const ResourcePtr cell = std::move(carrier.carried);
    carrier.carried = ResourcePtr();
    // Delivered twice, or passed through several outlets: back with the last.
    if (isOut(cell))
        return;
    // After close, or with the inlet unlinked, the cell is released only with this local handle.
    if (inlet.isNull() || inlet->partner.isNull())
        return;
    // A cell of an ended inlet link is dropped by the send.
    if (upstream)
        upstream(cell);
    else
        inlet->send(cell);
}

bool CellRelay::carrierDied(Cell *cell)
{
    Carrier *found = find(cell);
    if (!found)
        return false;
    // Moved out first, because the erase invalidates `found`.
    Carrier carrier = std::move(*found);
    carriers.erase(carriers.begin() + (found - carriers.data()));
    unload(cell);
    if (!carrier.carried.isNull())
        letGo(carrier);
    return true;
}

void CellRelay::close()
{
    // Once the inlet is released, letGo stops sending cells upstream.
    inlet.reset();
}

bool CellRelay::isOut(const ResourcePtr &cell) const
{
    return std::any_of(carriers.begin(), carriers.end(),
                       [&cell](const Carrier &c) { return c.carried == cell; });
}

bool CellRelay::isPayloadOut(const void *payload) const
{
    // A null payload never counts as out.
    return payload
            && std::any_of(carriers.begin(), carriers.end(), [payload](const Carrier &c) {
                   return !c.carried.isNull() && c.cell->data == payload;
               });
}

QVector<ResourcePtr> CellRelay::carriedThrough(const Valve *outlet) const
{
    QVector<ResourcePtr> out;
    for (const Carrier &carrier : carriers) {
        // A carrier's valve is the outlet it was made for.
        if (!carrier.carried.isNull() && carrier.cell->valve.data() == outlet)
            out.append(carrier.carried);
    }
    return out;
}

} // namespace Media
