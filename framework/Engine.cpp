#include "Engine.h"

#include "Cell.h"
#include "DebugSwitch.h"
#include "Factory.h"
#include "MemberHandle.h"
#include "Panel.h"
#include "RecordCells.h"
#include "Valve.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

MEDIA_REGISTER_PTR(Engine)

namespace Media {

namespace {

const DebugSwitch debugEngine("DEBUG_MEDIA_ENGINE");

// Per thread, so building or calling back engines in two threads never mixes.
// An engine is named only in its own thread, where it is also destroyed: its
// destructor clears the name there, so it never outlives the engine.
thread_local Engine *engineOfThread = nullptr;

const char *defaultStatusText(int code)
{
    static const char *const texts[] = { "OFF", "ON", "ERROR", "WARNING" };
    return code >= EngineOff && code <= EngineWarning ? texts[code] : "";
}

bool passes(const Valve &valve, bool inlets, bool outlets, bool onlyUnlinked)
{
    if (onlyUnlinked && !valve.partner.isNull())
        return false;
    return valve.isOutlet() ? outlets : inlets;
}

} // namespace

Engine::Engine(const QString &name, ResourcePtr factoryHandle)
    : Resource(factoryHandle)
    , factory(factoryHandle)
{
    panel = Ptr<Panel>(new Panel(Ptr<Engine>(this)));
    timer = factory->timer;
    scheduler = factory->scheduler;
    setCurrentEngine(this);
    setObjectName(name);
}

Engine::~Engine()
{
    // What this thread makes later outside a constructor gets no engine.
    if (engineOfThread == this)
        engineOfThread = nullptr;
    // Handles outliving the engine (in its QObject children) find it gone.
    for (MemberHandle *member : qAsConst(members))
        member->engine = nullptr;
    if (debugEngine)
        qDebug() << "Engine" << objectName() << "-> destroyed";
}

Engine *Engine::currentEngine()
{
    return engineOfThread;
}

void Engine::setCurrentEngine(Engine *engine)
{
    Q_ASSERT(!engine || engine->thread() == QThread::currentThread());
    engineOfThread = engine;
}

void Engine::setEngineStatus(int code)
{
    if (code == status)
        return;
    changeStatusText(QString::fromLatin1(defaultStatusText(code)));
    changeStatusCode(code);
}

void Engine::setEngineStatus(int code, const QString &text)
{
    changeStatusText(text);
    if (code != status)
        changeStatusCode(code);
}

void Engine::changeStatusText(const QString &text)
{
    if (text == statusText)
        return;
    statusText = text;
    if (isAnnounced)
        emit engineStatusTextChanged(statusText);
}

bool Engine::logStatusChange(int)
{
    return true;
}

void Engine::warnStatus() const
{
    traceStatus(qWarning(), status);
}

void Engine::traceStatus(QDebug line, int code) const
{
    line << "Engine" << objectName() << "-> status changed to" << code << "->" << statusText;
}

// A change into, out of or between ERROR and WARNING is worth a warning.
void Engine::changeStatusCode(int code)
{
    const bool alarming = code > EngineOn || status > EngineOn;
    if (alarming && logStatusChange(code))
        traceStatus(qWarning(), code);
    else if (!alarming && debugEngine)
        traceStatus(qDebug(), code);
    status = code;
    if (isAnnounced)
        emit engineStatusChanged(code);
}

void Engine::switchEngineOnOff(bool on)
{
    if (on && isRemoved)
        return; // its valves and knobs are gone
    if (!isRemoved && !switching(on))
        return; // refused; the engine has set its status
    switchedOn = on;
    if (!on)
        setEngineStatus(EngineOff);
    else if (status == EngineOff)
        setEngineStatus(EngineOn);
}

bool Engine::switching(bool)
{
    return true;
}

void Engine::endAlarm()
{
    if (status > EngineOn)
        setEngineStatus(switchedOn ? EngineOn : EngineOff);
}

void Engine::switchEngineOn()
{
    switchEngineOnOff(true);
}

void Engine::switchEngineOff()
{
    switchEngineOnOff(false);
}

void Engine::remove()
{
    if (isRemoved)
        return;
    const Ptr<Engine> self(this); // the engine survives its own removal
    if (debugEngine)
        qDebug() << "Engine" << objectName() << "-> removing";
    stopTimers();
    removing();
    factory.reset();
    if (!panel.isNull())
        panel->remove();
    Resource::remove();
    releaseMembers();
    if (debugEngine)
        qDebug() << "Engine" << objectName() << "-> removed";
}

void Engine::removing() { }

void Engine::stopTimers()
{
    const QList<QTimer *> timers = findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer *t : timers)
        t->stop();
}

// Each valve and knob held this engine, through its panel or as its parent;
// letting go of them lets the engine go with its last outside handle.
void Engine::releaseMembers()
{
    for (MemberHandle *member : qAsConst(members))
        member->handle->reset();
}

Ptr<Valve> Engine::findValve(const QString &name, bool inlets, bool outlets,
                             bool onlyUnlinked) const
{
    for (int i = 0; i < children.size(); ++i) {
        const Ptr<Valve> valve(children.at(i));
        if (passes(*valve, inlets, outlets, onlyUnlinked) && valve->objectName().startsWith(name))
            return valve;
    }
    return Ptr<Valve>();
}

Ptr<Valve> Engine::findValve(int index, bool inlets, bool outlets, bool onlyUnlinked) const
{
    const bool backwards = index < 0;
    int remaining = backwards ? -index - 1 : index;
    const int count = children.size();
    for (int i = 0; i < count; ++i) {
        const Ptr<Valve> valve(children.at(backwards ? count - 1 - i : i));
        if (passes(*valve, inlets, outlets, onlyUnlinked) && remaining-- == 0)
            return valve;
    }
    return Ptr<Valve>();
}

Ptr<Valve> Engine::outlet(const QString &name, bool onlyUnlinked) const
{
    return findValve(name, false, true, onlyUnlinked);
}

Ptr<Valve> Engine::outlet(int index, bool onlyUnlinked) const
{
    return findValve(index, false, true, onlyUnlinked);
}

Ptr<Valve> Engine::inlet(const QString &name, bool onlyUnlinked) const
{
    return findValve(name, true, false, onlyUnlinked);
}

Ptr<Valve> Engine::inlet(int index, bool onlyUnlinked) const
{
    return findValve(index, true, false, onlyUnlinked);
}

void Engine::toBeLinked(Valve *) { }

void Engine::createCells(Valve *, int) { }

void Engine::cellReceived(Valve *) { }

void Engine::toBeUnlinked(Valve *) { }

void Engine::destroyCell(Valve *, Cell *cell)
{
    RecordCells::destroy(cell);
}

bool Engine::loadConfig(const QVariant &value)
{
    return panel->loadConfig(value);
}

void Engine::saveConfig(QVariant &value) const
{
    panel->saveConfig(value);
}

} // namespace Media
