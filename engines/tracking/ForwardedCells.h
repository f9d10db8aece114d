#pragma once

#include "ResourcePtr.h"
#include "ResourceQueue.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace Media {

class Valve;

// The cells an engine sent downstream through its outlets (numbered by the
// engine) and has not had back: each goes upstream exactly once, and only
// when nobody downstream holds it any more. A cell may be out through several
// outlets at once, or twice through one.
//
// When an outlet's link ends its cells become orphans: the consumer may hold
// them past its unlink and let go of them any time later. An orphan goes
// upstream once its count shows that only this bookkeeping and the valve that
// made it hold it; checked at every call and, while orphans exist, on a timer.
//
// Lives in its engine's thread, as the engine's child.
class ForwardedCells : public QObject
{
    Q_OBJECT
public:
    // Engine thread: `upstream` takes each cell that goes back.
    using Upstream = std::function<void(const ResourcePtr &)>;

    ForwardedCells(QObject *engine, Upstream upstream);
    ~ForwardedCells() override;

    void sent(int outlet, const ResourcePtr &cell);
    // A cell back through `outlet`: upstream unless still out elsewhere;
    // false when it was not out there.
    bool takeBack(int outlet, const ResourcePtr &cell);
    // Takes back every cell on the queue of `valve`, outlet `outlet`, that
    // another valve made: cells made for the outlet itself stay free on it.
    void takeBackFrom(Valve *valve, int outlet);
    // The outlet's link ended: what it had out becomes orphans.
    void endLink(int outlet);
    // Forgets every cell: they cannot go upstream any more.
    void clear();
    // The cells out through `outlet`, in sending order; null for an outlet
    // that never sent one.
    const ResourceQueue *outThrough(int outlet) const;

private slots:
    void releaseOrphans();

private:
    struct Sent
    {
        ResourceQueue queue;
        QList<ResourcePtr> orphans;
    };

    Sent &of(int outlet);
    // The handles of the cell held here.
    int ownHandles(const ResourcePtr &cell) const;
    bool isOut(const ResourcePtr &cell) const;
    bool isFree(const ResourcePtr &cell) const;
    void dropOrphan(const ResourcePtr &cell);
    void watchOrphans();

    Upstream upstream;
    std::vector<std::unique_ptr<Sent>> outlets; // indexed by outlet number
    QTimer *timer; // runs while orphans exist
};

} // namespace Media
