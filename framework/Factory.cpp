#include "Factory.h"

#include "AbstractScheduler.h"
#include "AbstractTimer.h"
#include "Cell.h"
#include "Company.h"
#include "DebugSwitch.h"
#include "Engine.h"
#include "Valve.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QThread>

#include <utility>
#include <vector>

MEDIA_REGISTER_PTR(Factory)

namespace Media {

namespace {

const DebugSwitch debugFactory("DEBUG_MEDIA_FACTORY");

// Room for a burst of deliveries before a queue has to grow.
constexpr int reservedDeliveries = 250;

// The position of the first entry with the earliest non-zero stamp, or 0 when
// no entry has one. Every entry must be a cell.
int earliestEntry(const ResourceQueue &cells)
{
    int chosen = 0;
    qint64 earliest = 0;
    for (int i = 0; i < cells.count(); ++i) {
        const qint64 t = static_cast<const Cell *>(cells.at(i).data())->timestamp;
        if (t != 0 && (earliest == 0 || t < earliest)) {
            earliest = t;
            chosen = i;
        }
    }
    return chosen;
}

} // namespace

Factory::Factory(const QString &name, Ptr<Company> companyHandle, bool quitThread)
    : Resource(ResourcePtr())
    , company(companyHandle)
    , quitThread(quitThread)
    , dispatcher(QAbstractEventDispatcher::instance())
{
    // The company is the resource parent but not the QObject parent: it
    // usually lives in another thread.
    parent = company;
    timer = company->timer->clone();
    scheduler = company->scheduler->clone();
    setObjectName(name);
    for (int b = 0; b < 2; ++b) {
        cellQueues[b].reserve(reservedDeliveries);
        valveQueues[b].reserve(reservedDeliveries);
    }
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, &Factory::deliverCells);
    company->addFactory(Ptr<Factory>(this));
    isAnnounced = true;
}

Factory::~Factory()
{
    if (quitThread && thread()) {
        if (debugFactory)
            qDebug() << "Factory" << objectName() << "-> terminating event loop";
        thread()->quit();
    }
    delete scheduler;
    delete timer;
    if (debugFactory)
        qDebug() << "Factory" << objectName() << "-> destroyed";
}

void Factory::enqueue(ResourcePtr cell, ResourcePtr inlet)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        cellQueues[active].push(std::move(cell));
        valveQueues[active].push(std::move(inlet));
        first = !wakePending;
        wakePending = true;
    }
    // Woken after the lock is let go: woken under it, the factory's thread
    // would find the mutex still held by this one in its wake-up call and
    // sleep once more on it, which doubled the cost of a hop. A pass that
    // starts before this call delivers the batch early; the wake-up then
    // finds an empty buffer or the start of the next batch. The caller's
    // handle keeps the factory, and so its thread and dispatcher, alive.
    if (first)
        wakeUp();
}

void Factory::wakeUp()
{
    dispatcher->wakeUp();
}

void Factory::deliverCells()
{
    // A hook that waits for a job runs a nested event loop whose wake-ups land
    // here; the outer pass is still draining its buffer and picks up whatever
    // arrives meanwhile.
    if (delivering)
        return;
    int b;
    if (!swapBuffers(&b))
        return;
    delivering = true;
    // Safe to take now: the deliveries just swapped out hold their inlets,
    // whose engines hold this factory. Without any, the factory may already
    // be waiting for its deferred deletion.
    const Ptr<Factory> self(this);
    do
        deliverBuffer(b);
    while (swapBuffers(&b));
    delivering = false;
}

bool Factory::swapBuffers(int *drained)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (cellQueues[active].count() == 0) {
        wakePending = false;
        return false;
    }
    // wakePending stays set: this pass swaps again before it ends, so cells
    // sent meanwhile need no wake-up of their own.
    *drained = active;
    active = 1 - active;
    return true;
}

void Factory::deliverBuffer(int b)
{
    ResourceQueue &cells = cellQueues[b];
    ResourceQueue &valves = valveQueues[b];
    // Each entry's type is checked once, not in each of the scans: the buffer
    // only loses entries until it is drained.
    for (int i = 0; i < cells.count(); ++i)
        Valve::cellOf(cells.at(i));
    while (cells.count() > 0) {
        const int chosen = earliestEntry(cells);
        ResourcePtr cell;
        ResourcePtr inlet;
        cells.takeAt(chosen, cell);
        valves.takeAt(chosen, inlet);
        Valve::valveOf(inlet)->receive(std::move(cell));
    }
}

void Factory::switchOnOff(bool on)
{
    if (debugFactory)
        qDebug() << "Factory" << objectName() << (on ? "-> switching ON" : "-> switching OFF");
    for (int i = 0; i < children.size(); ++i)
        Ptr<Engine>(children.at(i))->switchEngineOnOff(on);
    if (on)
        return;
    switchingOff = true;
    if (checkSwitchedOff())
        return;
    for (int i = 0; i < children.size(); ++i)
        connect(Ptr<Engine>(children.at(i)).data(), &Engine::engineStatusChanged, this,
                &Factory::onEngineStatusChanged, Qt::UniqueConnection);
}

void Factory::switchOn()
{
    switchOnOff(true);
}

void Factory::switchOff()
{
    switchOnOff(false);
}

bool Factory::checkSwitchedOff()
{
    for (int i = 0; i < children.size(); ++i) {
        if (Ptr<Engine>(children.at(i))->status != EngineOff)
            return false;
    }
    switchingOff = false;
    if (debugFactory)
        qDebug() << "Factory" << objectName() << "-> switched OFF";
    emit switchedOff();
    company->factorySwitchedOff(Ptr<Factory>(this));
    return true;
}

void Factory::onEngineStatusChanged(int status)
{
    if (!switchingOff || status != EngineOff || !checkSwitchedOff())
        return;
    for (int i = 0; i < children.size(); ++i)
        disconnect(Ptr<Engine>(children.at(i)).data(), &Engine::engineStatusChanged, this,
                   &Factory::onEngineStatusChanged);
}

void Factory::remove()
{
    if (isRemoved)
        return;
    if (debugFactory)
        qDebug() << "Factory" << objectName() << "-> removing";
    std::vector<ResourcePtr> released;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (ResourceQueue *queue :
             { &cellQueues[0], &cellQueues[1], &valveQueues[0], &valveQueues[1] }) {
            while (queue->count() > 0) {
                released.emplace_back();
                queue->popFront(released.back());
            }
        }
    }
    // Released unlocked: a cell's last release may delete it and call back
    // into its valve and engine.
    released.clear();
    if (debugFactory)
        qDebug() << "Factory" << objectName() << "-> cell queues removed";
    const Ptr<Factory> self(this);
    company->removeFactory(self);
    // Without a parent the base removal leaves the company alone: it was told
    // above, under its own lock.
    ResourcePtr keep = std::move(parent);
    parent.reset();
    Resource::remove();
    parent = std::move(keep);
    if (debugFactory)
        qDebug() << "Factory" << objectName() << "-> removed";
}

bool Factory::loadConfig(const QVariant &value)
{
    if (value.userType() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = value.toMap();
    bool result = true;
    // Read afresh at each index; every engine is tried, also after a failure.
    for (int i = 0; i < children.size(); ++i) {
        const Ptr<Engine> engine = children.at(i);
        const QString name = engine->objectName();
        if (!name.isEmpty() && map.contains(name) && !engine->loadConfig(map.value(name)))
            result = false;
    }
    return result;
}

// Entries of earlier factories stay unless an engine here has the same name.
void Factory::saveConfig(QVariant &value) const
{
    QVariantMap map = value.toMap();
    for (int i = 0; i < children.size(); ++i) {
        const Ptr<Engine> engine = children.at(i);
        const QString name = engine->objectName();
        if (name.isEmpty())
            continue;
        QVariant entry;
        engine->saveConfig(entry);
        if (entry.isValid() && !entry.isNull())
            map.insert(name, entry);
    }
    value = map;
}

bool Factory::hasPendingCells()
{
    std::lock_guard<std::mutex> lock(mutex);
    return cellQueues[active].count() > 0;
}

bool Factory::isQueued(Ptr<Valve> inlet)
{
    std::lock_guard<std::mutex> lock(mutex);
    return valveQueues[active].indexOf(inlet) >= 0;
}

bool Factory::isEngineQueued(Ptr<Engine> engine)
{
    std::lock_guard<std::mutex> lock(mutex);
    const ResourceQueue &valves = valveQueues[active];
    for (int i = 0; i < valves.count(); ++i) {
        if (Valve::valveOf(valves.at(i))->engine == engine)
            return true;
    }
    return false;
}

} // namespace Media
