#pragma once

#include "Ptr.h"
#include "ResourcePtr.h"

#include <QVector>

#include <functional>
#include <vector>

namespace Media {

class Cell;
class Valve;

// Passes the cells of an engine's inlet on through its outlets without copying
// payloads. An outlet sends a carrier: a cell of its own link that points at
// the inlet cell's payload and bears its size, properties and stamps. Each link
// so answers only for the carriers it has out: a carrier comes back on its
// outlet, or dies with its last handle once its link has ended and its
// consumer has let go; either way the inlet cell goes back upstream once no
// carrier of it is out. Nothing polls and no reference count is read, so a
// chain of relays gives every cell back hop by hop, whichever link ends.
//
// Carriers are made on demand and reused from the outlet's free cells: once
// the outlets hold as many as the upstream pool has in flight, passing a cell
// allocates nothing.
//
// A member of its engine, used in the engine's thread only. Carriers die in
// that thread and hold their outlet, and so the engine and this relay.
class CellRelay
{
public:
    // Sends a cell back through the linked inlet; a default sends it.
    using Upstream = std::function<void(const ResourcePtr &cell)>;

    explicit CellRelay(Valve *inlet, Upstream upstream = Upstream());
    ~CellRelay();

    CellRelay(const CellRelay &) = delete;
    CellRelay &operator=(const CellRelay &) = delete;

    // Sends a carrier of `cell` through `outlet`, a linked outlet of the engine.
    void pass(const ResourcePtr &cell, Valve *outlet);
    // The cells back on `outlet`'s queue: each carrier among them is free again
    // and lets its inlet cell go. Returns how many carriers came back that were
    // not out (returned twice), or came back for an earlier pass while out for
    // a newer cell (a late second return); their extra entries leave the queue
    // and the newer cell stays out. Cells that are not carriers (made for the
    // link by either end) stay free there.
    int takeBack(Valve *outlet);
    // No inlet cell goes upstream any more: each is let go with its last
    // carrier. Also when the inlet is removed.
    void close();

    // True while a carrier out points at `payload`: it is read downstream, so
    // an engine that gets it again (a cell delivered twice, or two carriers
    // of one cell from a relay upstream) must not write it.
    bool isPayloadOut(const void *payload) const;
    // The inlet cells out through `outlet`, one entry per carrier out; for
    // traces and checks.
    QVector<ResourcePtr> carriedThrough(const Valve *outlet) const;

private:
    friend class Valve;

    struct Carrier
    {
        Cell *cell; // alive while listed: its death takes it off the list
        ResourcePtr carried; // null while free
        unsigned scan = 0; // the last takeBack that met it on its queue
    };

    // Valve::destroyCellData: true when `cell` is a carrier of this relay,
    // whose payload belongs to the cell it carried.
    bool carrierDied(Cell *cell);
    Carrier *find(const Cell *cell);
    bool isOut(const ResourcePtr &cell) const;
    static bool isStale(const Carrier &carrier);
    ResourcePtr freeCarrier(Valve *outlet);
    void letGo(Carrier &carrier);

    Ptr<Valve> inlet; // released by close()
    const Upstream upstream;
    std::vector<Carrier> carriers;
    unsigned scans = 0;
};

} // namespace Media
