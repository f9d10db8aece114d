#pragma once

#include "Engine.h"

#include <vector>

namespace Media {

class ForwardedCells;

// Shares one stream of cells among any number of consumers without copying:
// each inlet cell goes, as the same cell, through every linked outlet, and
// back upstream once no consumer holds it any more, also one whose link ended
// while it still held the cell.
//
// Consumers only read the shared payload: several of them, in other threads,
// hold the same cell at once, so none may change it.
//
// Life: made with the inlet "in" and no outlet; linking the inlet makes
// outlet 1 ("out 1"), and linking the last free outlet makes the next one, so
// there is always one free outlet to link the next consumer to. Outlets stay
// until the engine is removed. Removal forgets every held cell, then removes
// the valves.
//
// Lives in its factory's thread: every hook runs there, and returns from
// consumers in other factories arrive through this factory's delivery queues.
class ScatterEngine : public Engine
{
    Q_OBJECT
public:
    ScatterEngine(QString name, Ptr<Factory> factory);
    ~ScatterEngine() override;

    // Forgets every cell out downstream: none of them goes upstream any more.
    void clearQueues();

public slots:
    void remove() override;

private slots:
    void toBeLinked(Media::Valve *valve) override;
    void toBeUnlinked(Media::Valve *valve) override;
    void cellReceived(Media::Valve *valve) override;

private:
    int indexOf(const Valve *valve) const;
    void addOutlet();
    void forward();
    void takeBack(Valve *outlet, int k);
    void sendUpstream(const ResourcePtr &cell);
    void traceHolders(const ResourcePtr &cell, int k) const;
    void traceOutlet(int i) const;

    Ptr<Valve> in; // released at removal: the valve holds the engine too
    // Every valve made, in creation order (0 is the inlet): their positions
    // survive removal, which empties the engine's list; read through only
    // before removal.
    std::vector<Valve *> valves;
    // The cells out through each outlet, numbered by position in `valves`;
    // a child of this engine.
    ForwardedCells *forwarded;
};

} // namespace Media

MEDIA_DECLARE_PTR(ScatterEngine)
