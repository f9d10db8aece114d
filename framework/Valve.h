#pragma once

#include "Ptr.h"
#include "Resource.h"
#include "ResourceQueue.h"

#include <QVariantMap>

#include <atomic>

namespace Media {

class Cell;
class CellRelay;
class Engine;
class Factory;

// A port of an engine. Lives in its engine's thread; only link, unlink and the
// partner's reads of `closed` and `homeFactory` come from other threads.
//
// Life: made by its engine's constructor as the engine's next child; linked by
// Valve::link, each side in its own thread, the outlet first (each side's
// engine makes the cells it is asked for, an inlet hands its cells to the
// outlet at once); cells then travel through the receiving factory's queues,
// also inside one factory; unlinked on both sides, each removing the cells it
// made; removed with its engine (unlinking first); destroyed with its last
// handle.
class Valve : public Resource
{
    Q_OBJECT
public:
    enum Direction { InletDirection = 0, OutletDirection = 1 };

    // The engine is Engine::currentEngine of the calling thread.
    Valve(int direction, const QString &name);
    Valve(int direction, const QString &name, ResourcePtr engine);
    ~Valve() override;

    // Links an outlet and an inlet given in either order, the outlet side
    // first; returns when both sides are done. Any thread.
    static void link(ResourcePtr a, int aCells, ResourcePtr b, int bCells);
    // One side of a link, in this valve's thread; true when linked to `partner`.
    bool linkTo(Ptr<Valve> partner, int cells);
    // Ends the link on both sides; returns when both are done. Any thread.
    void unlink();
    // One side of the end of a link, in this valve's thread.
    void unlinkFromPartner();
    // Hands a cell to the partner's factory; the caller keeps its handle.
    void send(ResourcePtr cell);
    // Takes a cell delivered by this valve's factory.
    void receive(ResourcePtr cell);
    // The cell a producer may fill next: the oldest free cell of a linked
    // outlet, left queued until takeCell(); null when unlinked or none is free.
    Cell *freeCell() const;
    // Takes the oldest queued cell out of `cells`; null when there is none.
    ResourcePtr takeCell();
    // Has the engine free the payload of a dying cell of this valve.
    void destroyCellData(Cell *cell);

    // The object of a handle, without count traffic; fatal when it is not a
    // cell (a valve).
    static Cell *cellOf(const ResourcePtr &handle);
    static Valve *valveOf(const ResourcePtr &handle);

    bool isInlet() const { return direction == InletDirection; }
    bool isOutlet() const { return direction == OutletDirection; }

    Ptr<Engine> engine;
    const int direction;
    ResourceQueue cells; // outlet: free cells; inlet: cells not yet taken
    Ptr<Valve> partner;
    Ptr<Factory> partnerFactory;
    QVariantMap properties;

signals:
    void toBeLinked();
    void createCells(int count);
    void cellReceived();
    void toBeUnlinked();
    // Passes a dying cell: only a direct connection in the valve's thread may
    // use it; the valve warns when the payload is still set afterwards.
    void destroyCell(Media::Cell *cell);
    // A receiver in another thread calls takeOver(&partner) before it reads it.
    void linked(Media::Ptr<Media::Valve> partner);
    void unlinked();

public slots:
    void remove() override;

private:
    friend class CellRelay;
    friend class ValveUnlinkJob;

    // This side's unlink, in this valve's thread, when `expected` is null or
    // the partner is `expected`; returns the former partner (null otherwise).
    ResourcePtr unlinkIfPartnerIs(const Valve *expected);
    static bool linkSide(const Ptr<Valve> &valve, const Ptr<Valve> &partner, int cells);
    static ResourcePtr unlinkSide(Valve *valve, const Valve *expected);
    enum Hook {
        ToBeLinkedHook,
        CreateCellsHook,
        CellReceivedHook,
        ToBeUnlinkedHook,
        DestroyCellHook
    };
    // Signal-or-hook rule: a connected signal replaces the engine's hook.
    bool hasReceivers(Hook hook) const;
    // Name, engine name and engine class; prefixed() puts "Valve" first.
    QDebug named(QDebug debug) const;
    QDebug prefixed(QDebug debug) const;

    // Fixed at construction: the partner's thread reads it when linking,
    // while Engine::remove may clear the engine's own handle.
    Ptr<Factory> homeFactory;
    // Set in remove (release), read by the partner's send (acquire).
    std::atomic<bool> closed{ false };
    // The relay whose carriers this outlet sends: they die through it.
    CellRelay *relay = nullptr;
};

} // namespace Media

MEDIA_DECLARE_PTR(Valve)
