#include "Valve.h"

#include "Cell.h"
#include "CellRelay.h"
#include "DebugSwitch.h"
#include "Engine.h"
#include "Factory.h"
#include "Handover.h"
#include "ValveLinkJob.h"
#include "ValveUnlinkJob.h"

#include <QDebug>
#include <QMetaMethod>
#include <QThread>

#include <utility>

namespace Media {

namespace {

const DebugSwitch debugValve("DEBUG_MEDIA_VALVE");

// For a receiver in another thread Qt copies linked()'s partner handle in the
// sending thread and orders the copy with locks ThreadSanitizer cannot see:
// the copy is handed over as it is made, and such a receiver takes it over.
void *constructValvePtr(void *where, const void *copy)
{
    auto *handle = copy ? new (where) Ptr<Valve>(*static_cast<const Ptr<Valve> *>(copy))
                        : new (where) Ptr<Valve>();
    handOver(handle);
    return handle;
}

void destructValvePtr(void *where)
{
    static_cast<Ptr<Valve> *>(where)->~Ptr<Valve>();
}

// Registered before Qt's own helpers would be, under the same name; the alias
// lets linked(Media::Ptr<Media::Valve>) and its peers cross threads.
int registerValvePtr()
{
    QMetaType::registerNormalizedType(
            QMetaObject::normalizedType("Media::Ptr<Media::Valve>"), destructValvePtr,
            constructValvePtr, int(sizeof(Ptr<Valve>)),
            QMetaType::TypeFlags(QtPrivate::QMetaTypeTypeFlags<Ptr<Valve>>::Flags), nullptr);
    return qRegisterMetaType<Ptr<Valve>>("Media::Ptr<Valve>");
}

const int valvePtrTypeId = registerValvePtr();

bool inCallingThread(const QObject *object)
{
    return object->thread() == QThread::currentThread();
}

} // namespace

Valve::Valve(int direction, const QString &name)
    : Valve(direction, name, ResourcePtr(Engine::currentEngine()))
{ }

Valve::Valve(int direction, const QString &name, ResourcePtr engineHandle)
    : Resource(engineHandle)
    , engine(qobject_cast<Engine *>(engineHandle.data()))
    , direction(direction)
    , cells(0)
{
    if (!engine.isNull())
        homeFactory = engine->factory;
    setObjectName(name);
    announce();
}

Valve::~Valve()
{
    unlink();
    if (debugValve)
        qDebug() << "Valve" << objectName() << "of engine" << engine->objectName()
                 << "-> destroyed";
}

Cell *Valve::cellOf(const ResourcePtr &handle)
{
    Cell *cell = qobject_cast<Cell *>(handle.data());
    if (!cell)
        ResourcePtr::nullDereference(Ptr<Cell>::typeId());
    return cell;
}

Valve *Valve::valveOf(const ResourcePtr &handle)
{
    Valve *valve = qobject_cast<Valve *>(handle.data());
    if (!valve)
        ResourcePtr::nullDereference(Ptr<Valve>::typeId());
    return valve;
}

bool Valve::hasReceivers(Hook hook) const
{
    static const QMetaMethod hookSignals[] = {
        QMetaMethod::fromSignal(&Valve::toBeLinked),
        QMetaMethod::fromSignal(&Valve::createCells),
        QMetaMethod::fromSignal(&Valve::cellReceived),
        QMetaMethod::fromSignal(&Valve::toBeUnlinked),
        QMetaMethod::fromSignal(&Valve::destroyCell),
    };
    return isSignalConnected(hookSignals[hook]);
}

QDebug Valve::named(QDebug debug) const
{
    return debug << objectName() << "of engine" << engine->objectName() << "of type"
                 << engine->metaObject()->className();
}

QDebug Valve::prefixed(QDebug debug) const
{
    return named(debug << "Valve");
}

void Valve::link(ResourcePtr a, int aCells, ResourcePtr b, int bCells)
{
    if (a.isNull() || b.isNull()) {
        qCritical("Unable to link valves because valve pointer is null !");
        return;
    }
    Ptr<Valve> outlet(a);
    Ptr<Valve> inlet(b);
    if (outlet->direction == inlet->direction) {
        qCritical("Unable to link valves with same direction !");
        return;
    }
    if (outlet->isInlet()) {
        std::swap(outlet, inlet);
        std::swap(aCells, bCells);
    }
    // A side that refuses must not leave the other linked to it: that valve
    // would point at a partner that is linked elsewhere.
    if (!linkSide(outlet, inlet, aCells))
        return;
    if (!linkSide(inlet, outlet, bCells))
        unlinkSide(outlet.data(), inlet.data());
}

bool Valve::linkSide(const Ptr<Valve> &valve, const Ptr<Valve> &partner, int cells)
{
    if (inCallingThread(valve.data()))
        return valve->linkTo(partner, cells);
    ValveLinkJob job(valve.data(), partner.data(), cells);
    job.post(valve.data())->exec();
    return job.linked;
}

bool Valve::linkTo(Ptr<Valve> p, int n)
{
    Q_ASSERT(inCallingThread(this));
    if (isRemoved)
        return false;
    if (!partner.isNull()) {
        named(qCritical() << "Trying to link to already linked valve");
        return false;
    }
    partnerFactory = p->homeFactory;
    partner = p;
    Engine::setCurrentEngine(engine.data());
    if (hasReceivers(ToBeLinkedHook))
        emit toBeLinked();
    else
        engine->toBeLinked(this);
    if (n > 0) {
        if (hasReceivers(CreateCellsHook))
            emit createCells(n);
        else
            engine->createCells(this, n);
        if (cells.count() < n)
            named(qCritical() << "Missing cells for valve")
                    << "- only" << cells.count() << "out of" << n << "cells were created";
        if (isInlet()) {
            while (cells.count() > 0) {
                ResourcePtr cell = takeCell();
                send(cell);
            }
        }
    }
    // The hooks may have run a nested event loop in which the link ended.
    if (partner.isNull())
        return false;
    emit linked(partner);
    return partner == p;
}

void Valve::unlink()
{
    const ResourcePtr former = unlinkSide(this, nullptr);
    if (!former.isNull())
        unlinkSide(valveOf(former), this);
}

ResourcePtr Valve::unlinkSide(Valve *valve, const Valve *expected)
{
    if (inCallingThread(valve))
        return valve->unlinkIfPartnerIs(expected);
    ValveUnlinkJob job(valve, expected);
    job.post(valve)->exec();
    return job.formerPartner;
}

ResourcePtr Valve::unlinkIfPartnerIs(const Valve *expected)
{
    Q_ASSERT(inCallingThread(this));
    if (partner.isNull() || (expected && partner.data() != expected))
        return ResourcePtr();
    ResourcePtr former = partner;
    unlinkFromPartner();
    return former;
}

void Valve::unlinkFromPartner()
{
    Q_ASSERT(inCallingThread(this));
    if (partner.isNull())
        return;
    Engine::setCurrentEngine(engine.data());
    if (hasReceivers(ToBeUnlinkedHook))
        emit toBeUnlinked();
    else
        engine->toBeUnlinked(this);
    partner = Ptr<Valve>();
    partnerFactory = Ptr<Factory>();
    cells.clear();
    // The cells this valve made; off the list first, so no childRemoved.
    while (!children.isEmpty()) {
        const ResourcePtr cell = children.takeLast();
        cell->remove();
    }
    emit unlinked();
}

void Valve::send(ResourcePtr handle)
{
    Cell *cell = cellOf(handle);
    if (cell->isGone()) {
        prefixed(qDebug()) << "DROPS removed cell" << static_cast<void *>(cell);
        return;
    }
    if (isRemoved) {
        prefixed(qDebug()) << "DROPS cell" << static_cast<void *>(cell) << "due to removed valve";
        return;
    }
    if (partner.isNull()) {
        named(qCritical() << "Trying to send a cell from unlinked valve");
        return;
    }
    if (partner->closed.load(std::memory_order_acquire)) {
        prefixed(qDebug()) << "DROPS cell" << static_cast<void *>(cell)
                           << "due to removed partner valve";
        return;
    }
    if (debugValve)
        prefixed(qDebug()) << "SENDS cell" << static_cast<void *>(cell) << "counter"
                           << cell->sequence << "timestamp" << cell->timestamp;
    if (isInlet())
        cell->passAnswered.store(cell->passTaken, std::memory_order_relaxed);
    partnerFactory->enqueue(std::move(handle), partner);
}

void Valve::receive(ResourcePtr handle)
{
    Q_ASSERT(inCallingThread(this));
    Cell *cell = cellOf(handle);
    if (cell->isGone()) {
        prefixed(qDebug()) << "DROPS received removed cell" << static_cast<void *>(cell);
        return;
    }
    // An inlet of an engine being removed: its outlets may be gone already.
    if (isRemoved || (isInlet() && !engine.isNull() && engine->isRemoved)) {
        prefixed(qDebug()) << "DROPS received cell" << static_cast<void *>(cell)
                           << "due to removed valve";
        return;
    }
    // Sent before the partner's side of an unlink ran: nobody would return it.
    if (partner.isNull()) {
        prefixed(qDebug()) << "DROPS received cell" << static_cast<void *>(cell)
                           << "due to unlinked valve";
        return;
    }
    if (debugValve)
        prefixed(qDebug()) << "RECEIVES cell" << static_cast<void *>(cell) << "counter"
                           << cell->sequence << "timestamp" << cell->timestamp;
    if (isInlet())
        cell->passTaken = cell->pass;
    cells.push(std::move(handle));
    Engine::setCurrentEngine(engine.data());
    if (hasReceivers(CellReceivedHook))
        emit cellReceived();
    else
        engine->cellReceived(this);
}

Cell *Valve::freeCell() const
{
    if (partner.isNull() || cells.count() == 0)
        return nullptr;
    return cellOf(cells.at(0));
}

ResourcePtr Valve::takeCell()
{
    ResourcePtr cell;
    cells.popFront(cell);
    return cell;
}

void Valve::destroyCellData(Cell *cell)
{
    if (debugValve)
        prefixed(qDebug()) << "DESTROYS cell" << static_cast<void *>(cell);
    // A carrier points at the payload of the cell it carried: not the engine's.
    if (relay && relay->carrierDied(cell))
        return;
    if (hasReceivers(DestroyCellHook)) {
        emit destroyCell(cell);
        // Qt queues any pointer, so a slot in another thread would get a
        // destroyed cell; a direct slot has freed the payload by now.
        if (cell->data)
            prefixed(qWarning()) << "destroyCell signal left the payload of cell"
                                 << static_cast<void *>(cell)
                                 << "- connect it directly, in the valve's thread";
    } else if (!engine.isNull())
        engine->destroyCell(this, cell);
    else
        qCritical("Cannot destroy cell because of null pointer to engine");
}

void Valve::remove()
{
    if (isRemoved)
        return;
    const Ptr<Valve> self(this);
    if (debugValve)
        qDebug() << "Valve" << objectName() << "of engine" << engine->objectName() << "-> removing";
    unlink();
    // Cells queued on a valve that was never linked would keep it, and
    // themselves, alive for good: each holds its valve.
    cells.clear();
    closed.store(true, std::memory_order_release);
    Resource::remove();
    if (debugValve)
        qDebug() << "Valve" << objectName() << "of engine" << engine->objectName() << "-> removed";
}

} // namespace Media
