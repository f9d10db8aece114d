/*
 * Implements the flow test harness. A process-wide ledger records each cell payload with its
 * allocating thread, to prove every payload is freed once and shows where. A message log captures
 * Qt messages while still passing them on. runIn posts code as a job into an object's thread and
 * waits, and GraphFixture uses it to build factories and engines and later tear them all down.
 * TestEngine's hooks record deliveries and take and free payloads through the ledger. GraphTest
 * gives each test function a fresh fixture and checks afterwards that no payload is live and no
 * free was bad.
 */
#include "FlowFixture.h"

#include "FactoryThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QMetaObject>
#include <QTest>

namespace Flow {

namespace {

// Kept at file scope so that the plain-function handler can reach them; logMutex also guards
// previousHandler.
std::mutex logMutex;
QList<QPair<QtMsgType, QString>> logLines; // guarded by logMutex
QtMessageHandler previousHandler = nullptr;

// Wraps a callable as a Media::Job; run() just calls it, and where that happens depends on where
// the job is posted.
class CallJob : public Media::Job
{
public:
    explicit CallJob(std::function<void()> code)
        : code(std::move(code))
    { }

protected:
    void run() override { code(); }

private:
    std::function<void()> code;
};

} // namespace

void ThreadHold::close(QObject *target)
{
    // The job blocks its thread: it sets entered, wakes the caller, then sleeps until open() sets
    // opened. The caller waits for entered, so on return the target's thread is held inside this
    // job.
    auto *job = new CallJob([this] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return opened; });
    });
    job->noReply = true;
    job->autoDelete = true;
    job->post(target);
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return entered; });
}

void ThreadHold::open()
{
    std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    changed.notify_all();
}

void *PayloadLedger::allocate(QThread *owner)
{
    // Four zeroed ints, matching the capacity 4 that TestEngine gives its cells.
    void *payload = new int[4]();
    std::lock_guard<std::mutex> lock(mutex);
    payloads.insert({ payload, owner });
    return payload;
}

// The set is keyed by (pointer, owner), so the match is a linear search on the pointer alone. A
// match counts a foreign free if the threads differ, then erases and deletes. No match, as for a
// second free of the same pointer, deletes nothing and counts one bad free.
bool PayloadLedger::free(void *payload, QThread *freeingThread)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = payloads.begin(); it != payloads.end(); ++it) {
        if (it->first != payload)
            continue;
        if (it->second != freeingThread)
            ++otherThread;
        payloads.erase(it);
        delete[] static_cast<int *>(payload);
        return true;
    }
    ++wrongFrees;
    return false;
}

int PayloadLedger::live() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(payloads.size());
}

int PayloadLedger::badFrees() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return wrongFrees;
}

int PayloadLedger::foreignThreadFrees() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return otherThread;
}

// One ledger per process, whose counters are never reset, so bad and foreign frees accumulate
// across test functions.
PayloadLedger &ledger()
{
    static PayloadLedger instance;
    return instance;
}

// Clearing here makes counts cover only messages since this log was made.
MessageLog::MessageLog()
{
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.clear();
    previousHandler = qInstallMessageHandler(&MessageLog::handler);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(previousHandler);
}

// The previous handler is copied under the lock but called after it is released, so logMutex is
// never held while that handler runs.
void MessageLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler next;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.append({ type, text });
        next = previousHandler;
    }
    if (next)
        next(type, context, text);
}

int MessageLog::count(QtMsgType type, const QString &fragment) const
{
    std::lock_guard<std::mutex> lock(logMutex);
    int n = 0;
    for (const auto &line : logLines)
        n += line.first == type && line.second.contains(fragment);
    return n;
}

int MessageLog::count(const QString &fragment) const
{
    std::lock_guard<std::mutex> lock(logMutex);
    int n = 0;
    for (const auto &line : logLines)
        n += line.second.contains(fragment);
    return n;
}

QStringList MessageLog::lines() const
{
    std::lock_guard<std::mutex> lock(logMutex);
    QStringList all;
    for (const auto &line : logLines)
        all << line.second;
    return all;
}

// The job lives on this stack frame, and exec() returns only after it ran, so code may capture the
// caller's locals by reference.
void runIn(QObject *target, std::function<void()> code)
{
    CallJob job(std::move(code));
    job.post(target)->exec();
}

GraphFixture::GraphFixture()
    : company(new Media::Company)
    , main(new Media::Factory(QStringLiteral("main"), company, false))
{ }

GraphFixture::~GraphFixture()
{
    if (!tornDown)
        tearDown();
}

Media::Ptr<Media::Factory> GraphFixture::startWorker(const QString &name)
{
    auto *thread = new FactoryThread(name);
    thread->company = company;
    threads.append(thread);
    // QPointer lets tearDown see when each thread object has been deleted.
    workers.append(thread->startFactory(QThread::InheritPriority));
    return workers.last();
}

Media::Ptr<Media::TestEngine> GraphFixture::engine(const Media::Ptr<Media::Factory> &factory,
                                                   const QString &name, const QStringList &inlets,
                                                   const QStringList &outlets)
{
    Media::Ptr<Media::TestEngine> made;
    runIn(factory.data(), [&] { made = new Media::TestEngine(name, factory, inlets, outlets); });
    engines.append(made);
    return made;
}

// Engines, then worker factories, are removed in their own threads; main and company are removed
// here; then every handle is dropped. Events are then pumped for up to 10 s until every thread
// pointer is null, and false means some thread outlived the deadline.
bool GraphFixture::tearDown()
{
    tornDown = true;
    for (const auto &engine : engines)
        runIn(engine.data(), [&] { engine->remove(); });
    for (const auto &factory : workers)
        runIn(factory.data(), [&] { factory->remove(); });
    main->remove();
    company->remove();
    engines.clear();
    workers.clear();
    main.reset();
    company.reset();
    // The worker factories go in their threads, which then end.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents alone leaves deleteLater requests of the current loop level pending; this
        // delivers them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bool running = false;
        for (const auto &thread : threads)
            running = running || !thread.isNull();
        if (!running)
            return true;
    }
    return false;
}

} // namespace Flow

namespace Media {

TestEngine::TestEngine(const QString &name, ResourcePtr factory, const QStringList &inlets,
                       const QStringList &outlets)
    : Engine(name, factory)
{
    for (const QString &valve : inlets)
        new Inlet(valve);
    for (const QString &valve : outlets)
        new Outlet(valve);
    // Announced only after every named valve exists.
    announce();
}

bool TestEngine::sendFrom(const QString &name, qint64 timestamp, int sequence)
{
    // Takes the oldest free cell of the outlet; a null handle means none is free, and nothing is
    // sent.
    const Ptr<Valve> valve = outlet(name);
    ResourcePtr handle;
    valve->cells.popFront(handle);
    if (handle.isNull())
        return false;
    Cell *cell = Valve::cellOf(handle);
    cell->timestamp = timestamp;
    cell->sequence = sequence;
    valve->send(handle);
    return true;
}

QList<Flow::Delivery> TestEngine::deliveries() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

void TestEngine::switchEngineOnOff(bool on)
{
    // With stayOn set, switching off is ignored while switching on always passes through.
    if (on || !stayOn)
        Engine::switchEngineOnOff(on);
}

void TestEngine::toBeLinked(Valve *valve)
{
    linkHookOrder.append(valve);
    currentEngineInHook = Engine::currentEngine();
    if (onToBeLinked)
        onToBeLinked(valve);
}

void TestEngine::createCells(Valve *valve, int count)
{
    // A cellLimit of -1 makes all cells; otherwise the smaller number wins, e.g. count 8 with
    // cellLimit 3 gives 3 cells. Each payload's owner is the engine's thread.
    const int made = cellLimit < 0 ? count : qMin(count, cellLimit);
    for (int i = 0; i < made; ++i)
        new Cell(valve, Flow::ledger().allocate(thread()), 4);
}

void TestEngine::cellReceived(Valve *valve)
{
    lastHookThread = QThread::currentThread();
    currentEngineInHook = Engine::currentEngine();
    // A cell arriving on an outlet is one of ours coming back.
    if (valve->isOutlet()) {
        ++returnedCells;
        return;
    }
    // Drains every queued cell, recording each under the mutex, because deliveries() reads from
    // the test's thread.
    while (valve->cells.count() > 0) {
        ResourcePtr handle;
        valve->cells.popFront(handle);
        const Cell *cell = Valve::cellOf(handle);
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.append({ valve->objectName(), cell->timestamp, cell->sequence,
                              QThread::currentThread() });
        }
        if (onInletCell)
            onInletCell(valve, handle);
        if (returnCells)
            valve->send(handle);
        else
            held.append(handle);
    }
}

void TestEngine::destroyCell(Valve *, Cell *cell)
{
    ++freedCells;
    // Ledger frees record the current thread, so foreignThreadFrees counts hooks run outside the
    // allocating thread. Clearing data afterwards avoids the non-zero data pointer report that
    // tst_cell expects from a cell whose payload is left attached.
    Flow::ledger().free(cell->data, QThread::currentThread());
    cell->data = nullptr;
    cell->capacity = 0;
    if (onDestroyCell)
        onDestroyCell();
}

} // namespace Media

namespace Flow {

void GraphTest::init()
{
    graph = new GraphFixture;
}

void GraphTest::cleanup()
{
    // Handles the test kept are dropped first, so that tear-down can get rid of their objects.
    releaseHandles();
    QVERIFY(graph->tearDown());
    delete graph;
    graph = nullptr;
    QCOMPARE(ledger().live(), 0);
    QCOMPARE(ledger().badFrees(), 0);
}

} // namespace Flow
