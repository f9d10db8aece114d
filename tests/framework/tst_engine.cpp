/*
 * Tests the Engine base class: status codes and texts with their signals and warnings, switching
 * on and off, ending alarms, valve lookup by name or index, removal order and release, and the
 * engine each thread counts as current. Most tests take engines from the GraphTest fixture's
 * graph, in the main factory's thread. MemberEngine holds its valves, knob and timer through
 * members, so the tests can check what removal clears and that nothing keeps the engine alive
 * afterwards. EarlyStatusEngine changes status on both sides of announce(). A child process entry,
 * "switchOn", runs one status change in a separate process, so the DEBUG_MEDIA_ENGINE variable can
 * be set or left unset for it.
 */
#include "FlowFixture.h"

#include "ChildProcess.h"
#include "IntKnob.h"
#include "MemberPtr.h"
#include "Panel.h"

#include <QtTest>

namespace Media {

// Holds a valve and a knob by MemberPtr, one more valve inside a member, and
// a timer parented to it; counts the calls of its hooks.
class MemberEngine : public Engine
{
    Q_OBJECT
public:
    // A valve reached through a member struct, not held directly, so removal is shown to clear
    // MemberPtr handles at that depth too.
    struct Outlets
    {
        MemberPtr<Valve> out{ new Outlet(QStringLiteral("out")) };
    };

    explicit MemberEngine(ResourcePtr factory)
        : Engine(QStringLiteral("members"), factory)
    {
        // The constructor does not finish until announce() has run; switching and removal are
        // tested only after that.
        announce();
    }

    using Engine::endAlarm;

    MemberPtr<Valve> in{ new Inlet(QStringLiteral("in")) };
    Outlets outlets;
    MemberPtr<IntKnob> level{ new IntKnob(QStringLiteral("level"), 0) };
    // Parented to the engine, so the removal test can check that the timer is stopped.
    QTimer *ticker = new QTimer(this);
    int switchings = 0;
    int removals = 0;
    bool wholeAtRemoval = false; // panel and valves still there for the hook

protected:
    // Returns true to accept every switch; the counter shows whether the hook still runs after
    // removal.
    bool switching(bool) override
    {
        ++switchings;
        return true;
    }
    void removing() override
    {
        ++removals;
        // Checked while the hook runs: the panel must still be set and children must still hold
        // two entries, the same number as the engine's two valves.
        wholeAtRemoval = !panel.isNull() && children.size() == 2;
    }
};

} // namespace Media

MEDIA_DECLARE_PTR(MemberEngine)

using namespace Media;

namespace {

// Changes its status before it is announced, with its own signals watched.
class EarlyStatusEngine : public Engine
{
public:
    // The signals are connected before announce(), so any emission from the first setEngineStatus
    // would be counted.
    EarlyStatusEngine(ResourcePtr factory, int *signalled)
        : Engine(QStringLiteral("early"), factory)
    {
        connect(this, &Engine::engineStatusChanged, [signalled] { ++*signalled; });
        connect(this, &Engine::engineStatusTextChanged, [signalled] { ++*signalled; });
        // Made before announce(); the test expects it to emit nothing and expects only the later
        // change to OFF to be counted.
        setEngineStatus(EngineError, QStringLiteral("before announce"));
        announce();
        setEngineStatus(EngineOff);
    }
};

// Runs in the child process. Switching from the default status to ON is a quiet change, which
// shows up on the child's standard error only when the debug switch is set.
int switchOnWithDebugSwitch()
{
    Flow::GraphFixture graph;
    const Ptr<TestEngine> engine = graph.engine(graph.main, QStringLiteral("engine"), {}, {});
    engine->setEngineStatus(EngineOn);
    return graph.tearDown() ? 0 : 1;
}

// Registers the entry under the name that TestSupport::runChild starts below.
TestSupport::ChildRegistration switchOn("switchOn", switchOnWithDebugSwitch);

} // namespace

class TestEngineBase : public Flow::GraphTest
{
    Q_OBJECT

private slots:
    // The rows show the code-to-text mapping: 0 OFF, 1 ON, 2 ERROR, 3 WARNING, and no text for an
    // unknown code such as 7. A warning is expected on entering or leaving error, moving between
    // warning and error, and any unknown code; off to on and text-only changes stay quiet.
    void statusChanges_data()
    {
        QTest::addColumn<int>("startCode");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text"); // null: the one-argument form
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::addColumn<int>("codeSignals");
        QTest::addColumn<int>("textSignals");
        QTest::newRow("same code keeps a custom text")
                << 1 << "custom" << 1 << QString() << "custom"
                << "" << 0 << 0;
        QTest::newRow("into error")
                << 1 << "ON" << 2 << "Cannot bind to UDP port"
                << "Cannot bind to UDP port"
                << "Engine \"engine\" -> status changed to 2 -> \"Cannot bind to UDP port\"" << 1
                << 1;
        QTest::newRow("out of error")
                << 2 << "Cannot bind to UDP port" << 0 << QString() << "OFF"
                << "Engine \"engine\" -> status changed to 0 -> \"OFF\"" << 1 << 1;
        QTest::newRow("between warning and error")
                << 3 << "WARNING" << 2 << QString() << "ERROR"
                << "Engine \"engine\" -> status changed to 2 -> \"ERROR\"" << 1 << 1;
        QTest::newRow("text only") << 1 << "ON" << 1 << "busy"
                                   << "busy"
                                   << "" << 0 << 1;
        QTest::newRow("off to on is quiet") << 0 << "OFF" << 1 << QString() << "ON"
                                            << "" << 1 << 1;
        QTest::newRow("unknown code has no text")
                << 1 << "ON" << 7 << QString() << ""
                << "Engine \"engine\" -> status changed to 7 -> \"\"" << 1 << 1;
    }

    void statusChanges()
    {
        QFETCH(int, startCode);
        QFETCH(QString, startText);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, expectedText);
        QFETCH(QString, warning);
        QFETCH(int, codeSignals);
        QFETCH(int, textSignals);
        const Ptr<TestEngine> engine = graph->engine(graph->main, QStringLiteral("engine"), {}, {});
        // The start status is set before the spies and the log exist, so its signals and messages
        // are not counted.
        engine->setEngineStatus(startCode, startText);
        QSignalSpy codes(engine.data(), &Engine::engineStatusChanged);
        QSignalSpy texts(engine.data(), &Engine::engineStatusTextChanged);
        Flow::MessageLog log;
        // A null text selects the one-argument overload, which either keeps a custom text (same
        // code) or takes the code's own text.
        if (text.isNull())
            engine->setEngineStatus(code);
        else
            engine->setEngineStatus(code, text);
        QCOMPARE(engine->status, code);
        QCOMPARE(engine->statusText, expectedText);
        QCOMPARE(codes.count(), codeSignals);
        QCOMPARE(texts.count(), textSignals);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("status changed")),
                 warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(log.count(QtWarningMsg, warning), 1);
        // No status change may be logged at debug level in this process; only the child checks the
        // quiet message.
        QCOMPARE(log.count(QtDebugMsg, QStringLiteral("status changed")), 0);
    }

    void quietChangeNeedsTheDebugSwitch_data()
    {
        QTest::addColumn<bool>("switchOn");
        QTest::newRow("DEBUG_MEDIA_ENGINE defined, empty") << true;
        QTest::newRow("not defined") << false;
    }

    void quietChangeNeedsTheDebugSwitch()
    {
        QFETCH(bool, switchOn);
        QProcessEnvironment env;
        if (switchOn)
            env.insert(QStringLiteral("DEBUG_MEDIA_ENGINE"), QString());
        const auto result = TestSupport::runChild(QStringLiteral("switchOn"), env);
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        // The quiet message must appear on the child's standard error exactly when the variable is
        // defined.
        QCOMPARE(
                result.standardError.contains("Engine \"engine\" -> status changed to 1 -> \"ON\""),
                switchOn);
    }

    void changesBeforeAnnounceEmitNothing()
    {
        int signalled = 0;
        Ptr<Engine> early;
        // Built through runIn so the constructor, and its announce(), run in the main factory's
        // thread.
        Flow::runIn(graph->main.data(),
                    [&] { early = new EarlyStatusEngine(graph->main, &signalled); });
        QCOMPARE(signalled, 2); // only the change after announce: code and text
        QCOMPARE(early->status, int(EngineOff));
        // Removed by hand because this engine was not made through the graph.
        early->remove();
    }

    // Switching on does not replace a warning (3) or an error (2), while switching off always
    // gives 0.
    void switchingOnKeepsErrors_data()
    {
        QTest::addColumn<int>("startCode");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("expected");
        QTest::newRow("off, on") << 0 << true << 1;
        QTest::newRow("warning stays on switch-on") << 3 << true << 3;
        QTest::newRow("error stays on switch-on") << 2 << true << 2;
        QTest::newRow("warning, off") << 3 << false << 0;
        QTest::newRow("on, off") << 1 << false << 0;
    }

    void switchingOnKeepsErrors()
    {
        QFETCH(int, startCode);
        QFETCH(bool, on);
        QFETCH(int, expected);
        const Ptr<TestEngine> engine = graph->engine(graph->main, QStringLiteral("engine"), {}, {});
        engine->setEngineStatus(startCode);
        engine->switchEngineOnOff(on);
        QCOMPARE(engine->status, expected);
    }

    void removalRunsOnceAndLetsGo()
    {
        Ptr<MemberEngine> engine;
        Flow::runIn(graph->main.data(), [&] { engine = new MemberEngine(graph->main); });
        engine->switchEngineOnOff(true);
        // A long interval so the timer cannot fire during the test; only remove() can make it
        // inactive.
        engine->ticker->start(60000);
        engine->remove();
        QCOMPARE(engine->removals, 1);
        QVERIFY(engine->wholeAtRemoval);
        QVERIFY(!engine->ticker->isActive());
        // Each MemberPtr, including the one inside outlets, is null once the engine is removed.
        QVERIFY(engine->in.isNull());
        QVERIFY(engine->outlets.out.isNull());
        QVERIFY(engine->level.isNull());
        // A second remove() must not run the removing hook again.
        engine->remove();
        QCOMPARE(engine->removals, 1);
    }

    // Its valves and knobs are gone: the hook is not called again, and a
    // switch-off only shows OFF.
    void aRemovedEngineStaysOff()
    {
        Ptr<MemberEngine> engine;
        Flow::runIn(graph->main.data(), [&] { engine = new MemberEngine(graph->main); });
        engine->switchEngineOnOff(true);
        QCOMPARE(engine->switchings, 1);
        engine->remove();
        // After removal both directions end in OFF, and the switching hook, still counted once, is
        // not called.
        engine->switchEngineOnOff(false);
        QCOMPARE(engine->status, int(EngineOff));
        engine->switchEngineOnOff(true);
        QCOMPARE(engine->status, int(EngineOff));
        QCOMPARE(engine->switchings, 1);
    }

    // Nothing but the test holds the removed engine: none of its valves or
    // knobs still holds it through a member handle.
    void aRemovedEngineGoesWithItsLastHandle()
    {
        Ptr<MemberEngine> engine;
        Flow::runIn(graph->main.data(), [&] { engine = new MemberEngine(graph->main); });
        const QPointer<MemberEngine> watch(engine.data());
        engine->remove();
        engine.reset();
        // Polls with the event loop running, so a destruction that is queued rather than immediate
        // still passes.
        QTRY_VERIFY(watch.isNull());
    }

    // The expected values show that ending an alarm gives ON (1) while the engine is switched on
    // and OFF (0) while it is off, whatever error or warning it had.
    void endAlarmFollowsTheSwitch_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("startCode");
        QTest::addColumn<int>("expected");
        QTest::newRow("error while on") << true << 2 << 1;
        QTest::newRow("warning while on") << true << 3 << 1;
        QTest::newRow("error while off") << false << 2 << 0;
        QTest::newRow("warning while off") << false << 3 << 0;
        QTest::newRow("no alarm, on") << true << 1 << 1;
    }

    void endAlarmFollowsTheSwitch()
    {
        QFETCH(bool, on);
        QFETCH(int, startCode);
        QFETCH(int, expected);
        Ptr<MemberEngine> engine;
        Flow::runIn(graph->main.data(), [&] { engine = new MemberEngine(graph->main); });
        engine->switchEngineOnOff(on);
        engine->setEngineStatus(startCode);
        engine->endAlarm();
        QCOMPARE(engine->status, expected);
        engine->remove();
    }

    // Valve order is model, pose in, out a, out b. A name matches as a case-sensitive prefix, and
    // an empty name matches the first valve. A negative index counts from the end, so -1 is "out
    // b". onlyUnlinked skips linked valves, so "out a" is found once "out b" is linked. Indexes 4
    // and -5 are out of range for 4 valves.
    void findValve_data()
    {
        QTest::addColumn<QString>("name"); // null: by index
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("inlets");
        QTest::addColumn<bool>("outlets");
        QTest::addColumn<bool>("onlyUnlinked");
        QTest::addColumn<QString>("linkedFirst");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("prefix match") << "pose" << 0 << true << false << false << ""
                                      << "pose in";
        QTest::newRow("case-sensitive") << "Pose" << 0 << true << true << false << ""
                                        << "";
        QTest::newRow("empty name, first valve") << "" << 0 << true << true << false << ""
                                                 << "model";
        QTest::newRow("inlets only skip outlets") << "out" << 0 << true << false << false << ""
                                                  << "";
        QTest::newRow("last unlinked outlet") << QString() << -1 << false << true << true << ""
                                              << "out b";
        QTest::newRow("last unlinked outlet once it is linked")
                << QString() << -1 << false << true << true << "out b"
                << "out a";
        QTest::newRow("linked one counts without the filter")
                << QString() << -1 << false << true << false << "out b"
                << "out b";
        QTest::newRow("second from the end") << QString() << -2 << true << true << false << ""
                                             << "out a";
        QTest::newRow("second inlet") << QString() << 1 << true << false << false << ""
                                      << "pose in";
        QTest::newRow("not enough valves") << QString() << 4 << true << true << false << ""
                                           << "";
        QTest::newRow("not enough from the end") << QString() << -5 << true << true << false << ""
                                                 << "";
    }

    void findValve()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(bool, inlets);
        QFETCH(bool, outlets);
        QFETCH(bool, onlyUnlinked);
        QFETCH(QString, linkedFirst);
        QFETCH(QString, expected);
        const Ptr<TestEngine> engine
                = graph->engine(graph->main, QStringLiteral("engine"),
                                { QStringLiteral("model"), QStringLiteral("pose in") },
                                { QStringLiteral("out a"), QStringLiteral("out b") });
        const Ptr<TestEngine> other
                = graph->engine(graph->main, QStringLiteral("other"), { QStringLiteral("in") }, {});
        // The outlet is linked with no cells; the link only has to mark it as linked for the
        // onlyUnlinked filter.
        if (!linkedFirst.isEmpty())
            Valve::link(engine->outlet(linkedFirst), 0, other->inlet(0), 0);
        const Ptr<Valve> found = name.isNull()
                                         ? engine->findValve(index, inlets, outlets, onlyUnlinked)
                                         : engine->findValve(name, inlets, outlets, onlyUnlinked);
        // A missing valve becomes a null string, which compares equal to an empty expected name.
        QCOMPARE(found.isNull() ? QString() : found->objectName(), expected);
    }

    void removalGoesPanelFirstThenValvesLastCreatedFirst()
    {
        const Ptr<TestEngine> engine
                = graph->engine(graph->main, QStringLiteral("engine"), { QStringLiteral("a") },
                                { QStringLiteral("b"), QStringLiteral("c") });
        const Ptr<TestEngine> other
                = graph->engine(graph->main, QStringLiteral("other"), { QStringLiteral("in") }, {});
        // Only c is linked, with 2 cells, so exactly one unlinked entry and two frees are
        // expected.
        Valve::link(engine->outlet(QStringLiteral("c")), 2, other->inlet(0), 0);
        QStringList order;
        connect(engine->panel.data(), &Resource::removed, this, [&] { order << "panel"; });
        for (const ResourcePtr &child : engine->children) {
            Valve *valve = Valve::valveOf(child);
            connect(valve, &Resource::removed, this,
                    [&order, valve] { order << valve->objectName(); });
            connect(valve, &Valve::unlinked, this, [&order, valve] {
                // The label would expose an unlink that arrived after its valve was already
                // removed.
                order << (valve->isRemoved ? "unlinked after removal"
                                           : "unlinked " + valve->objectName());
            });
        }
        engine->remove();
        // Panel first, then c is unlinked before it is removed, then valves go last-created first.
        QCOMPARE(order, (QStringList{ "panel", "unlinked c", "c", "b", "a" }));
        QVERIFY(engine->panel.isNull());
        // Removal also drops the engine's hold on its factory.
        QVERIFY(engine->factory.isNull());
        QVERIFY(other->inlet(0)->partner.isNull());
        QTRY_COMPARE(engine->freedCells, 2);
    }

    void currentEngineIsPerThread()
    {
        const Ptr<TestEngine> here = graph->engine(graph->main, QStringLiteral("here"), {}, {});
        // In the main thread, the current engine is the one built most recently there.
        QCOMPARE(Engine::currentEngine(), static_cast<Engine *>(here.data()));
        const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
        // Starts at a non-null value, so the check fails if runIn never stores anything.
        Engine *beforeAnyEngine = here.data();
        Flow::runIn(worker.data(), [&] { beforeAnyEngine = Engine::currentEngine(); });
        QCOMPARE(beforeAnyEngine, static_cast<Engine *>(nullptr));
        // Building an engine in the worker changes that thread's current engine only; the main
        // thread's is unchanged.
        const Ptr<TestEngine> there = graph->engine(worker, QStringLiteral("there"), {}, {});
        QCOMPARE(Engine::currentEngine(), static_cast<Engine *>(here.data()));
        Engine *inWorker = nullptr;
        Flow::runIn(worker.data(), [&] { inWorker = Engine::currentEngine(); });
        QCOMPARE(inWorker, static_cast<Engine *>(there.data()));
    }

    void nothingMadeLaterFindsADestroyedEngine_data()
    {
        QTest::addColumn<QString>("setBy"); // what named the engine last
        QTest::addColumn<QString>("made");
        // Nine rows: every kind of object to make, after each of three ways of naming the engine
        // current.
        for (const char *setBy : { "constructor", "valve hook", "knob request" }) {
            for (const char *made : { "MemberPtr", "Valve", "Knob" })
                QTest::addRow("%s after the %s", made, setBy) << setBy << made;
        }
    }

    // Once the engine that the thread's pointer names is destroyed, what is
    // made in that thread outside a constructor gets no engine at all.
    void nothingMadeLaterFindsADestroyedEngine()
    {
        QFETCH(QString, setBy);
        QFETCH(QString, made);
        Ptr<MemberEngine> engine;
        Flow::runIn(graph->main.data(), [&] { engine = new MemberEngine(graph->main); });
        if (setBy != QLatin1String("constructor")) {
            // Built later, it is the thread's engine until the engine's own call.
            const Ptr<TestEngine> keeper = graph->engine(graph->main, QStringLiteral("keeper"), {},
                                                         { QStringLiteral("out") });
            QCOMPARE(Engine::currentEngine(), static_cast<Engine *>(keeper.data()));
            if (setBy == QLatin1String("valve hook")) {
                Valve::link(keeper->outlet(0), 0, engine->in, 0);
                keeper->outlet(0)->unlink(); // the engine's side of it last
            } else {
                connect(engine->level.data(), &IntKnob::valueRequested, this, [](int) {});
                // The request runs in the engine's context, and that is what makes the engine
                // current again.
                engine->level->requestValue(5);
            }
        }
        QCOMPARE(Engine::currentEngine(), static_cast<Engine *>(engine.data()));
        const QPointer<MemberEngine> watch(engine.data());
        // Removal plus dropping the last handle destroys the engine while it is still the thread's
        // current engine.
        engine->remove();
        engine.reset();
        QTRY_VERIFY(watch.isNull());

        if (made == QLatin1String("MemberPtr")) {
            const MemberPtr<Valve> late;
            // A MemberPtr made later finds no engine and stays null.
            QVERIFY(late.isNull());
        } else if (made == QLatin1String("Valve")) {
            const Ptr<Valve> late(new Inlet(QStringLiteral("late")));
            QVERIFY(late->engine.isNull());
            QVERIFY(late->parent.isNull());
            late->remove();
        } else {
            // A knob made outside any engine logs this critical message and has no panel;
            // ignoreMessage lets the message through without failing the test.
            QTest::ignoreMessage(QtCriticalMsg,
                                 "Knob \"late\" -> constructed outside an engine, it has no panel");
            const Ptr<IntKnob> late(new IntKnob(QStringLiteral("late"), 0));
            QVERIFY(late->panel().isNull());
            late->remove();
        }
        // Once the named engine is destroyed, the thread's pointer is null rather than left
        // dangling.
        QCOMPARE(Engine::currentEngine(), static_cast<Engine *>(nullptr));
    }
};

ORV_TEST_MAIN(TestEngineBase)
#include "tst_engine.moc"
