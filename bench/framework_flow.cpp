// Steady flow of a pool of cells from an outlet in one thread to an inlet in
// another and back, and the latency of one hop, against a queued Qt signal
// carrying the same pointer between the same two threads and against a
// std::mutex + std::condition_variable queue. Heap allocations of every
// thread are counted through malloc and printed per cell.

#include "Cell.h"
#include "Company.h"
#include "Engine.h"
#include "Factory.h"
#include "FactoryThread.h"
#include "HeapCount.h"
#include "Inlet.h"
#include "Job.h"
#include "Outlet.h"
#include "Valve.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int poolSize = 24;
constexpr int cellsPerRun = 20000;
constexpr int hopsPerLatencyRun = 2000;

double nowNs()
{
    return double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                    .count());
}

// What one kind of transport achieved.
struct Figures
{
    double cellsPerSecond = 0;
    double hopNs = 0;
    double allocationsPerCell = 0;
};

Figures flowFigures;
Figures signalFigures;
Figures mutexFigures;

// Sends back what arrives on its inlet; on its outlet, sends a returned cell
// out again until the run's budget is spent. The hop time travels in `tag`.
class BenchEngine : public Media::Engine
{
    Q_OBJECT
public:
    BenchEngine(const QString &name, Media::ResourcePtr factory, bool source)
        : Engine(name, factory)
    {
        if (source)
            new Media::Outlet(QStringLiteral("out"));
        else
            new Media::Inlet(QStringLiteral("in"));
        announce();
    }

    // Source side, in its thread: sends up to `inFlight` cells, then keeps
    // the flow until `total` came back.
    void runFlow(int inFlight, int total)
    {
        toSend = total;
        outstanding = total;
        hopSum = 0;
        const Media::Ptr<Media::Valve> out = outlet(0);
        for (int i = 0; i < inFlight && toSend > 0; ++i)
            sendOne(out.data());
        loop.exec();
    }

    double hopSum = 0; // ns, in this engine's thread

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
        const double now = nowNs();
        if (valve->isInlet()) {
            Media::ResourcePtr handle;
            valve->cells.popFront(handle);
            Media::Cell *cell = Media::Valve::cellOf(handle);
            hopSum += now - cell->tag;
            cell->tag = now;
            valve->send(handle);
            return;
        }
        hopSum += now - Media::Valve::cellOf(valve->cells.at(valve->cells.count() - 1))->tag;
        if (--outstanding == 0)
            loop.quit();
        else if (toSend > 0)
            sendOne(valve);
    }

private:
    void sendOne(Media::Valve *out)
    {
        Media::ResourcePtr handle;
        out->cells.popFront(handle);
        --toSend;
        Media::Valve::cellOf(handle)->tag = nowNs();
        out->send(handle);
    }

    QEventLoop loop;
    int toSend = 0;
    int outstanding = 0;
};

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

void runIn(QObject *target, std::function<void()> code)
{
    CallJob job(std::move(code));
    job.post(target)->exec();
}

// The framework's graph: source in the benchmark's thread, sink on a factory
// thread, linked with the pool.
struct FlowGraph
{
    FlowGraph()
    {
        auto *thread = new FactoryThread(QStringLiteral("sink"));
        thread->company = company;
        worker = thread->startFactory(QThread::InheritPriority);
        source = new BenchEngine(QStringLiteral("source"), main, true);
        runIn(worker.data(),
              [this] { sink = new BenchEngine(QStringLiteral("sink"), worker, false); });
        Media::Valve::link(source->outlet(0), poolSize, sink->inlet(0), 0);
    }

    ~FlowGraph()
    {
        runIn(sink, [this] { sink->remove(); });
        source->remove();
        runIn(worker.data(), [this] { worker->remove(); });
        main->remove();
        company->remove();
    }

    Media::Ptr<Media::Company> company{ new Media::Company };
    Media::Ptr<Media::Factory> main{ new Media::Factory(QStringLiteral("main"), company, false) };
    Media::Ptr<Media::Factory> worker;
    BenchEngine *source = nullptr; // kept by `engines`
    BenchEngine *sink = nullptr;
    QList<Media::Ptr<Media::Engine>> engines;
};

FlowGraph *flowGraph = nullptr;

// What the two peers pass; `tag` carries the hop time, like a cell's.
struct Token
{
    double tag = 0;
};

Token tokens[poolSize];

// The queued-signal peer: the source lives in the benchmark's thread, the
// sink on a thread of its own, and each slot passes the pointer on.
class SignalPeer : public QObject
{
    Q_OBJECT
public:
    explicit SignalPeer(bool source)
        : source(source)
    { }

    void runFlow(int inFlight, int total)
    {
        toSend = total;
        outstanding = total;
        hopSum = 0;
        for (int i = 0; i < inFlight && toSend > 0; ++i)
            sendOne(&tokens[i]);
        loop.exec();
    }

    double hopSum = 0;

signals:
    void carry(Token *token);

public slots:
    void onCarry(Token *token)
    {
        const double now = nowNs();
        hopSum += now - token->tag;
        if (!source) {
            token->tag = now;
            emit carry(token);
        } else if (--outstanding == 0) {
            loop.quit();
        } else if (toSend > 0) {
            sendOne(token);
        }
    }

private:
    void sendOne(Token *token)
    {
        --toSend;
        token->tag = nowNs();
        emit carry(token);
    }

    const bool source;
    QEventLoop loop;
    int toSend = 0;
    int outstanding = 0;
};

struct SignalGraph
{
    SignalGraph()
    {
        sink.moveToThread(&thread);
        QObject::connect(&source, &SignalPeer::carry, &sink, &SignalPeer::onCarry);
        QObject::connect(&sink, &SignalPeer::carry, &source, &SignalPeer::onCarry);
        thread.start();
    }

    ~SignalGraph()
    {
        thread.quit();
        thread.wait();
    }

    SignalPeer source{ true };
    SignalPeer sink{ false };
    QThread thread;
};

SignalGraph *signalGraph = nullptr;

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
    static constexpr int capacity = 32;
    std::mutex mutex;
    std::condition_variable ready;
    Token *ring[capacity] = {};
    int head = 0;
    int count = 0;
};

// The mutex-queue peer: a plain thread that sends each token back; a null
// token ends it.
struct MutexGraph
{
    MutexGraph()
        : sink([this] {
            while (Token *token = forth.pop()) {
                const double now = nowNs();
                sinkHopSum += now - token->tag;
                token->tag = now;
                back.push(token);
            }
        })
    { }

    ~MutexGraph()
    {
        forth.push(nullptr);
        sink.join();
    }

    double runFlow(int inFlight, int total)
    {
        int toSend = total;
        double hopSum = 0;
        for (int i = 0; i < inFlight && toSend > 0; ++i, --toSend) {
            tokens[i].tag = nowNs();
            forth.push(&tokens[i]);
        }
        for (int outstanding = total; outstanding > 0; --outstanding) {
            Token *token = back.pop();
            const double now = nowNs();
            hopSum += now - token->tag;
            if (toSend > 0) {
                --toSend;
                token->tag = now;
                forth.push(token);
            }
        }
        return hopSum;
    }

    TokenQueue forth;
    TokenQueue back;
    double sinkHopSum = 0; // sink thread; read after a run, ordered by the queue
    std::thread sink;
};

MutexGraph *mutexGraph = nullptr;

// Runs `flow` (which returns the source side's hop sum) and reports cells
// per second, the mean one-hop time and the allocations per cell.
template<typename Flow, typename SinkHops>
void measure(benchmark::State &state, Figures &figures, Flow flow, SinkHops sinkHops)
{
    const int inFlight = int(state.range(0));
    const int total = inFlight == 1 ? hopsPerLatencyRun : cellsPerRun;
    const double sinkBefore = sinkHops();
    double sourceHops = 0;
    long long cells = 0;
    long long allocated = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const long long before = heapAllocations();
        sourceHops += flow(inFlight, total);
        allocated += heapAllocations() - before;
        cells += total;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double hopNs = (sourceHops + sinkHops() - sinkBefore) / (2.0 * double(cells));
    state.SetItemsProcessed(cells);
    state.counters["hop_ns"] = hopNs;
    state.counters["allocs_per_cell"] = double(allocated) / double(cells);
    if (inFlight == 1) {
        figures.hopNs = hopNs;
    } else {
        figures.cellsPerSecond = double(cells) / seconds;
        figures.allocationsPerCell = double(allocated) / double(cells);
    }
}

void framework(benchmark::State &state)
{
    double sinkHops = 0;
    measure(
            state, flowFigures,
            [](int inFlight, int total) {
                flowGraph->source->runFlow(inFlight, total);
                return flowGraph->source->hopSum;
            },
            [&] {
                runIn(flowGraph->sink, [&] { sinkHops = flowGraph->sink->hopSum; });
                return sinkHops;
            });
}

void queuedSignal(benchmark::State &state)
{
    measure(
            state, signalFigures,
            [](int inFlight, int total) {
                signalGraph->source.runFlow(inFlight, total);
                return signalGraph->source.hopSum;
            },
            [] {
                double hops = 0;
                QMetaObject::invokeMethod(
                        &signalGraph->sink, [&] { hops = signalGraph->sink.hopSum; },
                        Qt::BlockingQueuedConnection);
                return hops;
            });
}

void mutexQueue(benchmark::State &state)
{
    measure(
            state, mutexFigures,
            [](int inFlight, int total) { return mutexGraph->runFlow(inFlight, total); },
            [] { return mutexGraph->sinkHopSum; });
}

BENCHMARK(framework)->Arg(poolSize)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(queuedSignal)->Arg(poolSize)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(mutexQueue)->Arg(poolSize)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void printRatio(const char *what, double ours, double theirs)
{
    if (ours > 0 && theirs > 0)
        std::printf("  %-44s %8.2f\n", what, ours / theirs);
}

void printSummary()
{
    std::printf("\nFramework delivery against its peers (24-cell pool; latency with one cell):\n");
    printRatio("throughput, framework / queued signal", flowFigures.cellsPerSecond,
               signalFigures.cellsPerSecond);
    printRatio("throughput, framework / mutex queue", flowFigures.cellsPerSecond,
               mutexFigures.cellsPerSecond);
    printRatio("one-hop latency, framework / queued signal", flowFigures.hopNs,
               signalFigures.hopNs);
    printRatio("one-hop latency, framework / mutex queue", flowFigures.hopNs, mutexFigures.hopNs);
    std::printf(
            "  heap allocations per cell: framework %.3f, queued signal %.3f, mutex queue %.3f\n",
            flowFigures.allocationsPerCell, signalFigures.allocationsPerCell,
            mutexFigures.allocationsPerCell);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    flowGraph = new FlowGraph;
    signalGraph = new SignalGraph;
    mutexGraph = new MutexGraph;
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    delete mutexGraph;
    delete signalGraph;
    delete flowGraph;
    return 0;
}

#include "framework_flow.moc"
