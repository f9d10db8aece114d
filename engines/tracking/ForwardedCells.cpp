#include "ForwardedCells.h"

#include "Cell.h"
#include "Valve.h"

#include <QTimer>

#include <utility>

namespace Media {

namespace {

// Room for the cells in flight of a usual upstream pool before a queue grows.
constexpr int reservedCells = 60;
// Often enough that a source misses a cell for a frame or two at most.
constexpr int orphanCheckMs = 15;

int occurrences(const ResourceQueue &queue, const ResourcePtr &cell)
{
    int n = 0;
    for (int i = 0; i < queue.count(); ++i)
        n += queue.at(i) == cell;
    return n;
}

} // namespace

ForwardedCells::ForwardedCells(QObject *engine, Upstream upstream)
    : QObject(engine)
    , upstream(std::move(upstream))
    , timer(new QTimer(this))
{
    timer->setInterval(orphanCheckMs);
    connect(timer, &QTimer::timeout, this, &ForwardedCells::releaseOrphans);
}

ForwardedCells::~ForwardedCells() = default;

ForwardedCells::Sent &ForwardedCells::of(int outlet)
{
    if (outlet >= int(outlets.size()))
        outlets.resize(size_t(outlet) + 1);
    if (!outlets[outlet]) {
        outlets[outlet].reset(new Sent);
        outlets[outlet]->queue.reserve(reservedCells);
    }
    return *outlets[outlet];
}

const ResourceQueue *ForwardedCells::outThrough(int outlet) const
{
    if (outlet < 0 || outlet >= int(outlets.size()) || !outlets[outlet])
        return nullptr;
    return &outlets[outlet]->queue;
}

void ForwardedCells::sent(int outlet, const ResourcePtr &cell)
{
    of(outlet).queue.push(cell);
    releaseOrphans();
}

bool ForwardedCells::takeBack(int outlet, const ResourcePtr &cell)
{
    const ResourceQueue *out = outThrough(outlet);
    const int index = out ? out->indexOf(cell) : -1;
    if (index < 0)
        return false;
    ResourcePtr taken;
    outlets[outlet]->queue.takeAt(index, taken);
    // A cell delivered twice, or out elsewhere too, waits for its last return.
    if (!isOut(cell))
        upstream(cell);
    releaseOrphans();
    return true;
}

void ForwardedCells::takeBackFrom(Valve *valve, int outlet)
{
    int i = 0;
    while (i < valve->cells.count()) {
        if (Valve::cellOf(valve->cells.at(i))->valve == valve) {
            ++i;
            continue;
        }
        ResourcePtr cell;
        valve->cells.takeAt(i, cell);
        // Not out: of an inlet link that ended, and gone with it.
        takeBack(outlet, cell);
    }
}

void ForwardedCells::endLink(int outlet)
{
    Sent &ended = of(outlet);
    while (ended.queue.count() > 0) {
        ResourcePtr cell;
        ended.queue.popFront(cell);
        ended.orphans.append(std::move(cell));
    }
    watchOrphans();
    releaseOrphans();
}

void ForwardedCells::clear()
{
    outlets.clear();
    timer->stop();
}

int ForwardedCells::ownHandles(const ResourcePtr &cell) const
{
    int n = 0;
    for (const std::unique_ptr<Sent> &s : outlets) {
        if (s)
            n += occurrences(s->queue, cell) + s->orphans.count(cell);
    }
    return n;
}

bool ForwardedCells::isOut(const ResourcePtr &cell) const
{
    return ownHandles(cell) > 0;
}

// Held by nobody downstream: only here and by the valve that made it, which
// keeps a handle until the cell is removed with its link. The ordered read
// puts the consumer's last reads before the maker refills the cell.
bool ForwardedCells::isFree(const ResourcePtr &cell) const
{
    return Valve::cellOf(cell)->isGone() || cell->orderedReferenceCount() <= ownHandles(cell) + 1;
}

void ForwardedCells::dropOrphan(const ResourcePtr &cell)
{
    for (const std::unique_ptr<Sent> &s : outlets) {
        if (s)
            s->orphans.removeAll(cell);
    }
}

void ForwardedCells::releaseOrphans()
{
    if (!timer->isActive())
        return;
    QList<ResourcePtr> freed;
    for (const std::unique_ptr<Sent> &s : outlets) {
        for (int n = 0; s && n < s->orphans.size(); ++n) {
            // Once in `freed` a cell has one handle more.
            const ResourcePtr &cell = s->orphans.at(n);
            if (!freed.contains(cell) && isFree(cell))
                freed.append(cell);
        }
    }
    for (const ResourcePtr &cell : qAsConst(freed)) {
        dropOrphan(cell);
        // A removed cell has no pool to go back to.
        if (!isOut(cell) && !Valve::cellOf(cell)->isGone())
            upstream(cell);
    }
    watchOrphans();
}

void ForwardedCells::watchOrphans()
{
    for (const std::unique_ptr<Sent> &s : outlets) {
        if (s && !s->orphans.isEmpty()) {
            if (!timer->isActive())
                timer->start();
            return;
        }
    }
    timer->stop();
}

} // namespace Media
