#include "ScatterEngine.h"

#include "Cell.h"
#include "DebugSwitch.h"
#include "Inlet.h"
#include "Outlet.h"
#include "Valve.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace Media {

namespace {

// Read once at start-up: the queue traces of every scatter.
const DebugSwitch scatterEngineDebug("DEBUG_SCATTER_ENGINE");

const int scatterPtrTypeId = qRegisterMetaType<Ptr<ScatterEngine>>("Media::Ptr<ScatterEngine>");

// Room for the cells in flight of a usual upstream pool before a queue grows.
constexpr int reservedCells = 60;

const void *address(const ResourcePtr &cell)
{
    return cell.data();
}

} // namespace

ScatterEngine::Held::Held(int reserved)
    : queue(reserved > 0 ? new ResourceQueue(reserved) : nullptr)
{ }

ScatterEngine::ScatterEngine(QString name, Ptr<Factory> factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in"), Ptr<Engine>(this)))
{
    valves.push_back(in.data());
    outlets.emplace_back(0);
    announce();
}

ScatterEngine::~ScatterEngine()
{
    clearQueues();
}

void ScatterEngine::clearQueues()
{
    for (const ConsumerLink &pending : consumerLinks)
        QObject::disconnect(pending.connection);
    consumerLinks.clear();
    outlets.clear();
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
    if (outlets.empty())
        return;
    if (valve->isInlet()) {
        // A null partner is the fatal null-handle error.
        valve->properties = valve->partner->properties;
        for (int i = 1; i < int(outlets.size()); ++i)
            valves[i]->properties = valve->properties;
    } else {
        const int i = indexOf(valve);
        if (i > 0 && i < int(outlets.size())) {
            // The consumer's side of a later unlink tells when it has let go
            // of the cells of this link; one call per link.
            const int link = ++outlets[i].link;
            Valve *consumer = valve->partner.data();
            const QMetaObject::Connection connection
                    = connect(consumer, SIGNAL(unlinked()), this, SLOT(onConsumerUnlinked()),
                              Qt::QueuedConnection);
            consumerLinks.push_back({ consumer, i, link, connection });
        }
    }
    for (int i = 1; i < int(outlets.size()); ++i) {
        if (valves[i]->partner.isNull())
            return;
    }
    addOutlet();
}

void ScatterEngine::addOutlet()
{
    const int i = int(outlets.size());
    Valve *outlet = new Outlet(QStringLiteral("out ") + QString::number(i), Ptr<Engine>(this));
    outlet->properties = in->properties;
    valves.push_back(outlet);
    outlets.emplace_back(reservedCells);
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
        if (outlets.empty())
            continue;
        if (scatterEngineDebug)
            qDebug() << "ScatterEngine" << objectName() << "sending cell" << address(cell);
        QList<Valve *> linked;
        for (int i = 1; i < int(outlets.size()); ++i) {
            Valve *outlet = valves[i];
            if (outlet->partner.isNull())
                continue;
            ResourceQueue &queue = *outlets[i].queue;
            if (scatterEngineDebug) {
                traceOutlet(i);
                if (queue.indexOf(cell) >= 0)
                    qDebug() << "   CELL STORED IN QUEUE MULTIPLE TIMES";
            }
            queue.push(cell);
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
        if (k >= int(outlets.size()))
            continue;
        ResourceQueue &queue = *outlets[k].queue;
        const int index = queue.indexOf(cell);
        // Not sent through this outlet, or returned once too often: sending
        // it upstream again would put it into the upstream pool twice.
        if (index < 0) {
            qCritical("ScatterEngine could not find cell in queue");
            continue;
        }
        ResourcePtr copy;
        queue.takeAt(index, copy);
        if (scatterEngineDebug)
            qDebug() << "ScatterEngine" << objectName() << "receiving cell" << address(cell)
                     << "from outlet" << k << "with index" << index << "in queue";
        if (scatterEngineDebug)
            traceHolders(cell, k);
        // A cell delivered twice stays in this queue once more: its own queue
        // counts too.
        if (!isHeld(cell)) {
            if (scatterEngineDebug)
                qDebug() << "   sending cell back to inlet";
            sendUpstream(cell);
        }
    }
}

void ScatterEngine::toBeUnlinked(Valve *valve)
{
    // Being removed: the queues are gone already.
    if (outlets.empty())
        return;
    const int i = indexOf(valve);
    if (i == 0) {
        // The cells of the inlet's link are gone with it: none can go back,
        // so holding them would only keep them alive.
        for (Held &held : outlets) {
            if (held.queue)
                held.queue->clear();
            held.orphans.clear();
        }
        return;
    }
    if (i < 0 || i >= int(outlets.size())) {
        qDebug() << "ScatterEngine::toBeUnlinked valve index" << i << "but only"
                 << int(outlets.size()) << "queues!";
        return;
    }
    endLink(i);
}

void ScatterEngine::endLink(int i)
{
    Held &held = outlets[i];
    while (held.queue->count() > 0) {
        ResourcePtr cell;
        held.queue->popFront(cell);
        held.orphans.append(std::move(cell));
    }
    held.ownEnd = held.link;
    if (held.consumerEnd >= held.ownEnd)
        releaseOrphans(i);
}

void ScatterEngine::onConsumerUnlinked()
{
    const QObject *consumer = sender();
    const auto pending = std::find_if(
            consumerLinks.begin(), consumerLinks.end(),
            [consumer](const ConsumerLink &entry) { return entry.consumer == consumer; });
    if (pending == consumerLinks.end())
        return;
    const ConsumerLink ended = *pending;
    consumerLinks.erase(pending);
    QObject::disconnect(ended.connection);
    consumerUnlinked(ended.outlet, ended.link);
}

void ScatterEngine::consumerUnlinked(int i, int link)
{
    if (i >= int(outlets.size()))
        return;
    Held &held = outlets[i];
    held.consumerEnd = qMax(held.consumerEnd, link);
    if (held.ownEnd >= 0 && held.consumerEnd >= held.ownEnd)
        releaseOrphans(i);
}

void ScatterEngine::releaseOrphans(int i)
{
    const QList<ResourcePtr> orphans = std::exchange(outlets[i].orphans, {});
    for (int n = 0; n < orphans.size(); ++n) {
        const ResourcePtr &cell = orphans.at(n);
        // A cell delivered twice goes back once.
        if (orphans.indexOf(cell) == n && !isHeld(cell))
            sendUpstream(cell);
    }
}

bool ScatterEngine::isHeld(const ResourcePtr &cell) const
{
    for (size_t i = 1; i < outlets.size(); ++i) {
        if (outlets[i].queue->indexOf(cell) >= 0 || outlets[i].orphans.contains(cell))
            return true;
    }
    return false;
}

void ScatterEngine::sendUpstream(const ResourcePtr &cell)
{
    if (!in->partner.isNull())
        in->send(cell);
}

void ScatterEngine::traceHolders(const ResourcePtr &cell, int k) const
{
    for (int i = 1; i < int(outlets.size()); ++i) {
        traceOutlet(i);
        const int index = outlets[i].queue->indexOf(cell);
        if (i != k && index >= 0)
            qDebug() << "   outlet" << i << "queue index:" << index;
    }
}

void ScatterEngine::traceOutlet(int i) const
{
    const ResourceQueue &queue = *outlets[i].queue;
    qDebug() << "   outlet" << i << ":" << queue.count();
    for (int n = 0; n < queue.count(); ++n)
        qDebug() << "      " << address(queue.at(n));
}

} // namespace Media
