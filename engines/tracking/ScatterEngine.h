#pragma once

#include "Engine.h"
#include "ResourceQueue.h"

#include <QList>
#include <QMetaObject>

#include <memory>
#include <vector>

namespace Media {

// Shares one stream of cells among any number of consumers without copying:
// each inlet cell goes, as the same cell, through every linked outlet, and
// back upstream once no consumer holds it any more.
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

    // Forgets every held cell and leaves the queue list empty.
    void clearQueues();

public slots:
    void remove() override;

private slots:
    void toBeLinked(Media::Valve *valve) override;
    void toBeUnlinked(Media::Valve *valve) override;
    void cellReceived(Media::Valve *valve) override;
    // A consumer's inlet ran its side of an unlink; connected by signature,
    // one connection per link, so no functor is shared with the sender's thread.
    void onConsumerUnlinked();

private:
    // What one outlet's consumer holds.
    struct Held
    {
        explicit Held(int reserved);

        // Sent through the outlet and not yet returned, in sending order.
        std::unique_ptr<ResourceQueue> queue;
        // Cells of a link that ended, kept until the consumer's side of the
        // unlink has run too: only then has it stopped reading them.
        QList<ResourcePtr> orphans;
        int link = 0; // counts the outlet's links
        int ownEnd = -1; // the link whose unlink ran on this side
        int consumerEnd = -1; // the link whose unlink ran on the consumer's side
    };

    // A link whose consumer's side of the unlink has not run yet.
    struct ConsumerLink
    {
        const QObject *consumer; // compared only, never dereferenced
        int outlet;
        int link;
        QMetaObject::Connection connection;
    };

    int indexOf(const Valve *valve) const;
    void addOutlet();
    void forward();
    void takeBack(Valve *outlet, int k);
    void endLink(int i);
    void consumerUnlinked(int i, int link);
    void releaseOrphans(int i);
    // True when a queue or an ended link still holds the cell.
    bool isHeld(const ResourcePtr &cell) const;
    void sendUpstream(const ResourcePtr &cell);
    void traceHolders(const ResourcePtr &cell, int k) const;
    void traceOutlet(int i) const;

    Ptr<Valve> in; // released at removal: the valve holds the engine too
    // Every valve made, in creation order (0 is the inlet): their positions
    // survive removal, which empties the engine's list; read through only
    // while `outlets` is not empty (before removal).
    std::vector<Valve *> valves;
    // Indexed like `valves`; entry 0 (the inlet) holds nothing. Empty once
    // clearQueues has run.
    std::vector<Held> outlets;
    // In linking order: a consumer's unlinks arrive in the order of its links.
    std::vector<ConsumerLink> consumerLinks;
};

} // namespace Media

MEDIA_DECLARE_PTR(ScatterEngine)
