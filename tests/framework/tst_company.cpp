/*
 * Tests Company, which starts factories on their own threads and spreads switch-on, switch-off,
 * removal and configuration over all of them. LateEngine is a test engine with one gain knob that
 * can hold back its own switch-off, so a test can choose which factory reports last. Engine state
 * is read only inside the owning factory's thread through readIn, and each such round trip also
 * runs after any job posted there earlier. One test runs startWithDebugLines in a child process so
 * the company's debug output can be checked in order.
 */
#include "FlowFixture.h"

#include "ChildProcess.h"
#include "IntKnob.h"
#include "Panel.h"

#include <QtTest>

using namespace Media;

namespace Media {

// Goes off only when told, as an engine that has to wait for a device does.
class LateEngine : public Engine
{
    Q_OBJECT
public:
    LateEngine(const QString &name, ResourcePtr factory)
        : Engine(name, factory)
    {
        // The gain starts at 1, so the load tests can see which engines a config reached.
        new IntKnob(QStringLiteral("gain"), 1);
        announce();
    }

    // Each off request is counted even when held; with holdOff the base call is skipped and the
    // engine stays on until the test sets EngineOff itself, which delays the company's report.
    void switchEngineOnOff(bool on) override
    {
        if (!on) {
            ++offCalls;
            if (holdOff)
                return;
        }
        Engine::switchEngineOnOff(on);
    }

    // Engine thread only.
    bool holdOff = false;
    int offCalls = 0;
    Ptr<IntKnob> gain() const { return panel->findKnob(QStringLiteral("gain")); }
};

} // namespace Media

MEDIA_DECLARE_PTR(LateEngine)

namespace {

// Built inside the factory's thread through runIn, so the engine's thread is the factory's; the
// pointer is handed back once that call is done.
Ptr<LateEngine> makeEngine(const Ptr<Factory> &factory, const QString &name)
{
    Ptr<LateEngine> made;
    Flow::runIn(factory.data(), [&] { made = new LateEngine(name, factory); });
    return made;
}

// value is captured by reference and returned after runIn, so it holds what read produced in the
// target's thread.
template<class T>
T readIn(QObject *target, std::function<T()> read)
{
    T value{};
    Flow::runIn(target, [&] { value = read(); });
    return value;
}

int statusOf(const Ptr<LateEngine> &engine)
{
    return readIn<int>(engine.data(), [&] { return engine->status; });
}

int gainOf(const Ptr<LateEngine> &engine)
{
    return readIn<int>(engine.data(), [&] { return engine->gain()->value(); });
}

// Globals, since recordCallback is a plain function with no context; callbackThread is reset
// before each use.
QThread *callbackThread = nullptr;
Factory *callbackFactory = nullptr;

void recordCallback(Ptr<Factory> &factory)
{
    callbackThread = QThread::currentThread();
    callbackFactory = factory.data();
    // startLinesFollowTheCallback looks for this line between the company's starting and started
    // lines.
    qDebug("callback ran");
}

// Starts a factory with the company's debug lines on.
int startWithDebugLines()
{
    Flow::GraphFixture graph;
    Ptr<Factory> worker
            = graph.company->startFactory("worker", recordCallback, QThread::InheritPriority);
    QPointer<QThread> thread = worker->thread();
    worker.reset();
    // The exit code is 0 only when tearDown succeeds and, within 10 seconds of handling events,
    // the worker's QThread object is destroyed, which clears the QPointer.
    const bool gone = graph.tearDown();
    QDeadlineTimer deadline(10000);
    while (thread && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return gone && !thread ? 0 : 1;
}

// Registered by name so runChild can run startWithDebugLines in a child process with its own
// environment.
TestSupport::ChildRegistration startChild("startWithDebugLines", startWithDebugLines);

} // namespace

class tst_Company : public Flow::GraphTest
{
    Q_OBJECT

private slots:
    void startFactoryReturnsAfterTheCallback()
    {
        callbackThread = nullptr;
        Ptr<Factory> worker
                = graph->company->startFactory("worker", recordCallback, QThread::InheritPriority);
        // These hold right after startFactory returns, so the callback has already run on the new
        // thread with the new factory; the count of 2 is the fixture's main factory plus the
        // worker.
        QCOMPARE(callbackFactory, worker.data());
        QVERIFY(callbackThread != QThread::currentThread());
        QCOMPARE(callbackThread, worker->thread());
        QCOMPARE(graph->company->factories().size(), 2);
        QPointer<QThread> thread = worker->thread();
        worker.reset();
        graph->company->remove();
        // The factory ends its thread when it goes; the thread object follows.
        QTRY_VERIFY(thread.isNull());
    }

    void startLinesFollowTheCallback()
    {
        QProcessEnvironment env;
        env.insert("DEBUG_MEDIA_COMPANY", QString());
        // Setting DEBUG_MEDIA_COMPANY in the child's environment turns on the company's lines; a
        // missing line gives -1 and fails the order check.
        const auto result = TestSupport::runChild("startWithDebugLines", env);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        const QString text = QString::fromUtf8(result.standardError);
        const int starting = text.indexOf("Company -> starting factory \"worker\"");
        const int callback = text.indexOf("callback ran");
        const int started = text.indexOf("Company -> started factory \"worker\"");
        QVERIFY2(starting >= 0 && starting < callback && callback < started, qPrintable(text));
    }

    // Jobs go to a factory of the company's thread too: nothing is switched
    // on inside the call.
    void switchOnPostsToEveryFactory()
    {
        const Ptr<LateEngine> local = makeEngine(graph->main, "local");
        const Ptr<LateEngine> remote = makeEngine(graph->startWorker("worker"), "remote");
        graph->company->switchOn();
        // Even the engine in the company's own thread is still off straight after switchOn; it
        // goes on only when its posted job runs.
        QCOMPARE(local->status, int(EngineOff));
        QTRY_COMPARE(local->status, int(EngineOn));
        QTRY_COMPARE(statusOf(remote), int(EngineOn));
    }

    void switchedOffOnceAfterTheLastReport_data()
    {
        QTest::addColumn<bool>("workerLast");
        QTest::newRow("company's thread reports last") << false;
        QTest::newRow("worker reports last") << true;
    }

    void switchedOffOnceAfterTheLastReport()
    {
        QFETCH(bool, workerLast);
        const Ptr<LateEngine> local = makeEngine(graph->main, "local");
        const Ptr<LateEngine> remote = makeEngine(graph->startWorker("worker"), "remote");
        const Ptr<LateEngine> late = workerLast ? remote : local;
        graph->company->switchOn();
        QTRY_COMPARE(statusOf(local), int(EngineOn));
        QTRY_COMPARE(statusOf(remote), int(EngineOn));
        Flow::runIn(late.data(), [&] { late->holdOff = true; });
        QList<QThread *> emitted;
        connect(
                graph->company.data(), &Company::switchedOff, this,
                [&] { emitted << QThread::currentThread(); }, Qt::DirectConnection);

        graph->company->switchOff();
        graph->company->switchOff();
        // Each round trip runs after the switch job posted to that factory.
        QCOMPARE(statusOf(workerLast ? local : remote), int(EngineOff));
        QCOMPARE(statusOf(late), int(EngineOn));
        QCOMPARE(emitted.size(), 0);

        Flow::runIn(late.data(), [&] { late->setEngineStatus(EngineOff); });
        QTRY_COMPARE(emitted.size(), 1);
        // With a direct connection the slot runs in the emitting thread, so switchedOff is emitted
        // on the test thread, not the worker's.
        QCOMPARE(emitted.first(), QThread::currentThread());
        QCOMPARE(readIn<int>(local.data(), [&] { return local->offCalls; }), 1);
        QCOMPARE(readIn<int>(remote.data(), [&] { return remote->offCalls; }), 1);

        // A stray report changes nothing; the next switch-off counts afresh.
        graph->company->factorySwitchedOff(graph->main);
        Flow::runIn(late.data(), [&] { late->holdOff = false; });
        graph->company->switchOff();
        QTRY_COMPARE(emitted.size(), 2);
        QCOMPARE(emitted.last(), QThread::currentThread());
    }

    void switchOffWithoutFactoriesCompletesAtOnce()
    {
        Ptr<Company> company = new Company;
        QSignalSpy spy(company.data(), &Company::switchedOff);
        company->switchOff();
        // With no factories the signal is emitted inside switchOff, before it returns.
        QCOMPARE(spy.count(), 1);
        company->remove();
    }

    void removeGoesLastAddedFirst()
    {
        Ptr<Factory> second = new Factory("second", graph->company, false);
        const Ptr<Factory> worker = graph->startWorker("worker");
        QStringList removedChildren;
        int removedSignals = 0;
        connect(graph->company.data(), &Resource::childRemoved, this, [&](ResourcePtr child) {
            removedChildren << child->objectName();
            // Emitted outside the company's mutex: calling back is safe.
            graph->company->factories();
        });
        connect(graph->company.data(), &Resource::removed, this, [&] { ++removedSignals; });

        graph->company->remove();
        graph->company->remove();

        // Factories go in reverse order of adding: worker, then second, then the fixture's main; a
        // second remove() emits nothing more.
        QCOMPARE(removedChildren, QStringList({ "worker", "second", "main" }));
        QCOMPARE(removedSignals, 1);
        QVERIFY(graph->company->factories().isEmpty());
        QVERIFY(second->isRemoved);
        QVERIFY(graph->main->isRemoved);
        // The worker's flag is read in its own thread and retried, since its removal completes
        // there.
        QTRY_VERIFY(readIn<bool>(worker.data(), [&] { return worker->isRemoved; }));
        QCOMPARE(removedChildren.size(), 3);
    }

    void childAddedOutsideTheMutex()
    {
        QList<int> seen;
        connect(
                graph->company.data(), &Resource::childAdded, this,
                [&] { seen << graph->company->factories().size(); }, Qt::DirectConnection);
        Ptr<Factory> second = new Factory("second", graph->company, false);
        graph->startWorker("worker");
        // Sizes 2 and 3 show each factory is already listed when childAdded fires.
        QCOMPARE(seen, QList<int>({ 2, 3 }));
        second->remove();
    }

    void destroyedWhenTheLastFactoryGoes()
    {
        Flow::MessageLog messages;
        Ptr<Company> company = new Company;
        Ptr<Factory> factory = new Factory("f", company, false);
        QSignalSpy destroyed(company.data(), &Resource::destroyed);
        company->remove();
        company.reset();
        // Neither remove() nor dropping the company's handle destroys it while a factory handle
        // remains; releasing the last one does.
        QCOMPARE(destroyed.count(), 0);
        factory.reset();
        QCOMPARE(destroyed.count(), 1);
        QCOMPARE(messages.count("was not removed"), 0);
    }

    void loadRefusesWhatIsNotAMap()
    {
        const Ptr<LateEngine> local = makeEngine(graph->main, "local");
        const Ptr<LateEngine> remote = makeEngine(graph->startWorker("worker"), "remote");
        // A string and a list of maps are both refused, and neither touches any engine, so both
        // gains stay 1.
        QVERIFY(!graph->company->loadConfig(QVariant("local")));
        QVERIFY(!graph->company->loadConfig(QVariantList{ QVariantMap{ { "gain", 4 } } }));
        QCOMPARE(gainOf(local), 1);
        QCOMPARE(gainOf(remote), 1);
    }

    // A failing entry fails the load but leaves every other engine loaded.
    void loadGoesOnAfterAFailure_data()
    {
        QTest::addColumn<bool>("failInWorker");
        QTest::newRow("fails in the company's thread") << false;
        QTest::newRow("fails in the worker") << true;
    }

    void loadGoesOnAfterAFailure()
    {
        QFETCH(bool, failInWorker);
        const Ptr<LateEngine> local = makeEngine(graph->main, "local");
        const Ptr<LateEngine> remote = makeEngine(graph->startWorker("worker"), "remote");
        const QVariantMap good{ { "gain", 4 } };
        // One engine gets 4 where a map is due and fails; the other still takes gain 4; "nobody"
        // matches no engine.
        const QVariantMap config{ { "local", failInWorker ? QVariant(good) : QVariant(4) },
                                  { "remote", failInWorker ? QVariant(4) : QVariant(good) },
                                  { "nobody", good } };

        QVERIFY(!graph->company->loadConfig(config));

        QCOMPARE(gainOf(local), failInWorker ? 4 : 1);
        QCOMPARE(gainOf(remote), failInWorker ? 1 : 4);
    }

    // Both engines of one name are loaded; on saving the later factory wins.
    void sameNameInTwoFactories()
    {
        const Ptr<LateEngine> local = makeEngine(graph->main, "twin");
        const Ptr<LateEngine> remote = makeEngine(graph->startWorker("worker"), "twin");
        makeEngine(graph->main, "solo");

        // One entry loads every engine of that name, in both factories.
        QVERIFY(graph->company->loadConfig(
                QVariantMap{ { "twin", QVariantMap{ { "gain", 7 } } } }));
        QCOMPARE(gainOf(local), 7);
        QCOMPARE(gainOf(remote), 7);

        Flow::runIn(remote.data(), [&] { remote->gain()->setValue(9); });
        QVariant saved;
        graph->company->saveConfig(saved);
        const QVariantMap expected{ { "twin", QVariantMap{ { "gain", 9 } } },
                                    { "solo", QVariantMap{ { "gain", 1 } } } };
        // The saved map holds one entry per name, with the worker's 9, and solo keeps its starting
        // 1.
        QCOMPARE(saved.toMap(), expected);
    }
};

ORV_TEST_MAIN(tst_Company)
#include "tst_company.moc"
