// Cell delivery between two threads against a queued Qt signal carrying a
// pointer between two threads and against a std::mutex +
// std::condition_variable queue, under both of Qt's event dispatchers on
// Linux (glib's and Qt's own, chosen per thread by QT_NO_GLIB when the thread
// starts). Each round runs every transport in turn, so that a change of load
// on the machine hits all three alike:
// - latency: one cell in flight, ping-pong; every hop (send to arrival) is a
//   sample, and the median and 99th percentile are taken over all rounds;
// - throughput: a pool of cells in flight; round trips per second.
// Heap allocations of every thread are counted through malloc and printed per
// cell; only the span from the first send to the last return is counted.

#include "Cell.h"
#include "Company.h"
#include "Engine.h"
#include "Factory.h"
#include "FlowFixture.h"
#include "HeapCount.h"
#include "Inlet.h"
#include "Outlet.h"
#include "Timing.h"
#include "Valve.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int rounds = 15;
constexpr int pingsPerRound = 2000;
constexpr int poolSize = 24;
constexpr int cellsPerRound = 20000;

// The bookkeeping of one run, shared by the two ends of every transport. The
// source's fields are touched in its thread and the sink's in its own; each
// cell's hand-over orders them, and `done` hands the run's end to the
// benchmark's thread. Samples go into reserved room: recording never
// allocates.
class Run
{
public:
    Run()
    {
        sourceHops.reserve(cellsPerRound);
        sinkHops.reserve(cellsPerRound);
    }

    // Benchmark thread, between runs.
    void reset(int cellsInFlight, int cellsInRun)
    {
        inFlight = cellsInFlight;
        total = cellsInRun;
        toSend = cellsInRun;
        outstanding = cellsInRun;
        sourceHops.clear();
        sinkHops.clear();
    }

    // Source thread: how many cells to send at the start.
    int begin()
    {
        allocationsAtStart = HeapCount::allocations();
        startNs = Timing::nowNs();
        return std::min(inFlight, total);
    }

    // Source thread: the stamp of a cell going out.
    double sent()
    {
        --toSend;
        return Timing::nowNs();
    }

    enum Next { SendAgain, Keep, Done };

    // Source thread: a cell stamped `tag` came back. The last one ends the
    // run, after which the source leaves the run alone.
    Next returned(double tag)
    {
        const double now = Timing::nowNs();
        sourceHops.push_back(now - tag);
        if (--outstanding == 0) {
            endNs = now;
            allocationsAtEnd = HeapCount::allocations();
            done.release();
            return Done;
        }
        return toSend > 0 ? SendAgain : Keep;
    }

    // Sink thread: a cell stamped `tag` arrived; returns its stamp for the way
    // back.
    double arrived(double tag)
    {
        const double now = Timing::nowNs();
        sinkHops.push_back(now - tag);
        return now;
    }

    // Benchmark thread.
    void wait() { done.acquire(); }

    int total = 0;
    double startNs = 0;
    double endNs = 0;
    long long allocationsAtStart = 0;
    long long allocationsAtEnd = 0;
    std::vector<double> sourceHops;
    std::vector<double> sinkHops;

private:
    int inFlight = 0;
    int toSend = 0;
    int outstanding = 0;
    QSemaphore done;
};

// One transport's two ends, with the bookkeeping they share.
class Transport
{
public:
    virtual ~Transport() = default;
    virtual const char *name() const = 0;
    // Benchmark thread: starts the run in the source's thread and waits for
    // its end.
    void runFlow(int inFlight, int total)
    {
        run.reset(inFlight, total);
        start();
        run.wait();
    }

    Run run;

protected:
    virtual void start() = 0;
};

// Sends back what arrives on its inlet; on its outlet, sends a returned cell
// out again while the run's budget lasts. The stamp travels in `tag`.
class BenchEngine : public Media::Engine
{
    Q_OBJECT
public:
    BenchEngine(const QString &name, Media::ResourcePtr factory, Run *run, bool source)
        : Engine(name, factory)
        , run(run)
    {
        if (source)
            new Media::Outlet(QStringLiteral("out"));
        else
            new Media::Inlet(QStringLiteral("in"));
        announce();
    }

    // Source side, in its thread.
    void begin()
    {
        const Media::Ptr<Media::Valve> out = outlet(0);
        for (int i = run->begin(); i > 0; --i)
            sendOne(out.data());
    }

protected:
    void createCells(Media::Valve *valve, int count) override
    {
        for (int i = 0; i < count; ++i)
            new Media::Cell(valve, nullptr, 0);
    }

    // One call per delivered cell: on the inlet it is the newest, on the
    // outlet it joined the free cells.
    void cellReceived(Media::Valve *valve) override
    {
        if (valve->isInlet()) {
            Media::ResourcePtr handle;
            valve->cells.popFront(handle);
            Media::Cell *cell = Media::Valve::cellOf(handle);
            cell->tag = run->arrived(cell->tag);
            valve->send(handle);
            return;
        }
        const Media::Cell *cell = Media::Valve::cellOf(valve->cells.at(valve->cells.count() - 1));
        if (run->returned(cell->tag) == Run::SendAgain)
            sendOne(valve);
    }

private:
    void sendOne(Media::Valve *out)
    {
        Media::ResourcePtr handle;
        out->cells.popFront(handle);
        Media::Valve::cellOf(handle)->tag = run->sent();
        out->send(handle);
    }

    Run *const run;
};

// Source and sink engines, each in a factory on a thread of its own.
class FrameworkTransport : public Transport
{
public:
    FrameworkTransport()
    {
        source = company->startFactory(QStringLiteral("source"), QThread::InheritPriority);
        sink = company->startFactory(QStringLiteral("sink"), QThread::InheritPriority);
        Flow::runIn(source.data(), [this] {
            sourceEngine = new BenchEngine(QStringLiteral("source"), source, &run, true);
        });
        Flow::runIn(sink.data(), [this] {
            sinkEngine = new BenchEngine(QStringLiteral("sink"), sink, &run, false);
        });
        Media::Valve::link(sourceEngine->outlet(0), poolSize, sinkEngine->inlet(0), 0);
    }

    ~FrameworkTransport() override
    {
        for (const Media::Ptr<Media::Factory> &factory : { sink, source })
            Flow::runIn(factory.data(), [factory] { factory->remove(); });
        company->remove();
    }

    const char *name() const override { return "framework"; }
    QThread *thread() const { return source->thread(); }

protected:
    void start() override
    {
        QMetaObject::invokeMethod(
                sourceEngine, [this] { sourceEngine->begin(); }, Qt::QueuedConnection);
    }

private:
    Media::Ptr<Media::Company> company{ new Media::Company };
    Media::Ptr<Media::Factory> source;
    Media::Ptr<Media::Factory> sink;
    BenchEngine *sourceEngine = nullptr; // kept by its factory
    BenchEngine *sinkEngine = nullptr;
};

// What the signal and the condition variable pass; `tag` carries the stamp,
// like a cell's.
struct Token
{
    double tag = 0;
};

// One end of the queued signal, on a thread of its own; each slot passes the
// pointer on.
class SignalPeer : public QObject
{
    Q_OBJECT
public:
    SignalPeer(Run *run, bool source)
        : run(run)
        , source(source)
    { }

    void begin()
    {
        for (int i = run->begin(); i > 0; --i)
            sendOne(&tokens[i - 1]);
    }

signals:
    void carry(Token *token);

public slots:
    void onCarry(Token *token)
    {
        if (!source) {
            token->tag = run->arrived(token->tag);
            emit carry(token);
        } else if (run->returned(token->tag) == Run::SendAgain) {
            sendOne(token);
        }
    }

private:
    void sendOne(Token *token)
    {
        token->tag = run->sent();
        emit carry(token);
    }

    Run *const run;
    const bool source;
    Token tokens[poolSize];
};

class SignalTransport : public Transport
{
public:
    SignalTransport()
    {
        sourcePeer.moveToThread(&sourceThread);
        sinkPeer.moveToThread(&sinkThread);
        QObject::connect(&sourcePeer, &SignalPeer::carry, &sinkPeer, &SignalPeer::onCarry);
        QObject::connect(&sinkPeer, &SignalPeer::carry, &sourcePeer, &SignalPeer::onCarry);
        sourceThread.start();
        sinkThread.start();
    }

    ~SignalTransport() override
    {
        for (QThread *thread : { &sourceThread, &sinkThread }) {
            thread->quit();
            thread->wait();
        }
    }

    const char *name() const override { return "queued signal"; }

protected:
    void start() override
    {
        QMetaObject::invokeMethod(
                &sourcePeer, [this] { sourcePeer.begin(); }, Qt::QueuedConnection);
    }

private:
    SignalPeer sourcePeer{ &run, true };
    SignalPeer sinkPeer{ &run, false };
    QThread sourceThread;
    QThread sinkThread;
};

// A fixed ring under a std::mutex with a condition variable: pushing and
// popping never allocate.
class TokenQueue
{
public:
    void push(Token *token)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ring[(head + count++) % capacity] = token;
        }
        ready.notify_one();
    }

    Token *pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return count > 0; });
        Token *token = ring[head];
        head = (head + 1) % capacity;
        --count;
        return token;
    }

private:
    static constexpr int capacity = poolSize + 2;
    std::mutex mutex;
    std::condition_variable ready;
    Token *ring[capacity] = {};
    int head = 0;
    int count = 0;
};

// Two plain threads: the sink sends each token back; the source waits for
// a start token, then keeps the run going. A null token ends either.
class ConditionTransport : public Transport
{
public:
    ~ConditionTransport() override
    {
        commands.push(nullptr);
        forth.push(nullptr);
        source.join();
        sink.join();
    }

    const char *name() const override { return "condition variable"; }

protected:
    void start() override { commands.push(&tokens[0]); }

private:
    void serveSource()
    {
        while (commands.pop()) {
            for (int i = run.begin(); i > 0; --i)
                sendOne(&tokens[i - 1]);
            for (;;) {
                Token *token = back.pop();
                const Run::Next next = run.returned(token->tag);
                if (next == Run::Done)
                    break;
                if (next == Run::SendAgain)
                    sendOne(token);
            }
        }
    }

    void serveSink()
    {
        while (Token *token = forth.pop()) {
            token->tag = run.arrived(token->tag);
            back.push(token);
        }
    }

    void sendOne(Token *token)
    {
        token->tag = run.sent();
        forth.push(token);
    }

    Token tokens[poolSize];
    TokenQueue commands;
    TokenQueue forth;
    TokenQueue back;
    std::thread source{ [this] { serveSource(); } };
    std::thread sink{ [this] { serveSink(); } };
};

// What one transport achieved over all rounds under one dispatcher.
struct Tally
{
    std::vector<double> hops; // ns, one cell in flight
    double roundTrips = 0; // pool in flight
    double seconds = 0;
    long long allocated = 0; // both kinds of run
    long long cells = 0;

    void add(const Run &run, bool latency)
    {
        if (latency) {
            hops.insert(hops.end(), run.sourceHops.begin(), run.sourceHops.end());
            hops.insert(hops.end(), run.sinkHops.begin(), run.sinkHops.end());
        } else {
            roundTrips += run.total;
            seconds += (run.endNs - run.startNs) * 1e-9;
        }
        allocated += run.allocationsAtEnd - run.allocationsAtStart;
        cells += run.total;
    }
};

struct Summary
{
    double medianNs;
    double p99Ns;
    double roundTripsPerSecond;
    double allocationsPerCell;
};

Summary summarise(const Tally &tally)
{
    return { Timing::median(tally.hops), Timing::percentile(tally.hops, 0.99),
             tally.roundTrips / tally.seconds, double(tally.allocated) / double(tally.cells) };
}

const char *dispatcherName(QThread *thread)
{
    return QAbstractEventDispatcher::instance(thread)->metaObject()->className();
}

void printRatios(const Summary &ours, const char *peer, const Summary &theirs)
{
    std::printf("  framework / %-19s latency median %6.2f  p99 %6.2f  throughput %6.2f\n", peer,
                ours.medianNs / theirs.medianNs, ours.p99Ns / theirs.p99Ns,
                ours.roundTripsPerSecond / theirs.roundTripsPerSecond);
}

// Every transport made anew, so that its threads pick the dispatcher.
void measureUnder(bool ownDispatcher)
{
    if (ownDispatcher)
        qputenv("QT_NO_GLIB", "1");
    else
        qunsetenv("QT_NO_GLIB");
    auto *framework = new FrameworkTransport;
    std::vector<Transport *> transports{ framework, new SignalTransport, new ConditionTransport };
    std::vector<Tally> tallies(transports.size());
    for (Tally &tally : tallies)
        tally.hops.reserve(std::size_t(rounds) * 2 * pingsPerRound);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t t = 0; t < transports.size(); ++t) {
            transports[t]->runFlow(1, pingsPerRound);
            tallies[t].add(transports[t]->run, true);
            transports[t]->runFlow(poolSize, cellsPerRound);
            tallies[t].add(transports[t]->run, false);
        }
    }
    std::printf("\n%s: %d rounds of %d pings with one cell in flight and %d round trips with "
                "%d in flight\n",
                dispatcherName(framework->thread()), rounds, pingsPerRound, cellsPerRound,
                poolSize);
    std::printf("  %-20s %12s %12s %16s %12s\n", "", "median ns", "p99 ns", "round trips/s",
                "allocs/cell");
    std::vector<Summary> summaries;
    for (std::size_t t = 0; t < transports.size(); ++t) {
        summaries.push_back(summarise(tallies[t]));
        const Summary &s = summaries.back();
        std::printf("  %-20s %12.0f %12.0f %16.0f %12.3f\n", transports[t]->name(), s.medianNs,
                    s.p99Ns, s.roundTripsPerSecond, s.allocationsPerCell);
    }
    for (std::size_t t = 1; t < transports.size(); ++t)
        printRatios(summaries[0], transports[t]->name(), summaries[t]);
    for (Transport *transport : transports)
        delete transport;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    measureUnder(false);
    measureUnder(true);
    return 0;
}

#include "bench_framework_flow.moc"
