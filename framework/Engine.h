#pragma once

#include "Ptr.h"
#include "Resource.h"

#include <QString>
#include <QVariant>
#include <QVector>

class QDebug;

namespace Media {

class AbstractScheduler;
class AbstractTimer;
class Cell;
class Factory;
class MemberHandle;
class Panel;
class Valve;

enum EngineStatus { EngineOff = 0, EngineOn = 1, EngineError = 2, EngineWarning = 3 };

// The base of every processing engine. Lives in its factory's thread: hooks,
// status changes, removal and configuration all run there.
//
// Life: the concrete constructor runs this one first (which makes the panel
// and sets Engine::currentEngine, so valves and knobs made next find the
// engine), then makes its valves and knobs and ends with Resource::announce;
// linked through its valves (toBeLinked, createCells); configured; switched on
// and off (switching); processing (cellReceived); removed once: its timers
// stop, its own hook runs (removing), the panel goes, then the valves
// last-created first, each unlinking, and last its MemberPtr handles are let
// go; a removed engine is never switched on again; destroyed with its last
// handle.
class Engine : public Resource
{
    Q_OBJECT
public:
    Engine(const QString &name, ResourcePtr factory);
    ~Engine() override;

    // The engine being built or called back in the calling thread; not
    // counted, and null once that engine is destroyed.
    static Engine *currentEngine();
    // In the engine's own thread.
    static void setCurrentEngine(Engine *engine);

    void setEngineStatus(int code);
    void setEngineStatus(int code, const QString &text);

    // The first valve, in creation order, whose name starts with `name`.
    Ptr<Valve> findValve(const QString &name, bool inlets, bool outlets, bool onlyUnlinked) const;
    // By position among the valves that pass; negative counts from the last.
    Ptr<Valve> findValve(int index, bool inlets, bool outlets, bool onlyUnlinked) const;
    Ptr<Valve> outlet(const QString &name, bool onlyUnlinked = false) const;
    Ptr<Valve> outlet(int index, bool onlyUnlinked = false) const;
    Ptr<Valve> inlet(const QString &name, bool onlyUnlinked = false) const;
    Ptr<Valve> inlet(int index, bool onlyUnlinked = false) const;

    virtual bool loadConfig(const QVariant &value);
    virtual void saveConfig(QVariant &value) const;

    // Called by the engine's valves in its thread, never by other code.
    virtual void toBeLinked(Valve *valve);
    virtual void createCells(Valve *valve, int count);
    virtual void cellReceived(Valve *valve);
    virtual void toBeUnlinked(Valve *valve);
    // Frees the payload and sets the cell's `data` to null. By default frees a
    // cell made with RecordCells as it was made and leaves any other alone; an
    // engine with payloads of its own overrides it.
    virtual void destroyCell(Valve *valve, Cell *cell);

    Ptr<Factory> factory; // also the resource parent; cleared at removal
    Ptr<Panel> panel; // cleared at removal
    AbstractTimer *timer = nullptr; // the factory's, borrowed
    AbstractScheduler *scheduler = nullptr; // the factory's, borrowed
    int status = EngineOff;
    QString statusText;

signals:
    void engineStatusChanged(int status);
    void engineStatusTextChanged(QString text);

public slots:
    // Calls switching, then sets the status: OFF, or ON from OFF. Once the
    // engine is removed a switch-on does nothing and a switch-off only sets
    // OFF.
    virtual void switchEngineOnOff(bool on);
    void switchEngineOn();
    void switchEngineOff();
    void remove() override;

protected:
    // What switching on or off does beyond the status: timers, sockets,
    // files. False refuses the switch, the engine having set its status; a
    // switch-off is never refused. Never called once the engine is removed.
    virtual bool switching(bool on);
    // What only this engine does at its removal, while its panel and valves
    // are still in place; its timers are stopped already.
    virtual void removing();
    // Ends ERROR or WARNING, if any, with the status the engine is in
    // otherwise: ON while switched on, else OFF.
    void endAlarm();
    // Whether a change of the status code into, out of or between ERROR and
    // WARNING is logged; an engine whose status follows outside input bounds
    // its lines here. The status changes either way.
    virtual bool logStatusChange(int code);
    // Logs the current status as a change into it is logged, as a warning.
    void warnStatus() const;

private:
    friend class MemberHandle;

    bool switchedOn = false; // by the last switchEngineOnOff that went through
    QVector<MemberHandle *> members; // registered while the engine was built
    void stopTimers();
    void releaseMembers();
    void traceStatus(QDebug line, int code) const;
    void changeStatusText(const QString &text);
    void changeStatusCode(int code);
};

} // namespace Media

MEDIA_DECLARE_PTR(Engine)
