#include "ScatterEngine.h"

#include "Cell.h"
#include "DebugSwitch.h"
#include "ForwardedCells.h"
#include "Inlet.h"
#include "Outlet.h"
#include "Valve.h"

#include <QDebug>

namespace Media {

namespace {

// Read once at start-up: the queue traces of every scatter.
const DebugSwitch scatterEngineDebug("DEBUG_SCATTER_ENGINE");

const int scatterPtrTypeId = qRegisterMetaType<Ptr<ScatterEngine>>("Media::Ptr<ScatterEngine>");

const void *address(const ResourcePtr &cell)
{
    return cell.data();
}

} // namespace

ScatterEngine::ScatterEngine(QString name, Ptr<Factory> factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in"), Ptr<Engine>(this)))
    , forwarded(new ForwardedCells(this, [this](const ResourcePtr &cell) { sendUpstream(cell); }))
{
    valves.push_back(in.data());
    announce();
}

ScatterEngine::~ScatterEngine()
{
    clearQueues();
}

void ScatterEngine::clearQueues()
{
    forwarded->clear();
}

void ScatterEngine::remove()
{
    if (isRemoved)
        return;
    clearQueues();
    Engine::remove();
    in.reset();
}

int ScatterEngine::indexOf(const Valve *valve) const
{
    for (size_t i = 0; i < valves.size(); ++i) {
        if (valves[i] == valve)
            return int(i);
    }
    return -1;
}

void ScatterEngine::toBeLinked(Valve *valve)
{
    // Being removed: no outlet is made any more.
    if (isRemoved)
        return;
    if (valve->isInlet()) {
        // A null partner is the fatal null-handle error.
        valve->properties = valve->partner->properties;
        for (size_t i = 1; i < valves.size(); ++i)
            valves[i]->properties = valve->properties;
    }
    for (size_t i = 1; i < valves.size(); ++i) {
        if (valves[i]->partner.isNull())
            return;
    }
    addOutlet();
}

void ScatterEngine::addOutlet()
{
    const int i = int(valves.size());
    Valve *outlet = new Outlet(QStringLiteral("out ") + QString::number(i), Ptr<Engine>(this));
    outlet->properties = in->properties;
    valves.push_back(outlet);
}

void ScatterEngine::cellReceived(Valve *valve)
{
    if (valve->isInlet()) {
        forward();
        return;
    }
    const int k = indexOf(valve);
    if (k > 0)
        takeBack(valve, k);
}

void ScatterEngine::forward()
{
    while (in->cells.count() > 0) {
        ResourcePtr cell;
        in->cells.popFront(cell);
        // Being removed: the cell is released here.
        if (isRemoved)
            continue;
        if (scatterEngineDebug)
            qDebug() << "ScatterEngine" << objectName() << "sending cell" << address(cell);
        QList<Valve *> linked;
        for (int i = 1; i < int(valves.size()); ++i) {
            Valve *outlet = valves[i];
            if (outlet->partner.isNull())
                continue;
            if (scatterEngineDebug) {
                traceOutlet(i);
                const ResourceQueue *queue = forwarded->outThrough(i);
                if (queue && queue->indexOf(cell) >= 0)
                    qDebug() << "   CELL STORED IN QUEUE MULTIPLE TIMES";
            }
            forwarded->sent(i, cell);
            linked.append(outlet);
        }
        // Every queue is filled before the first consumer can return the cell.
        for (Valve *outlet : qAsConst(linked))
            outlet->send(cell);
        // No consumer: straight back upstream.
        if (linked.isEmpty())
            in->send(cell);
    }
}

void ScatterEngine::takeBack(Valve *outlet, int k)
{
    while (outlet->cells.count() > 0) {
        ResourcePtr cell;
        outlet->cells.popFront(cell);
        // Being removed: the cell is released here.
        if (isRemoved)
            continue;
        if (scatterEngineDebug) {
            const ResourceQueue *queue = forwarded->outThrough(k);
            qDebug() << "ScatterEngine" << objectName() << "receiving cell" << address(cell)
                     << "from outlet" << k << "with index" << (queue ? queue->indexOf(cell) : -1)
                     << "in queue";
            traceHolders(cell, k);
        }
        // Not sent through this outlet, or returned once too often: sending
        // it upstream again would put it into the upstream pool twice.
        if (!forwarded->takeBack(k, cell))
            qCritical("ScatterEngine could not find cell in queue");
    }
}

void ScatterEngine::toBeUnlinked(Valve *valve)
{
    // Being removed: the queues are gone already.
    if (isRemoved)
        return;
    const int i = indexOf(valve);
    if (i == 0) {
        // The cells of the inlet's link are gone with it: none can go back,
        // so holding them would only keep them alive.
        forwarded->clear();
        return;
    }
    if (i < 0) {
        qDebug() << "ScatterEngine::toBeUnlinked unknown valve" << valve->objectName();
        return;
    }
    // Its consumer may hold the cells for a while yet.
    forwarded->endLink(i);
}

void ScatterEngine::sendUpstream(const ResourcePtr &cell)
{
    if (scatterEngineDebug)
        qDebug() << "   sending cell back to inlet";
    if (!in->partner.isNull())
        in->send(cell);
}

void ScatterEngine::traceHolders(const ResourcePtr &cell, int k) const
{
    for (int i = 1; i < int(valves.size()); ++i) {
        traceOutlet(i);
        const ResourceQueue *queue = forwarded->outThrough(i);
        const int index = queue ? queue->indexOf(cell) : -1;
        if (i != k && index >= 0)
            qDebug() << "   outlet" << i << "queue index:" << index;
    }
}

void ScatterEngine::traceOutlet(int i) const
{
    const ResourceQueue *queue = forwarded->outThrough(i);
    const int count = queue ? queue->count() : 0;
    qDebug() << "   outlet" << i << ":" << count;
    for (int n = 0; n < count; ++n)
        qDebug() << "      " << address(queue->at(n));
}

} // namespace Media
