#include "ScatterEngine.h"

#include "Cell.h"
#include "DebugSwitch.h"
#include "Inlet.h"
#include "Outlet.h"
#include "Valve.h"

#include <QDebug>

MEDIA_REGISTER_PTR(ScatterEngine)

namespace Media {

namespace {

// Read once at start-up: the queue traces of every scatter.
const DebugSwitch scatterEngineDebug("DEBUG_SCATTER_ENGINE");

const void *address(const ResourcePtr &cell)
{
    return cell.data();
}

} // namespace

ScatterEngine::ScatterEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in"), Ptr<Engine>(this)))
    , relay(in.data(), [this](const ResourcePtr &cell) { sendUpstream(cell); })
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
    relay.close();
}

void ScatterEngine::removing()
{
    clearQueues();
    valves.clear();
}

int ScatterEngine::indexOf(const Valve *valve) const
{
    for (size_t i = 0; i < valves.size(); ++i) {
        if (valves[i].data() == valve)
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
    if (!hasFreeOutlet())
        addOutlet();
}

bool ScatterEngine::hasFreeOutlet() const
{
    for (size_t i = 1; i < valves.size(); ++i) {
        if (valves[i]->partner.isNull())
            return true;
    }
    return false;
}

void ScatterEngine::addOutlet()
{
    const Ptr<Valve> outlet(new Outlet(QStringLiteral("out ") + QString::number(++outletsMade),
                                       Ptr<Engine>(this)));
    outlet->properties = in->properties;
    // Compared only: a listed outlet is alive.
    const Valve *made = outlet.data();
    connect(outlet.data(), &Resource::removed, this, [this, made] { forgetOutlet(made); });
    valves.push_back(outlet);
}

// A removed outlet has no partner and never gets one: left listed, it would
// pass for the free outlet that the next consumer is linked to.
void ScatterEngine::forgetOutlet(const Valve *outlet)
{
    if (isRemoved)
        return;
    const int i = indexOf(outlet);
    if (i > 0)
        valves.erase(valves.begin() + i);
    if (!hasFreeOutlet())
        addOutlet();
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
        ResourcePtr cell = in->takeCell();
        // Being removed: the cell is released here.
        if (isRemoved)
            continue;
        if (scatterEngineDebug)
            qDebug() << "ScatterEngine" << objectName() << "sending cell" << address(cell);
        bool sent = false;
        for (int i = 1; i < int(valves.size()); ++i) {
            Valve *outlet = valves[i].data();
            if (outlet->partner.isNull())
                continue;
            if (scatterEngineDebug) {
                traceOutlet(i);
                if (relay.carriedThrough(outlet).contains(cell))
                    qDebug() << "   CELL STORED IN QUEUE MULTIPLE TIMES";
            }
            relay.pass(cell, outlet);
            sent = true;
        }
        // No consumer: straight back upstream.
        if (!sent)
            in->send(cell);
    }
}

void ScatterEngine::takeBack(Valve *outlet, int k)
{
    if (scatterEngineDebug && outlet->cells.count() > 0) {
        const ResourcePtr &last = outlet->cells.at(outlet->cells.count() - 1);
        qDebug() << "ScatterEngine" << objectName() << "receiving cell" << address(last)
                 << "from outlet" << k;
        for (int i = 1; i < int(valves.size()); ++i)
            traceOutlet(i);
    }
    // Returned once too often: sending it upstream again would put it into
    // the upstream pool twice.
    for (int n = relay.takeBack(outlet); n > 0; --n)
        qCritical("ScatterEngine could not find cell in queue");
}

void ScatterEngine::toBeUnlinked(Valve *valve)
{
    // The links answer for their own cells: a consumer may hold cells past
    // the end of its link, and an inlet link's cells go back, or are dropped,
    // as their carriers come back.
    if (!isRemoved && indexOf(valve) < 0)
        qDebug() << "ScatterEngine::toBeUnlinked unknown valve" << valve->objectName();
}

void ScatterEngine::sendUpstream(const ResourcePtr &cell)
{
    if (scatterEngineDebug)
        qDebug() << "   sending cell back to inlet";
    in->send(cell);
}

void ScatterEngine::traceOutlet(int i) const
{
    const QVector<ResourcePtr> out = relay.carriedThrough(valves[i].data());
    qDebug() << "   outlet" << i << ":" << out.size();
    for (const ResourcePtr &cell : out)
        qDebug() << "      " << address(cell);
}

} // namespace Media
