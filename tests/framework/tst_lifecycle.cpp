/*
 * Drives one company through its whole life in a single test. A source engine on the test's thread
 * and a sink engine made on a worker factory's thread are linked, switched on, fed six sends,
 * loaded with a configuration, saved, switched off and released. KnobEngine gives both engines a
 * panel with a knob of every kind, so that loading and saving exercise clamping, validation,
 * refusal and persistence. DeathLog counts destructions across the watched resource trees. Once
 * the scope closes, the test waits for the worker thread to end and every watched object to die,
 * then checks the ledger for leaks and bad frees.
 */
#include "FlowFixture.h"

#include "ActionKnob.h"
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "IntKnob.h"
#include "Panel.h"
#include "PointerKnob.h"
#include "StringKnob.h"

#include <QtTest>

using namespace Media;

namespace Media {

// A test engine with a knob of every type; "refused" is answered by the
// engine, which refuses every request, and the engine goes off only when
// told if holdOff is set.
class KnobEngine : public TestEngine
{
    Q_OBJECT
public:
    KnobEngine(const QString &name, ResourcePtr factory, const QStringList &inlets,
               const QStringList &outlets)
        : TestEngine(name, factory, inlets, outlets)
    {
        (new IntKnob("port", 1025, panel))->setMinValue(1)->setMaxValue(65535);
        (new FloatKnob("gain", 1.0, panel))->setMinValue(0.0)->setMaxValue(10.0);
        new BoolKnob("enabled", false, panel);
        new EnumKnob("mode", 0, { "off", "slow", "fast" }, panel);
        new StringKnob("host", "127.0.0.1", panel);
        Ptr<StringKnob>(panel->findKnob("host"))
                ->setRegExp(QRegExp("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"));
        (new PointerKnob("canvas", nullptr, panel))->setPersistent(false);
        new ActionKnob("rewind", panel);
        // The slot answers each request with the current value instead of applying it, so a loaded
        // 5 is saved as 1.
        connect(new IntKnob("refused", 1, panel), &IntKnob::valueRequested, this,
                &KnobEngine::onRefusedRequested);
    }

    void switchEngineOnOff(bool on) override
    {
        // While holdOff is set, only requests to switch off are swallowed, so the test must end
        // the sink's run itself through setEngineStatus.
        if (on || !holdOff)
            Engine::switchEngineOnOff(on);
    }

    // Engine thread only.
    bool holdOff = false;
    QThread *requestThread = nullptr;
    Engine *requestEngine = nullptr;

private slots:
    void onRefusedRequested()
    {
        // Recorded so the test can check the request was handled in the engine's thread, with the
        // engine current.
        requestThread = QThread::currentThread();
        requestEngine = Engine::currentEngine();
        // Re-emitting the unchanged value tells the requester its request was refused.
        panel->findKnob("refused")->emitAll();
    }
};

} // namespace Media

MEDIA_DECLARE_PTR(KnobEngine)

namespace {

// Filled in during startFactory; the test moves the handle out at once so that no global handle
// outlives the company.
Ptr<KnobEngine> sinkEngine; // made by the worker's start-up callback

void buildSink(Ptr<Factory> &factory)
{
    sinkEngine = new KnobEngine("sink", factory, { "in" }, {});
}

// Counts destructions and notes those outside the object's own thread.
class DeathLog
{
public:
    void watch(const ResourcePtr &resource)
    {
        // Captured now, because the destroyed handler runs in whichever thread deletes the object
        // and compares against it.
        QThread *home = resource->thread();
        const QString name = QString::fromLatin1(resource->metaObject()->className()) + ' '
                             + resource->objectName();
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++watched;
        }
        // The mutex is needed because deletions may run on the worker thread while the test thread
        // reads the counters. The handler captures this, so the log must outlive every watched
        // object.
        QObject::connect(resource.data(), &Resource::destroyed, [this, home, name] {
            std::lock_guard<std::mutex> lock(mutex);
            ++died;
            if (QThread::currentThread() != home)
                strays << name;
        });
        // Recursion covers only children already listed at the time of the call; children added
        // later are not watched.
        for (const ResourcePtr &child : resource->children)
            watch(child);
    }

    bool allDied() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return died == watched;
    }

    QStringList wrongThread() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return strays;
    }

private:
    mutable std::mutex mutex;
    int watched = 0;
    int died = 0;
    QStringList strays;
};

int statusOf(const Ptr<KnobEngine> &engine)
{
    int status = -1;
    // The read runs in the engine's own thread through runIn.
    Flow::runIn(engine.data(), [&] { status = engine->status; });
    return status;
}

// The refused entry is always 1, because every request to it is refused. The canvas and rewind
// knobs are never saved.
QVariantMap engineEntry(int port, double gain, bool enabled, const QString &mode,
                        const QString &host)
{
    return { { "port", port }, { "gain", gain }, { "enabled", enabled },
             { "mode", mode }, { "host", host }, { "refused", 1 } };
}

} // namespace

class tst_LifeCycle : public QObject
{
    Q_OBJECT
private slots:
    void wholeLife();
};

// A company with a factory in the test's thread and one on its own thread,
// one engine in each, linked across the threads, from start to destruction.
void tst_LifeCycle::wholeLife()
{
    Flow::MessageLog messages;
    DeathLog deaths;
    QPointer<QThread> workerThread;
    {
        Ptr<Company> company = new Company;
        Ptr<Factory> main = new Factory("main", company, false);
        Ptr<KnobEngine> source = new KnobEngine("source", main, {}, { "out" });
        // buildSink runs as the worker's start-up callback, so sinkEngine is set by the time this
        // returns.
        Ptr<Factory> worker = company->startFactory("engines", buildSink, QThread::InheritPriority);
        Ptr<KnobEngine> sink = std::move(sinkEngine);
        workerThread = worker->thread();
        QCOMPARE(sink->thread(), workerThread.data());
        // The link gets four cells, which caps how many sends can be in flight at once.
        Valve::link(source->outlet("out"), 4, sink->inlet("in"), 0);
        deaths.watch(company);
        deaths.watch(main);
        Flow::runIn(worker.data(), [&] { deaths.watch(worker); });

        company->switchOn();
        QTRY_COMPARE(statusOf(source), int(EngineOn));
        QTRY_COMPARE(statusOf(sink), int(EngineOn));
        // Six sends through four cells: each waits for a returned one.
        for (int i = 1; i <= 6; ++i) {
            // Waits for a returned cell before each send; sends five and six depend on the sink
            // handing cells back.
            QTRY_VERIFY(source->outlet("out")->cells.count() > 0);
            QVERIFY(source->sendFrom("out", 0, i));
        }
        QTRY_COMPARE(sink->deliveries().size(), 6);

        const QVariantMap config{
            { "source", QVariantMap{ { "port", qlonglong(3000000000LL) },
                                     { "gain", 2.5 },
                                     { "enabled", true },
                                     { "mode", "fast" },
                                     { "host", "10.0.0.1" },
                                     { "refused", 5 },
                                     { "canvas", 7 },
                                     { "rewind", 1 } } },
            { "sink", QVariantMap{ { "port", 80 },
                                   { "gain", "nan" },
                                   { "mode", "slow" },
                                   { "host", "not an address" },
                                   { "refused", 5 } } },
            { "ghost", QVariantMap{ { "port", 1 } } },
        };
        // Loading still succeeds despite the unknown engine and the rejected values.
        QVERIFY(company->loadConfig(config));
        QThread *requestThread = nullptr;
        Engine *requestEngine = nullptr;
        Flow::runIn(sink.data(), [&] {
            requestThread = sink->requestThread;
            requestEngine = sink->requestEngine;
        });
        QCOMPARE(requestThread, workerThread.data());
        QCOMPARE(requestEngine, sink.data());
        // Loading the action knob fired it once; its value itself is never saved.
        QCOMPARE(Ptr<ActionKnob>(source->panel->findKnob("rewind"))->counter(), 1);
        QCOMPARE(Ptr<PointerKnob>(source->panel->findKnob("canvas"))->value(), nullptr);

        // A widget in this thread requests through a queued connection.
        // Queued ahead of the save job, so it is applied before the save.
        Ptr<Knob> sinkPort;
        Flow::runIn(sink.data(), [&] { sinkPort = sink->panel->findKnob("port"); });
        QMetaObject::invokeMethod(sinkPort.data(), "requestValue", Qt::QueuedConnection,
                                  Q_ARG(int, 8080));
        // Releases the test's handle now, so that only the queued call refers to the knob.
        sinkPort.reset();
        QVariant saved;
        company->saveConfig(saved);
        const QVariantMap expected{
            { "source", engineEntry(65535, 2.5, true, "fast", "10.0.0.1") },
            { "sink", engineEntry(8080, 1.0, false, "slow", "127.0.0.1") },
        };
        // The sink port is 8080 because the queued request came after the 80 that was loaded.
        QCOMPARE(saved.toMap(), expected);

        // The sink reports "OFF" only later; the company removes itself then,
        // as the application has it.
        QList<QThread *> switchedOff;
        connect(
                company.data(), &Company::switchedOff, this,
                [&] { switchedOff << QThread::currentThread(); }, Qt::DirectConnection);
        // Makes the company remove itself once every engine has reported off.
        connect(company.data(), &Company::switchedOff, company.data(), &Company::remove);
        // Set through runIn because holdOff belongs to the engine's thread.
        Flow::runIn(sink.data(), [&] { sink->holdOff = true; });
        company->switchOff();
        QTRY_COMPARE(statusOf(source), int(EngineOff));
        QCOMPARE(statusOf(sink), int(EngineOn));
        // switchedOff waits for every engine, and the sink is still on.
        QCOMPARE(switchedOff.size(), 0);
        Flow::runIn(sink.data(), [&] { sink->setEngineStatus(EngineOff); });
        QTRY_COMPARE(switchedOff.size(), 1);
        // The signal is emitted in the test's thread, although the last status change happened on
        // the worker.
        QCOMPARE(switchedOff.first(), QThread::currentThread());
        QVERIFY(company->isRemoved);
        QVERIFY(main->isRemoved);
    }
    // The QPointer turns null once the worker's QThread object is deleted.
    QTRY_VERIFY(workerThread.isNull());
    QTRY_VERIFY(deaths.allDied());
    QCOMPARE(deaths.wrongThread(), QStringList());
    QCOMPARE(messages.count("was not removed"), 0);
    // The ledger must show no live allocations, no bad frees and no frees from a foreign thread.
    QCOMPARE(Flow::ledger().live(), 0);
    QCOMPARE(Flow::ledger().badFrees(), 0);
    QCOMPARE(Flow::ledger().foreignThreadFrees(), 0);
}

QTEST_GUILESS_MAIN(tst_LifeCycle)
#include "tst_lifecycle.moc"
