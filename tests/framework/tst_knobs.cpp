/*
 * Exercises the Media knob types (int, float, bool, enum, string, pointer and action) created in a
 * panel supplied by KnobFixture, which also provides engine and otherEngine. SignalLog records
 * each Knob signal as a "name:value" string, so tests compare exact emission sequences. The
 * request protocol is table-driven: protocolCases gives, for each type, how to make a knob, a
 * request that changes it, one that repeats its value, and the signals each outcome emits, and
 * protocol() crosses that table with listener modes. The other tests cover clamping and conversion
 * of requested and set values, enum lists, string patterns, action counters, ties, flags and
 * meta-type aliases.
 */
#include "KnobFixture.h"
#include "SignalLog.h"

#include "ActionKnob.h"
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "IntKnob.h"
#include "PointerKnob.h"
#include "StringKnob.h"

#include <QtTest>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

using namespace Media;

namespace {

// Listens to one request signal of a knob; records the engine that was
// current, and refuses (emitAll) or accepts (setValue) when told to.
class Listener : public QObject
{
    Q_OBJECT
public:
    // Connects by SIGNAL() string, so one class serves every typed request signal and
    // variantRequested.
    Listener(Knob *knob, const char *signal)
        : knob(knob)
    {
        connect(knob, signal, this, SLOT(listen()));
    }

    Knob *knob;
    std::function<void()> answer;
    int calls = 0;
    Engine *engineSeen = nullptr;

public slots:
    void listen()
    {
        ++calls;
        // Lets protocol() check which engine is current while the request is emitted.
        engineSeen = Engine::currentEngine();
        if (answer)
            answer();
    }
};

// Two ints used only for their addresses: distinct non-null pointer values whose hex form appears
// in the log.
int pointee[2];

// One knob type for the request protocol: how to make it, a request that
// changes it, what applying that request emits, the typed request signal
// and the variant form of the requested value.
struct ProtocolCase
{
    // Builds the knob in the given panel.
    std::function<Ptr<Knob>(Ptr<Panel>)> make;
    std::function<void(Knob *)> request;
    // Requests the value the knob already holds; this drives the "equal" mode.
    std::function<void(Knob *)> requestCurrent;
    const char *typedSignal;
    // What the knob emits when it applies the request itself, with no listener attached.
    QStringList applied;
    // Log entry of the typed request as a listener receives it; for int it reads 100, not 500, so
    // the value is clamped before it is emitted.
    QString typedRequest;
    QString variantForm;
    // What the refuse listener's emitAll() produces: the unchanged value announced again.
    QStringList refused;
};

QMap<QString, ProtocolCase> protocolCases()
{
    // Hex text of the two addresses, matching how SignalLog prints pointer values.
    const QString p0 = QString::number(quintptr(&pointee[0]), 16);
    const QString p1 = QString::number(quintptr(&pointee[1]), 16);
    return {
        { "int",
          { [](Ptr<Panel> p) { return Ptr<Knob>((new IntKnob("n", 5, p))->setMaxValue(100)); },
            [](Knob *k) { static_cast<IntKnob *>(k)->requestValue(500); },
            [](Knob *k) { static_cast<IntKnob *>(k)->requestValue(5); },
            SIGNAL(valueRequested(int)),
            { "valueChanged:100", "variantChanged:100" },
            "valueRequested:100",
            "100",
            { "valueChanged:5", "variantChanged:5" } } },
        { "float",
          { [](Ptr<Panel> p) { return Ptr<Knob>(new FloatKnob("f", 0.5, p)); },
            [](Knob *k) { static_cast<FloatKnob *>(k)->requestValue(0.25); },
            [](Knob *k) { static_cast<FloatKnob *>(k)->requestValue(0.5); },
            SIGNAL(valueRequested(double)),
            { "valueChanged:0.25", "variantChanged:0.25" },
            "valueRequested:0.25",
            "0.25",
            { "valueChanged:0.5", "variantChanged:0.5" } } },
        { "bool",
          { [](Ptr<Panel> p) { return Ptr<Knob>(new BoolKnob("b", false, p)); },
            [](Knob *k) { static_cast<BoolKnob *>(k)->requestValue(true); },
            [](Knob *k) { static_cast<BoolKnob *>(k)->requestValue(false); },
            SIGNAL(valueRequested(bool)),
            { "valueChanged:true", "variantChanged:true" },
            "valueRequested:true",
            "true",
            { "valueChanged:false", "variantChanged:false" } } },
        { "enum",
          { [](Ptr<Panel> p) {
               // Local names cover only indexes 0 and 1, so requesting index 2 shows localString
               // falling back to the item "z", while index 0 shows "X".
               auto *k = new EnumKnob("e", 0, { "x", "y", "z" }, p);
               k->setLocalEnumList({ "X", "Y" });
               return Ptr<Knob>(k);
           },
            [](Knob *k) { static_cast<EnumKnob *>(k)->requestValue(2); },
            [](Knob *k) { static_cast<EnumKnob *>(k)->requestValue(0); },
            SIGNAL(valueRequested(int)),
            { "valueChanged:2", "stringChanged:z", "localStringChanged:z", "variantChanged:z" },
            "valueRequested:2",
            "z",
            { "valueChanged:0", "stringChanged:x", "localStringChanged:X", "variantChanged:x" } } },
        { "string",
          { [](Ptr<Panel> p) { return Ptr<Knob>(new StringKnob("s", "old", p)); },
            [](Knob *k) { static_cast<StringKnob *>(k)->requestValue("new"); },
            [](Knob *k) { static_cast<StringKnob *>(k)->requestValue("old"); },
            SIGNAL(valueRequested(QString)),
            { "valueChanged:new", "variantChanged:new" },
            "valueRequested:new",
            "new",
            { "valueChanged:old", "variantChanged:old" } } },
        { "pointer",
          { [](Ptr<Panel> p) { return Ptr<Knob>(new PointerKnob("p", &pointee[0], p)); },
            [](Knob *k) { static_cast<PointerKnob *>(k)->requestValue(&pointee[1]); },
            [](Knob *k) { static_cast<PointerKnob *>(k)->requestValue(&pointee[0]); },
            SIGNAL(valueRequested(void *)),
            { "valueChanged:" + p1, "variantChanged:" + p1 },
            "valueRequested:" + p1,
            p1,
            { "valueChanged:" + p0, "variantChanged:" + p0 } } },
        { "action",
          { [](Ptr<Panel> p) { return Ptr<Knob>(new ActionKnob("a", p)); },
            [](Knob *k) { static_cast<ActionKnob *>(k)->requestAction(); },
            [](Knob *k) { static_cast<ActionKnob *>(k)->requestActivated(0); },
            SIGNAL(actionRequested()),
            { "actionPerformed", "variantChanged:1" },
            "actionRequested",
            "1",
            { "variantChanged:" } } },
    };
}

} // namespace

class tst_Knobs : public QObject
{
    Q_OBJECT
private slots:
    // A fresh fixture for each test row, so knobs and logs never carry over.
    void init() { bench.reset(new KnobFixture); }
    void cleanup() { bench.reset(); }

    void protocol_data();
    void protocol();
    void requestOnRemovedKnobIsDropped();
    void intRequest_data();
    void intRequest();
    void intVariant_data();
    void intVariant();
    void intRangeSignals();
    void floatRequest_data();
    void floatRequest();
    void floatNeverTakesNan();
    void enumRequest_data();
    void enumRequest();
    void enumLists();
    void stringPattern_data();
    void stringPattern();
    void pointerVariant_data();
    void pointerVariant();
    void boolVariant_data();
    void boolVariant();
    void actionCounter();
    void actionListener_data();
    void actionListener();
    void ties();
    void flagsSignalOnlyOnChange();
    void handleAliases_data();
    void handleAliases();
    void regExpAlwaysAnnounced();
    void setVariantBypassesListenerAndRange();

private:
    QScopedPointer<KnobFixture> bench;
};

void tst_Knobs::protocol_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("mode");
    // Crosses every type with six modes: none, typed, variant, both, refuse and equal.
    for (const QString &type : protocolCases().keys()) {
        for (const char *mode : { "none", "typed", "variant", "both", "refuse", "equal" })
            QTest::addRow("%s %s", qPrintable(type), mode) << type << QString(mode);
    }
}

// Who hears a request: the typed request signal wins over variantRequested,
// and with neither the knob applies it: typed change signals, then
// variantChanged. A request equal to the value reaches nobody.
void tst_Knobs::protocol()
{
    QFETCH(QString, type);
    QFETCH(QString, mode);
    const ProtocolCase c = protocolCases().value(type);
    Ptr<Knob> knob = c.make(bench->panel());
    const QVariant before = knob->variant();
    SignalLog log(knob.data(), Knob::staticMetaObject);
    QScopedPointer<Listener> typed, variant;
    // A typed listener is attached in the typed, both, refuse and equal modes.
    if (mode != "none" && mode != "variant") {
        log.listen(c.typedSignal);
        typed.reset(new Listener(knob.data(), c.typedSignal));
    }
    if (mode == "variant" || mode == "both") {
        log.listen(SIGNAL(variantRequested(QVariant)));
        variant.reset(new Listener(knob.data(), SIGNAL(variantRequested(QVariant))));
    }
    // Refusing means announcing the current value again instead of applying the request.
    if (mode == "refuse")
        typed->answer = [&] { knob->emitAll(); };
    // otherEngine is made current so that engineSeen equal to the fixture's engine shows the knob
    // switching to its own engine while it emits the request.
    Engine::setCurrentEngine(bench->otherEngine.data());

    if (mode == "equal")
        c.requestCurrent(knob.data());
    else
        c.request(knob.data());

    // In equal mode expected stays empty: a listener is attached, but a request equal to the value
    // reaches nobody.
    QStringList expected;
    if (mode == "none")
        expected = c.applied;
    else if (mode == "typed" || mode == "both")
        expected = QStringList{ c.typedRequest };
    else if (mode == "variant")
        expected = QStringList{ "variantRequested:" + c.variantForm };
    else if (mode == "refuse")
        expected = QStringList{ c.typedRequest } + c.refused;
    QCOMPARE(log.entries, expected);
    // Whenever a listener is attached, the request alone leaves the value unchanged.
    if (mode != "none")
        QCOMPARE(knob->variant(), before);
    if (typed && mode != "equal")
        QCOMPARE(typed->engineSeen, bench->engine.data());
    // In both mode the typed listener wins, so the variant listener must not be called.
    if (variant)
        QCOMPARE(variant->calls, mode == "variant" ? 1 : 0);
}

void tst_Knobs::requestOnRemovedKnobIsDropped()
{
    Ptr<IntKnob> withListener = new IntKnob("a", 1, bench->panel());
    Ptr<IntKnob> without = new IntKnob("b", 1, bench->panel());
    Listener listener(withListener.data(), SIGNAL(valueRequested(int)));
    // After the panel is removed, neither the listened request nor the unlistened variant request
    // reaches anyone or emits anything, and the value stays 1.
    bench->panel()->remove();
    SignalLog logA(withListener.data(), Knob::staticMetaObject);
    SignalLog logB(without.data(), Knob::staticMetaObject);

    withListener->requestValue(2);
    without->requestVariant(2);

    QCOMPARE(listener.calls, 0);
    QCOMPARE(logA.entries, QStringList());
    QCOMPARE(logB.entries, QStringList());
    QCOMPARE(without->value(), 1);
}

void tst_Knobs::intRequest_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("expected");
    // The lower bound is checked first, then the upper. With min 10 and max 5, request 3 gives 10,
    // while 10 and 20 give 5. A start of 65535 clamped to 65535 changes nothing.
    QTest::newRow("below the range") << 1 << 65535 << 5 << 0 << 1;
    QTest::newRow("above the range") << 1 << 65535 << 5 << 70000 << 65535;
    QTest::newRow("clamped to the value") << 1 << 65535 << 65535 << 70000 << 65535;
    QTest::newRow("inside") << 1 << 65535 << 5 << 1025 << 1025;
    QTest::newRow("crossed, below min") << 10 << 5 << 0 << 3 << 10;
    QTest::newRow("crossed, at min") << 10 << 5 << 0 << 10 << 5;
    QTest::newRow("crossed, above min") << 10 << 5 << 0 << 20 << 5;
    QTest::newRow("lowest int") << INT_MIN << INT_MAX << 0 << INT_MIN << INT_MIN;
}

void tst_Knobs::intRequest()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, start);
    QFETCH(int, request);
    QFETCH(int, expected);
    Ptr<IntKnob> knob = new IntKnob("n", start, bench->panel());
    knob->setMinValue(min)->setMaxValue(max);
    SignalLog log(knob.data(), Knob::staticMetaObject);

    knob->requestValue(request);

    QCOMPARE(knob->value(), expected);
    QCOMPARE(knob->variant(), QVariant(expected));
    const QStringList change{ QString("valueChanged:%1").arg(expected),
                              QString("variantChanged:%1").arg(expected) };
    // No signals when the clamped value equals the start.
    QCOMPARE(log.entries, expected == start ? QStringList() : change);
}

void tst_Knobs::intVariant_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("set");
    // requestVariant clamps to the knob's range of 1..65535, while setVariant only saturates to
    // the int range: 3000000000 gives 65535 against INT_MAX. 2.5 rounds to 3, and input that
    // cannot be converted leaves 100.
    QTest::newRow("int") << QVariant(200) << 200 << 200;
    QTest::newRow("64-bit above int") << QVariant(qlonglong(3000000000LL)) << 65535 << INT_MAX;
    QTest::newRow("64-bit below int") << QVariant(qlonglong(-5000000000LL)) << 1 << INT_MIN;
    QTest::newRow("text above int") << QVariant("3000000000") << 65535 << INT_MAX;
    QTest::newRow("text") << QVariant("300") << 300 << 300;
    QTest::newRow("double above int") << QVariant(1e20) << 65535 << INT_MAX;
    QTest::newRow("double rounds") << QVariant(2.5) << 3 << 3;
    QTest::newRow("unsigned 64-bit")
            << QVariant(std::numeric_limits<qulonglong>::max()) << 65535 << INT_MAX;
    QTest::newRow("bool") << QVariant(true) << 1 << 1;
    QTest::newRow("quoted nan") << QVariant("nan") << 100 << 100;
    QTest::newRow("double nan") << QVariant(std::nan("")) << 100 << 100;
    QTest::newRow("word") << QVariant("port") << 100 << 100;
    QTest::newRow("invalid") << QVariant() << 100 << 100;
}

// QVariant::toInt would wrap 3000000000 to a negative number.
void tst_Knobs::intVariant()
{
    QFETCH(QVariant, input);
    QFETCH(int, requested);
    QFETCH(int, set);
    Ptr<IntKnob> a = new IntKnob("a", 100, bench->panel());
    Ptr<IntKnob> b = new IntKnob("b", 100, bench->panel());
    a->setMinValue(1)->setMaxValue(65535);
    b->setMinValue(1)->setMaxValue(65535);

    a->requestVariant(input);
    b->setVariant(input);

    QCOMPARE(a->value(), requested);
    QCOMPARE(b->value(), set);
}

void tst_Knobs::intRangeSignals()
{
    // Repeated or unchanged settings emit nothing: the second setMinValue(10), setChangeStep(1)
    // (the step already held) and the second resetMaxValue.
    Ptr<IntKnob> knob = new IntKnob("n", 5, bench->panel());
    SignalLog log(knob.data(), Knob::staticMetaObject);

    knob->setMinValue(10)->setMinValue(10)->setMaxValue(20)->setChangeStep(1)->setChangeStep(2);
    // Narrowing the range to 10..20 does not move a value of 5.
    QCOMPARE(knob->value(), 5);
    // Reset restores the bounds to INT_MIN and INT_MAX, as the log shows.
    knob->resetMinValue()->resetMaxValue()->resetMaxValue();

    QCOMPARE(log.entries,
             QStringList({ "minValueChanged:10", "maxValueChanged:20", "changeStepChanged:2",
                           QString("minValueChanged:%1").arg(INT_MIN),
                           QString("maxValueChanged:%1").arg(INT_MAX) }));
    // The new minimum does govern later requests: 7 becomes 10.
    knob->setMinValue(10);
    knob->requestValue(7);
    QCOMPARE(knob->value(), 10);
}

void tst_Knobs::floatRequest_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("request");
    QTest::addColumn<double>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    // Range -1..1: infinity clamps to 1 and NaN leaves 0.5. The next double after 0.5 is taken, so
    // the equality test is exact.
    QTest::newRow("below") << 0.0 << -5.0 << -1.0;
    QTest::newRow("above") << 0.0 << 5.0 << 1.0;
    QTest::newRow("equal") << 0.5 << 0.5 << 0.5;
    QTest::newRow("last bit") << 0.5 << std::nextafter(0.5, 1.0) << std::nextafter(0.5, 1.0);
    QTest::newRow("infinity") << 0.0 << inf << 1.0;
    QTest::newRow("nan") << 0.5 << std::nan("") << 0.5;
}

void tst_Knobs::floatRequest()
{
    QFETCH(double, start);
    QFETCH(double, request);
    QFETCH(double, expected);
    Ptr<FloatKnob> knob = new FloatKnob("f", start, bench->panel());
    knob->setMinValue(-1.0)->setMaxValue(1.0);
    SignalLog log(knob.data(), Knob::staticMetaObject);

    knob->requestValue(request);

    QCOMPARE(knob->value(), expected);
    // A change emits two signals, valueChanged and variantChanged.
    QCOMPARE(log.entries.size(), expected == start ? 0 : 2);
}

// A quoted "nan" converts to NaN with success; it must stay out anyway.
void tst_Knobs::floatNeverTakesNan()
{
    Ptr<FloatKnob> knob = new FloatKnob("f", 0.5, bench->panel());
    SignalLog log(knob.data(), Knob::staticMetaObject);

    knob->requestVariant(QVariant("nan"));
    knob->setVariant(QVariant("nan"));
    knob->requestVariant(QVariant(std::nan("")));
    knob->setValue(std::nan(""));
    knob->requestVariant(QVariant("abc"));

    QCOMPARE(knob->value(), 0.5);
    QCOMPARE(log.entries, QStringList());
    // Numeric text is still converted.
    knob->requestVariant(QVariant("0.25"));
    QCOMPARE(knob->value(), 0.25);
}

void tst_Knobs::enumRequest_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QStringList>("expected");
    // Index 1 has the local name "Y"; index 2 has none and falls back to "z".
    const QStringList toY{ "valueChanged:1", "stringChanged:y", "localStringChanged:Y",
                           "variantChanged:y" };
    const QStringList toZ{ "valueChanged:2", "stringChanged:z", "localStringChanged:z",
                           "variantChanged:z" };
    // Value requests must be valid indexes other than the current one. Variant text matches item
    // names case-sensitively but not local names, a number is an index and 2^32 emits nothing.
    // Local strings match only the local list.
    QTest::newRow("index past the end") << "value" << QVariant(3) << QStringList();
    QTest::newRow("negative index") << "value" << QVariant(-1) << QStringList();
    QTest::newRow("current index") << "value" << QVariant(0) << QStringList();
    QTest::newRow("index beyond local list") << "value" << QVariant(2) << toZ;
    QTest::newRow("variant text") << "variant" << QVariant("y") << toY;
    QTest::newRow("variant text not an item") << "variant" << QVariant("w") << QStringList();
    QTest::newRow("variant local text") << "variant" << QVariant("Y") << QStringList();
    QTest::newRow("variant number") << "variant" << QVariant(1) << toY;
    QTest::newRow("variant huge number")
            << "variant" << QVariant(qlonglong(1) << 32) << QStringList();
    QTest::newRow("string") << "string" << QVariant("z") << toZ;
    QTest::newRow("string differs in case") << "string" << QVariant("Z") << QStringList();
    QTest::newRow("local string") << "local" << QVariant("Y") << toY;
    QTest::newRow("local string is an item") << "local" << QVariant("y") << QStringList();
}

void tst_Knobs::enumRequest()
{
    QFETCH(QString, call);
    QFETCH(QVariant, argument);
    QFETCH(QStringList, expected);
    Ptr<EnumKnob> knob = new EnumKnob("e", 0, { "x", "y", "z" }, bench->panel());
    knob->setLocalEnumList({ "X", "Y" });
    SignalLog log(knob.data(), Knob::staticMetaObject);

    if (call == "value")
        knob->requestValue(argument.toInt());
    else if (call == "variant")
        knob->requestVariant(argument);
    else if (call == "string")
        knob->requestString(argument.toString());
    else
        knob->requestLocalString(argument.toString());

    QCOMPARE(log.entries, expected);
}

void tst_Knobs::enumLists()
{
    // An index outside the list gives an empty variant and an empty local string.
    Ptr<EnumKnob> outside = new EnumKnob("o", 5, { "x" }, bench->panel());
    QCOMPARE(outside->variant(), QVariant(QString()));
    QCOMPARE(outside->localString(), QString());

    Ptr<EnumKnob> knob = new EnumKnob("e", 2, { "x", "y", "z" }, bench->panel());
    SignalLog log(knob.data(), Knob::staticMetaObject);
    // Shorter lists keep the index at 2 with no value signal; the variant is then empty.
    knob->setEnumList({ "a", "b" });
    knob->setLocalEnumList({ "A" });
    QCOMPARE(knob->value(), 2);
    QCOMPARE(knob->variant(), QVariant(QString()));
    // "b" is index 1, which has no local name, so localString falls back to "b". "A" picks index
    // 0, and "x" is no longer an item, so it emits nothing.
    knob->setString("b");
    knob->setLocalString("A");
    knob->setString("x");

    QCOMPARE(log.entries, QStringList({ "enumListChanged:a,b", "localEnumListChanged:A",
                                        "valueChanged:1", "stringChanged:b", "localStringChanged:b",
                                        "variantChanged:b", "valueChanged:0", "stringChanged:a",
                                        "localStringChanged:A", "variantChanged:a" }));
}

void tst_Knobs::stringPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("accepted");
    const QString address = "[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}";
    QTest::newRow("address") << address << "192.168.0.12" << true;
    QTest::newRow("word") << address << "localhost" << false;
    QTest::newRow("address with a tail") << address << "1.2.3.4x" << false;
    QTest::newRow("three groups") << address << "1.2.3" << false;
    QTest::newRow("default pattern") << ".*"
                                     << "any text at all" << true;
    QTest::newRow("equal to the value") << ".*"
                                        << "127.0.0.1" << false;
}

void tst_Knobs::stringPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, request);
    QFETCH(bool, accepted);
    Ptr<StringKnob> knob = new StringKnob("host", "127.0.0.1", bench->panel());
    knob->setRegExp(QRegExp(pattern));

    knob->requestValue(request);
    QCOMPARE(knob->value(), accepted ? request : QString("127.0.0.1"));

    // A direct set does not check the pattern.
    knob->setValue("localhost");
    QCOMPARE(knob->value(), QString("localhost"));
}

void tst_Knobs::pointerVariant_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<quintptr>("expected");
    // Only a void* variant, null included, reaches the typed listener or the set knob. Numbers,
    // text and invalid variants leave both untouched.
    QTest::newRow("pointer") << QVariant::fromValue<void *>(&pointee[1]) << true
                             << quintptr(&pointee[1]);
    QTest::newRow("null pointer") << QVariant::fromValue<void *>(nullptr) << true << quintptr(0);
    QTest::newRow("number") << QVariant(5) << false << quintptr(&pointee[0]);
    QTest::newRow("text") << QVariant("canvas") << false << quintptr(&pointee[0]);
    QTest::newRow("invalid") << QVariant() << false << quintptr(&pointee[0]);
}

// A configuration entry that is not a pointer must not reset the pointer.
void tst_Knobs::pointerVariant()
{
    QFETCH(QVariant, input);
    QFETCH(bool, taken);
    QFETCH(quintptr, expected);
    Ptr<PointerKnob> requested = new PointerKnob("a", &pointee[0], bench->panel());
    Ptr<PointerKnob> set = new PointerKnob("b", &pointee[0], bench->panel());
    Listener listener(requested.data(), SIGNAL(valueRequested(void *)));
    listener.answer = [&] { requested->setValue(&pointee[1]); };

    requested->requestVariant(input);
    set->setVariant(input);

    QCOMPARE(listener.calls, taken ? 1 : 0);
    QCOMPARE(quintptr(set->value()), expected);
}

void tst_Knobs::boolVariant_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<bool>("expected");
    // The knob starts false, so the false rows show only that the value is not switched on.
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("text true") << QVariant("true") << true;
    QTest::newRow("number") << QVariant(1) << true;
    QTest::newRow("text false") << QVariant("false") << false;
    QTest::newRow("invalid") << QVariant() << false;
}

void tst_Knobs::boolVariant()
{
    QFETCH(QVariant, input);
    QFETCH(bool, expected);
    Ptr<BoolKnob> knob = new BoolKnob("b", false, bench->panel());
    knob->requestVariant(input);
    QCOMPARE(knob->value(), expected);
}

void tst_Knobs::actionCounter()
{
    Ptr<ActionKnob> knob = new ActionKnob("rewind", bench->panel());
    // Before any action the knob is not persistent and its variant is invalid.
    QVERIFY(!knob->isPersistent());
    QVERIFY(!knob->variant().isValid());
    SignalLog log(knob.data(), Knob::staticMetaObject);

    // With no listener the action is performed at once: the counter becomes 1 and pending(), the
    // number the next action will carry, becomes 2.
    knob->requestAction();
    QCOMPARE(knob->counter(), 1);
    QCOMPARE(knob->pending(), 2);
    // 1 equals the counter and emits nothing; 5 jumps straight to 5.
    knob->requestActivated(1);
    knob->requestActivated(5);
    QCOMPARE(knob->counter(), 5);
    QCOMPARE(knob->pending(), 6);
    // "5" equals the counter and "next" is not a number, so neither emits anything.
    knob->requestVariant(QVariant("5"));
    knob->requestVariant(QVariant("next"));
    // An acknowledgement outside any request: the next action is the one after
    // it.
    QCOMPARE(knob->setValue(9), 9);
    QCOMPARE(knob->counter(), 9);
    QCOMPARE(knob->pending(), 10);
    // Repeating 9 emits nothing and leaves pending at 10.
    QCOMPARE(knob->setValue(9), 9);
    QCOMPARE(knob->pending(), 10);

    QCOMPARE(log.entries,
             QStringList({ "actionPerformed", "variantChanged:1", "actionPerformed",
                           "variantChanged:5", "actionPerformed", "variantChanged:9" }));
}

void tst_Knobs::actionListener_data()
{
    QTest::addColumn<bool>("acknowledges");
    QTest::addColumn<int>("counter");
    QTest::newRow("acknowledges") << true << 2;
    QTest::newRow("never acknowledges") << false << 0;
}

// The listener sees the requested number in pending() while the request is
// being emitted; without an acknowledgement each click asks for the same one.
void tst_Knobs::actionListener()
{
    QFETCH(bool, acknowledges);
    QFETCH(int, counter);
    Ptr<ActionKnob> knob = new ActionKnob("rewind", bench->panel());
    Listener listener(knob.data(), SIGNAL(actionRequested()));
    QList<int> pendingSeen;
    QList<int> pendingAfterAnswer;
    // Acknowledging with setValue(pending()) advances the counter, so the second click asks for 2;
    // without it the counter stays 0 and both clicks ask for 1.
    listener.answer = [&] {
        pendingSeen << knob->pending();
        if (acknowledges)
            knob->setValue(knob->pending());
        pendingAfterAnswer << knob->pending();
    };

    knob->requestAction();
    knob->requestAction();

    QCOMPARE(listener.calls, 2);
    QCOMPARE(pendingSeen, acknowledges ? QList<int>({ 1, 2 }) : QList<int>({ 1, 1 }));
    // Acknowledged, the knob already promises the next number.
    QCOMPARE(pendingAfterAnswer, acknowledges ? QList<int>({ 2, 3 }) : QList<int>({ 1, 1 }));
    QCOMPARE(knob->counter(), counter);
    QCOMPARE(knob->pending(), counter + 1);
}

void tst_Knobs::ties()
{
    Ptr<IntKnob> a = new IntKnob("a", 1, bench->panel());
    Ptr<IntKnob> b = new IntKnob("b", 50, bench->panel());
    a->setMaxValue(10);

    // Taking the other's value is a direct set, not clamped; later changes
    // arrive as requests.
    a->tie(b, false);
    QCOMPARE(a->value(), 50);
    // b's later changes reach a as requests clamped to a's maximum: 7 passes and 70 becomes 10.
    // a's own set does not flow back to b.
    b->setValue(7);
    QCOMPARE(a->value(), 7);
    b->setValue(70);
    QCOMPARE(a->value(), 10);
    a->setValue(3);
    QCOMPARE(b->value(), 70);
    a->untie(b, false);
    b->setValue(8);
    QCOMPARE(a->value(), 3);

    // Both ways: the equality test ends the echo, and a refusal sends the
    // refusing knob's value back to the other.
    Ptr<IntKnob> c = new IntKnob("c", 0, bench->panel());
    // c takes on b's values and b takes on c's.
    c->tie(b, true);
    c->setValue(5);
    QCOMPARE(b->value(), 5);
    Listener refuse(c.data(), SIGNAL(valueRequested(int)));
    refuse.answer = [&] { c->emitAll(); };
    // c refuses 6, and its value 5 is sent back, so b ends at 5 instead of 6.
    b->setValue(6);
    QCOMPARE(refuse.calls, 1);
    QCOMPARE(c->value(), 5);
    QCOMPARE(b->value(), 5);
    c->untie(b, true);
    // After untying, changes no longer travel either way, and the refusing listener is not called
    // again.
    b->setValue(9);
    c->setValue(4);
    QCOMPARE(refuse.calls, 1);
    QCOMPARE(b->value(), 9);

    // A null knob only logs a warning and leaves c unchanged.
    QTest::ignoreMessage(QtWarningMsg,
                         R"(No knob specified to be tied to knob "c" of engine "engine" !)");
    c->tie(Ptr<Knob>(), false);
    QTest::ignoreMessage(QtWarningMsg,
                         R"(No knob specified to be untied from knob "c" of engine "engine" !)");
    c->untie(Ptr<Knob>(), true);
    QCOMPARE(c->value(), 4);
}

void tst_Knobs::flagsSignalOnlyOnChange()
{
    Ptr<BoolKnob> knob = new BoolKnob("b", false, bench->panel());
    SignalLog log(knob.data(), Knob::staticMetaObject);
    // Setting enabled and visible to true emits nothing, so both already held true; setting them
    // false emits once each.
    knob->setEnabled(true);
    knob->setVisible(true);
    knob->setEnabled(false);
    knob->setVisible(false);
    knob->setPersistent(false);
    // emitAll announces the value and variant again, but not the flags; the equal
    // setVariant(false) adds nothing.
    knob->emitAll();
    knob->setVariant(QVariant(false));
    QCOMPARE(log.entries, QStringList({ "enabledChanged:false", "visibleChanged:false",
                                        "valueChanged:false", "variantChanged:false" }));
    QVERIFY(!knob->isPersistent());
}

void tst_Knobs::handleAliases_data()
{
    QTest::addColumn<QByteArray>("alias");
    QTest::addColumn<int>("id");
    // Each handle type must resolve under its "Media::Ptr<…>" name to the same meta-type id as the
    // template.
    QTest::newRow("knob") << QByteArray("Media::Ptr<Knob>") << qMetaTypeId<Ptr<Knob>>();
    QTest::newRow("int") << QByteArray("Media::Ptr<IntKnob>") << qMetaTypeId<Ptr<IntKnob>>();
    QTest::newRow("float") << QByteArray("Media::Ptr<FloatKnob>") << qMetaTypeId<Ptr<FloatKnob>>();
    QTest::newRow("bool") << QByteArray("Media::Ptr<BoolKnob>") << qMetaTypeId<Ptr<BoolKnob>>();
    QTest::newRow("enum") << QByteArray("Media::Ptr<EnumKnob>") << qMetaTypeId<Ptr<EnumKnob>>();
    QTest::newRow("string") << QByteArray("Media::Ptr<StringKnob>")
                            << qMetaTypeId<Ptr<StringKnob>>();
    QTest::newRow("pointer") << QByteArray("Media::Ptr<PointerKnob>")
                             << qMetaTypeId<Ptr<PointerKnob>>();
    QTest::newRow("action") << QByteArray("Media::Ptr<ActionKnob>")
                            << qMetaTypeId<Ptr<ActionKnob>>();
}

// Registered at start-up, so that the handles travel by their short names.
void tst_Knobs::handleAliases()
{
    QFETCH(QByteArray, alias);
    QFETCH(int, id);
    QCOMPARE(QMetaType::type(alias.constData()), id);
}

void tst_Knobs::regExpAlwaysAnnounced()
{
    Ptr<StringKnob> knob = new StringKnob("host", "localhost", bench->panel());
    SignalLog log(knob.data(), Knob::staticMetaObject);
    // The pattern is announced on every call, even when it is the same pattern.
    knob->setRegExp(QRegExp("[0-9.]+"));
    knob->setRegExp(QRegExp("[0-9.]+"));
    QCOMPARE(log.entries, QStringList({ "regExpChanged:[0-9.]+", "regExpChanged:[0-9.]+" }));
    // The value is not tested against the new pattern.
    QCOMPARE(knob->value(), QString("localhost"));
}

void tst_Knobs::setVariantBypassesListenerAndRange()
{
    Ptr<IntKnob> knob = new IntKnob("n", 5, bench->panel());
    knob->setMaxValue(100);
    Listener typed(knob.data(), SIGNAL(valueRequested(int)));
    Listener variant(knob.data(), SIGNAL(variantRequested(QVariant)));
    // setVariant skips both listeners and the maximum of 100, storing 500.
    knob->setVariant(500);
    QCOMPARE(knob->value(), 500);
    QCOMPARE(typed.calls + variant.calls, 0);
}

QTEST_GUILESS_MAIN(tst_Knobs)
#include "tst_knobs.moc"
