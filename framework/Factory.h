#pragma once

#include "Ptr.h"
#include "Resource.h"
#include "ResourceQueue.h"

#include <QVariant>

#include <mutex>

class QAbstractEventDispatcher;

namespace Media {

class AbstractScheduler;
class AbstractTimer;
class Company;
class Engine;
class Valve;

// The processing domain of one thread: its engines are its children, and it
// delivers the cells sent to their inlets. Lives in the thread it serves and
// is used only there, except for enqueue.
//
// Life: made in its thread (by FactoryThread, or directly in the GUI thread),
// which adds it to the company; engines are added by their constructors;
// switched on and off; removed once (queued cells released, engines removed
// last-added first); destroyed with its last handle, ending its thread's event
// loop when it owns the thread.
class Factory : public Resource
{
    Q_OBJECT
public:
    Factory(const QString &name, Ptr<Company> company, bool quitThread);
    ~Factory() override;

    // Queues one delivery of `cell` to `inlet`; wakes the thread once per
    // batch, after letting go of the lock, and not at all while a delivery
    // pass is running (the pass takes the cell before it ends). Any thread.
    void enqueue(ResourcePtr cell, ResourcePtr inlet);
    // Wakes the event dispatcher of the factory's thread. Any thread.
    void wakeUp();

    bool checkSwitchedOff();

    bool loadConfig(const QVariant &value);
    void saveConfig(QVariant &value) const;

    // Over the buffer being filled; any thread.
    bool hasPendingCells();
    bool isQueued(Ptr<Valve> inlet);
    bool isEngineQueued(Ptr<Engine> engine);

    Ptr<Company> company;
    AbstractTimer *timer = nullptr; // owned
    AbstractScheduler *scheduler = nullptr; // owned, bound to the factory's thread

signals:
    void switchedOff();

private slots:
    void deliverCells();
    void onEngineStatusChanged(int status);

public slots:
    void switchOnOff(bool on);
    void switchOn();
    void switchOff();
    void remove() override;

private:
    // Takes the lock; false when the buffer being filled is empty, which ends
    // the pass, otherwise makes the other one the buffer being filled.
    bool swapBuffers(int *drained);
    // Drains buffer `b` without the lock, earliest non-zero timestamp first.
    void deliverBuffer(int b);

    // Factory thread only.
    const bool quitThread;
    bool switchingOff = false;
    bool delivering = false; // a pass is running; a nested wake-up leaves the buffers alone
    QAbstractEventDispatcher *const dispatcher;

    // Guarded by mutex. A std::mutex, so that ThreadSanitizer sees the
    // hand-over of each cell from the sending thread to this one.
    std::mutex mutex;
    ResourceQueue cellQueues[2];
    ResourceQueue valveQueues[2];
    int active = 0;
    // Set by the enqueue that wakes the thread; stays set while a pass runs
    // and is cleared by the swap that finds nothing more to deliver.
    bool wakePending = false;
};

} // namespace Media

MEDIA_DECLARE_PTR(Factory)
