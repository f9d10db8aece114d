#pragma once

#include "Ptr.h"
#include "Resource.h"

#include <QVariantMap>

#include <atomic>

namespace Media {

class Engine;
class Valve;

// One unit of data on a link. Made by the engine of `valve` in its createCells
// hook when the link is made, passed back and forth between the two ends and
// removed when the link ends; deleted with its last handle in the thread of the
// engine that made it, whose destroyCell hook frees the payload.
// The holder of a handle that took the cell out of a queue is the only one that
// touches its fields.
class Cell : public Resource
{
    Q_OBJECT
public:
    // Queues itself on `valve` (a free cell on an outlet) as its newest cell.
    Cell(ResourcePtr valve, void *data, int capacity);
    ~Cell() override;

    // Any thread: removed, for the holder of the cell in the partner's thread.
    bool isGone() const;
    // Takes over the stamps (timestamp, sequence, tag) of the cell it was made from.
    void copyStamps(const Cell &from);
    // The stamps of a cell that starts a stream or is made from no single cell.
    void stamp(qint64 time, int number, double value);

    Ptr<Valve> valve;
    Ptr<Engine> engine;
    void *data = nullptr; // owned by the engine of `valve`, never by the cell
    int capacity = 0;
    int size = 0;
    QVariantMap properties;
    qint64 timestamp = 0; // engine-clock ticks; 0 means no time
    int sequence = 0;
    double tag = 0;

    // Custody of a relay's carrier, one cell object that carries cell after
    // cell: the relay numbers each pass downstream, the inlet it reaches notes
    // the pass it got and, when it sends the cell back, the pass it answers.
    // A second return of an earlier pass is so told from the return of the
    // current one, though both bring back the same cell.
    unsigned pass = 0; // the relay's thread; read by the inlet on delivery
    unsigned passTaken = 0; // the receiving inlet's thread only
    std::atomic<unsigned> passAnswered{ 0 }; // set by each return, read by the relay

public slots:
    void remove() override;

private:
    std::atomic<bool> gone{ false };
};

} // namespace Media

MEDIA_DECLARE_PTR(Cell)
