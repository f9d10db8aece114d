#pragma once

#include "Cell.h"
#include "Company.h"
#include "Engine.h"
#include "Factory.h"
#include "Inlet.h"
#include "Job.h"
#include "Outlet.h"
#include "Valve.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

// What the flow tests observe, safe to read from the test's thread.
namespace Flow {

// Every payload handed out and freed, to prove each is freed once.
class PayloadLedger
{
public:
    void *allocate(QThread *owner);
    // Returns false when the payload was not live (a double or foreign free).
    bool free(void *payload, QThread *freeingThread);
    int live() const;
    int badFrees() const;
    // Frees that ran in another thread than the one that made the payload.
    int foreignThreadFrees() const;

private:
    mutable std::mutex mutex;
    std::set<std::pair<void *, QThread *>> payloads;
    int wrongFrees = 0;
    int otherThread = 0;
};

PayloadLedger &ledger();

// Every message while it lives, passed on to the previous handler too.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    int count(QtMsgType type, const QString &fragment) const;
    int count(const QString &fragment) const;
    QStringList lines() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
};

struct Delivery
{
    QString valve;
    qint64 timestamp;
    int sequence;
    QThread *thread;
};

// Holds the thread of an object in a job until opened, so that cells sent
// meanwhile pile up in one batch.
class ThreadHold
{
public:
    // Returns once the target's thread is held.
    void close(QObject *target);
    void open();

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool opened = false;
};

// Runs `code` in the thread of `target` and waits in a nested event loop, so
// that the calling thread keeps serving its own objects meanwhile.
void runIn(QObject *target, std::function<void()> code);

} // namespace Flow

namespace Media {

// An engine with the valves its test asks for. On an inlet it records each
// cell and, unless told otherwise, sends it straight back; on an outlet it
// counts returned cells.
class TestEngine : public Engine
{
    Q_OBJECT
public:
    TestEngine(const QString &name, ResourcePtr factory, const QStringList &inlets,
               const QStringList &outlets);

    // Takes a free cell of `outlet`, stamps it and sends it; false when none.
    bool sendFrom(const QString &outlet, qint64 timestamp, int sequence);
    QList<Flow::Delivery> deliveries() const;

    QList<ResourcePtr> held; // inlet cells kept while returnCells is false
    bool stayOn = false; // switchEngineOnOff(false) leaves the status alone
    int cellLimit = -1; // createCells makes at most this many (-1: all)
    bool returnCells = true;
    std::function<void(Valve *, const ResourcePtr &)> onInletCell; // before the return
    std::function<void(Valve *)> onToBeLinked;
    std::function<void()> onDestroyCell; // after the payload is freed
    QList<Valve *> linkHookOrder; // toBeLinked, in this engine's thread
    int freedCells = 0; // destroyCell; engine thread only
    int returnedCells = 0; // cellReceived on an outlet; engine thread only
    QThread *lastHookThread = nullptr;
    Engine *currentEngineInHook = nullptr;

    void switchEngineOnOff(bool on) override;

protected:
    void toBeLinked(Valve *valve) override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;
    void destroyCell(Valve *valve, Cell *cell) override;

private:
    mutable std::mutex mutex;
    QList<Flow::Delivery> received; // guarded by mutex
};

} // namespace Media

MEDIA_DECLARE_PTR(TestEngine)

namespace Flow {

// A company with a factory in the test's thread and, on demand, factories on
// threads of their own; tearDown removes everything in its own thread and
// waits until every object and thread is gone.
class GraphFixture
{
public:
    GraphFixture();
    ~GraphFixture();

    Media::Ptr<Media::Factory> startWorker(const QString &name);
    // Made in the factory's thread.
    Media::Ptr<Media::TestEngine> engine(const Media::Ptr<Media::Factory> &factory,
                                         const QString &name, const QStringList &inlets,
                                         const QStringList &outlets);
    // Made by `build` in the factory's thread; removed with the graph.
    template<class T>
    Media::Ptr<T> make(const Media::Ptr<Media::Factory> &factory, std::function<T *()> build)
    {
        Media::Ptr<T> made;
        runIn(factory.data(), [&] { made = build(); });
        engines.append(made);
        return made;
    }
    // True when every factory and thread has gone.
    bool tearDown();

    Media::Ptr<Media::Company> company;
    Media::Ptr<Media::Factory> main;

private:
    QList<Media::Ptr<Media::Factory>> workers;
    QList<QPointer<QThread>> threads;
    QList<Media::ResourcePtr> engines;
    bool tornDown = false;
};

// Base of the flow tests: a fresh graph for each test function, torn down
// after it, with every payload freed exactly once.
class GraphTest : public QObject
{
    Q_OBJECT
protected:
    // Before the tear-down: lets go of what the test function kept.
    virtual void releaseHandles() { }

    GraphFixture *graph = nullptr;

private slots:
    void init();
    void cleanup();
};

} // namespace Flow
