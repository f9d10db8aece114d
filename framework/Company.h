#pragma once

#include "Ptr.h"

#include "FactoryThread.h"

#include <QThread>
#include <QVariant>

#include <mutex>

namespace Media {

class AbstractScheduler;
class AbstractTimer;
class Factory;

// The root of the resource tree: owns every factory, starts factories on new
// threads, switches them on and off, tells when all have switched off, hands
// them the configuration and removes them.
//
// Life: made once, in the GUI thread, announced at once (it has no parent);
// factories add themselves; configured, switched on, switched off, removed
// once; destroyed when the last factory lets go of its handle.
//
// Lives in the thread that made it. Factories of other threads call only the
// methods marked "any thread"; everything the company does to a factory of
// another thread goes through jobs.
class Company : public Resource
{
    Q_OBJECT
public:
    Company();
    ~Company() override;

    // Blocks until the callback, if any, has run in the new thread.
    Ptr<Factory> startFactory(const QString &name, FactoryInitCallback callback,
                              QThread::Priority priority);
    Ptr<Factory> startFactory(const QString &name, QThread::Priority priority);

    // Any thread: called by a factory in its own thread.
    void addFactory(Ptr<Factory> factory);
    // Any thread: called by a factory in its own thread.
    void removeFactory(Ptr<Factory> factory);
    // Any thread.
    QList<ResourcePtr> factories() const;
    // Any thread: called by a factory in its own thread once all its engines
    // are off.
    void factorySwitchedOff(Ptr<Factory> factory);
    void emitSwitchedOff();

    // Each factory in its own thread, one after the other; the company's
    // thread processes its events while it waits for a factory of another.
    bool loadConfig(const QVariant &value);
    void saveConfig(QVariant &value) const;

    // A null argument is ignored; the old object is deleted. Factories made
    // afterwards clone the new one. Company's thread, before factories exist.
    void setTimer(AbstractTimer *timer);
    void setScheduler(AbstractScheduler *scheduler);

    // Owned; each factory clones them in its constructor.
    AbstractTimer *timer;
    AbstractScheduler *scheduler;

signals:
    void switchedOff();

public slots:
    void switchOnOff(bool on);
    void switchOn();
    void switchOff();
    void remove() override;

private:
    // Guards the factory list (the resource children), isRemoved while
    // remove() tests and sets it, switchingOff and pendingFactories. A
    // std::mutex, so that ThreadSanitizer sees it.
    mutable std::mutex mutex;
    bool switchingOff = false;
    int pendingFactories = 0;
};

} // namespace Media

MEDIA_DECLARE_PTR(Company)
