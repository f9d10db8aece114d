#pragma once

#include "CellRelay.h"
#include "Engine.h"
#include "MemberPtr.h"

#include <vector>

namespace Media {

// Shares one stream of cells among any number of consumers without copying:
// each inlet cell goes through every linked outlet, carried there by a cell of
// that outlet's link that points at the same payload, and back upstream once
// no consumer holds it any more, also one whose link ended while it still held
// the cell.
//
// Consumers only read the shared payload: several of them, in other threads,
// hold the same cell at once, so none may change it.
//
// Life: made with the inlet "in" and no outlet; linking the inlet makes
// outlet 1 ("out 1"), and linking the last free outlet makes the next one, so
// there is always one free outlet to link the next consumer to. An outlet
// removed on its own is forgotten (a new free one is made when it was the free
// one); the others stay until the engine is removed. Removal sends no held
// cell upstream any more, then removes the valves.
//
// Lives in its factory's thread: every hook runs there, and returns from
// consumers in other factories arrive through this factory's delivery queues.
class ScatterEngine : public Engine
{
    Q_OBJECT
public:
    ScatterEngine(const QString &name, ResourcePtr factory);
    ~ScatterEngine() override;

    // No cell out downstream goes upstream any more: each is let go with its
    // last consumer.
    void clearQueues();

protected:
    void removing() override;

private slots:
    void toBeLinked(Media::Valve *valve) override;
    void toBeUnlinked(Media::Valve *valve) override;
    void cellReceived(Media::Valve *valve) override;

private:
    int indexOf(const Valve *valve) const;
    bool hasFreeOutlet() const;
    void addOutlet();
    void forgetOutlet(const Valve *outlet);
    void forward();
    void takeBack(Valve *outlet, int k);
    void sendUpstream(const ResourcePtr &cell);
    void traceOutlet(int i) const;

    MemberPtr<Valve> in;
    // Every valve made, in creation order (0 is the inlet): each holds the
    // engine, so all are let go as its removal starts; read through only
    // before removal.
    std::vector<Ptr<Valve>> valves;
    int outletsMade = 0; // numbers the outlets' names, also past removed ones
    CellRelay relay; // the inlet cells out through the outlets
};

} // namespace Media

MEDIA_DECLARE_PTR(ScatterEngine)
