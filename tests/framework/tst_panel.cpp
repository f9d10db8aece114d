/*
 * Tests a Panel's knob lookup, configuration loading and saving, and removal. init() builds a
 * fresh panel for every test function: a bounded port, a knob whose requests are refused, an enum,
 * a host string, a non-persistent record flag, an action, a pointer to the file-scope int and one
 * unnamed knob. cleanup() releases every knob handle before the fixture itself.
 */
#include "KnobFixture.h"

#include "ActionKnob.h"
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "IntKnob.h"
#include "PointerKnob.h"
#include "StringKnob.h"

#include <QtTest>

using namespace Media;

namespace {

// Only its address is used, as the pointer knob's value.
int canvas;

// Refuses every request of its knob, as an engine does when a value does not
// work (a port that cannot be bound).
class Refuser : public QObject
{
    Q_OBJECT
public:
    explicit Refuser(IntKnob *knob)
        : knob(knob)
    {
        // Every request is counted and answered by re-emitting the current value, so the knob
        // keeps its value.
        connect(knob, &IntKnob::valueRequested, this, &Refuser::onRequested);
    }
    int calls = 0;

private slots:
    void onRequested()
    {
        ++calls;
        knob->emitAll();
    }

private:
    IntKnob *knob;
};

} // namespace

class tst_Panel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void findKnob_data();
    void findKnob();
    void loadRequestsEachNamedKnob();
    void loadRefusesWhatIsNotAMap_data();
    void loadRefusesWhatIsNotAMap();
    void saveWritesPersistentValidNamedKnobs();
    void saveWithoutSavedKnobLeavesValue_data();
    void saveWithoutSavedKnobLeavesValue();
    void removeGoesLastAddedFirst();

private:
    QScopedPointer<KnobFixture> bench;
    Ptr<IntKnob> port, refused;
    Ptr<EnumKnob> mode;
    Ptr<StringKnob> host;
    Ptr<BoolKnob> record;
    Ptr<ActionKnob> rewind;
    Ptr<PointerKnob> pointer;
    Ptr<IntKnob> unnamed;
};

void tst_Panel::init()
{
    bench.reset(new KnobFixture);
    const Ptr<Panel> p = bench->panel();
    port = new IntKnob("port", 1025, p);
    port->setMinValue(1)->setMaxValue(65535);
    refused = new IntKnob("refused", 1, p);
    mode = new EnumKnob("mode", 0, { "off", "slow", "fast" }, p);
    host = new StringKnob("host", "127.0.0.1", p);
    record = new BoolKnob("record", false, p);
    record->setPersistent(false);
    rewind = new ActionKnob("rewind", p);
    pointer = new PointerKnob("canvas", &canvas, p);
    // The empty name means the "" entry in a loaded configuration does not reach this knob, which
    // keeps 3.
    unnamed = new IntKnob(QString(), 3, p);
}

void tst_Panel::cleanup()
{
    port.reset();
    refused.reset();
    mode.reset();
    host.reset();
    record.reset();
    rewind.reset();
    pointer.reset();
    unnamed.reset();
    // The fixture goes last, after every knob handle has been dropped.
    bench.reset();
}

void tst_Panel::findKnob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("exact") << "port" << true;
    // Lookup is exact and case-sensitive, and a prefix matches nothing.
    QTest::newRow("other letter case") << "Port" << false;
    QTest::newRow("prefix") << "po" << false;
    QTest::newRow("unknown") << "gain" << false;
}

void tst_Panel::findKnob()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    const Ptr<Knob> knob = bench->panel()->findKnob(name);
    QCOMPARE(knob.data(), found ? static_cast<Knob *>(port.data()) : nullptr);
}

// Loading requests: the knob clamps, the engine may refuse, an equal value
// reaches nobody; persistence is not consulted and a stray entry cannot
// reset the pointer.
void tst_Panel::loadRequestsEachNamedKnob()
{
    Refuser refuser(refused.data());
    QSignalSpy hostChanges(host.data(), &Knob::variantChanged);
    // 3000000000 is clamped to 65535, and the host entry equals its current value. Record loads
    // even though it is not persistent. "gain" names no knob, "" does not reach the unnamed knob,
    // and canvas 5 must leave the pointer as it was.
    const QVariantMap config{ { "port", qlonglong(3000000000LL) },
                              { "refused", 7 },
                              { "mode", "fast" },
                              { "host", "127.0.0.1" },
                              { "record", true },
                              { "rewind", 1 },
                              { "canvas", 5 },
                              { "gain", 2.5 },
                              { "", 9 } };

    QVERIFY(bench->panel()->loadConfig(config));

    QCOMPARE(port->value(), 65535);
    QCOMPARE(refuser.calls, 1);
    QCOMPARE(refused->value(), 1);
    QCOMPARE(mode->value(), 2);
    // An equal value emits no change.
    QCOMPARE(hostChanges.count(), 0);
    QCOMPARE(record->value(), true);
    QCOMPARE(rewind->counter(), 1);
    QCOMPARE(pointer->value(), static_cast<void *>(&canvas));
    QCOMPARE(unnamed->value(), 3);
}

void tst_Panel::loadRefusesWhatIsNotAMap_data()
{
    QTest::addColumn<QVariant>("config");
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("text") << QVariant("port");
    QTest::newRow("list") << QVariant(QVariantList{ 1, 2 });
    // Only a QVariantMap is accepted; a hash with the same content is refused.
    QTest::newRow("hash") << QVariant(QVariantHash{ { "port", 2 } });
}

void tst_Panel::loadRefusesWhatIsNotAMap()
{
    QFETCH(QVariant, config);
    QVERIFY(!bench->panel()->loadConfig(config));
    // A refused configuration leaves every knob untouched.
    QCOMPARE(port->value(), 1025);
}

void tst_Panel::saveWritesPersistentValidNamedKnobs()
{
    mode->setValue(1);
    // Existing keys survive, and "port" is overwritten with the current 1025. Mode index 1 is
    // written as its text "slow". The non-persistent record, the action, the pointer and the
    // unnamed knob are omitted.
    QVariant value = QVariantMap{ { "earlier", 1 }, { "port", 80 } };

    bench->panel()->saveConfig(value);

    const QVariantMap expected{ { "earlier", 1 },
                                { "port", 1025 },
                                { "refused", 1 },
                                { "mode", "slow" },
                                { "host", "127.0.0.1" } };
    QCOMPARE(value.toMap(), expected);
}

void tst_Panel::saveWithoutSavedKnobLeavesValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("fresh") << QVariant();
    QTest::newRow("text") << QVariant("kept");
}

// An engine without a saved knob gives no entry in the configuration.
void tst_Panel::saveWithoutSavedKnobLeavesValue()
{
    QFETCH(QVariant, value);
    const QVariant before = value;
    // With these four non-persistent as well, no knob on the panel is saved.
    for (const Ptr<Knob> &knob : QList<Ptr<Knob>>{ port, refused, mode, host })
        knob->setPersistent(false);
    bench->panel()->saveConfig(value);
    // The value is left as it was, so an invalid variant is not turned into an empty map.
    QCOMPARE(value, before);
}

void tst_Panel::removeGoesLastAddedFirst()
{
    const Ptr<Panel> panel = bench->panel();
    QStringList order;
    connect(panel.data(), &Resource::childRemoved, this,
            [&](ResourcePtr child) { order << child->objectName(); });

    panel->remove();
    // A second remove has no effect; otherwise each name would appear twice in the order list.
    panel->remove();

    // This is the reverse of init()'s creation order, with the unnamed knob's empty name first.
    QCOMPARE(order,
             QStringList({ "", "canvas", "rewind", "record", "host", "mode", "refused", "port" }));
    // Removal also clears the engine's handle to the panel and each knob's handle to it.
    QVERIFY(bench->engine->panel.isNull());
    QVERIFY(port->panel().isNull());
    QVERIFY(port->isRemoved);
}

QTEST_GUILESS_MAIN(tst_Panel)
#include "tst_panel.moc"
