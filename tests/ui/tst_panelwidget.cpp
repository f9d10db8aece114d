/*
 * Tests that a PanelWidget pairs the widgets of a form with the knobs of a panel by name, picks
 * one adaptor class for each widget and knob type pair, and keeps the pairs bound as knobs appear,
 * disappear or change in another thread. Most tests build a fresh FormFixture, add named widgets
 * and knobs, call bind and then read the panel widget's adaptors() list. Data-driven rows carry
 * KnobMaker and WidgetMaker lambdas, so each row builds its own knob and widget inside its own
 * fixture. GuiThreadHold and AfterSnapshot work as a pair to stage a race. One holds the GUI
 * thread on a posted event. The other, in the knob's thread, lets the binding's first job run and
 * then changes the knob, so the job's reply and the change's signals queue up together.
 */
#include "FormFixture.h"

#include "ActionKnob.h"
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "EnumKnobRadioBox.h"
#include "FloatKnob.h"
#include "Handover.h"
#include "IntKnob.h"
#include "JobEvent.h"
#include "KnobWidget.h"
#include "PointerKnob.h"
#include "StringKnob.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

using namespace Media;

namespace {

using WidgetMaker = std::function<QWidget *(FormFixture &)>;
using KnobMaker = std::function<void(FormFixture &)>;

// Gives the widget the name "k", the same name knobOf gives its knob, so any pair made by the two
// helpers matches by name.
template<class W>
WidgetMaker widgetOf()
{
    return [](FormFixture &bench) { return bench.widget<W>(QStringLiteral("k")); };
}

// The constructor arguments are captured by value, so the maker can be called in several tests and
// builds a new knob from the same arguments each time. The panel is passed as the last constructor
// argument.
template<class K, class... Args>
KnobMaker knobOf(Args... args)
{
    return [=](FormFixture &bench) {
        bench.add<K>([=](auto panel) { return new K(QStringLiteral("k"), args..., panel); });
    };
}

// Returns the adaptors' class names in the panel widget's order. If nothing was bound, the list is
// empty, and an empty list is what a row with an empty adaptor name compares against.
QStringList adaptorClasses(const PanelWidget *panelWidget)
{
    QStringList names;
    for (const KnobWidget *adaptor : panelWidget->adaptors())
        names << adaptor->metaObject()->className();
    return names;
}

// Lives in the GUI thread: held on a posted event until the other thread lets
// it go.
class GuiThreadHold : public QObject
{
public:
    // Any thread.
    void close() { postHandedOver(this, new QEvent(QEvent::User)); }
    // Any thread.
    void open() { held.release(); }

protected:
    // Events other than the User hold event go to QObject::event unchanged. The hold event blocks
    // the GUI thread in acquire until open releases it. The semaphore counts releases, so an open
    // that comes before the event is handled makes acquire return at once instead of deadlocking.
    bool event(QEvent *e) override
    {
        takeOver(e); // before the first read of a posted event
        if (e->type() != QEvent::User)
            return QObject::event(e);
        held.acquire();
        return true;
    }

private:
    // Starts with no permits. Each open adds one, and each handled hold event takes one.
    QSemaphore held;
};

// Lives in the knob's thread. Lets the first job that reaches the knob (the
// binding's snapshot) run, then makes the change at once while the GUI thread
// is held, so that the snapshot's reply and the change's signals are queued
// together in the GUI thread.
class AfterSnapshot : public QObject
{
public:
    // The test builds this object inside inKnobThread, so the filter sits in the knob's own
    // thread. The gate is borrowed, not owned.
    AfterSnapshot(QObject *knob, GuiThreadHold *gate, std::function<void()> change)
        : gate(gate)
        , change(std::move(change))
    {
        knob->installEventFilter(this);
    }

    // Set when the first job is intercepted. The test reads it back in the knob's thread to prove
    // the race was actually staged in that round.
    bool changed = false;

protected:
    // Acts only on the first JobEvent; later events pass through. The gate closes first, so the
    // GUI thread stops at the hold event. The job is then delivered directly, so its reply is
    // posted while the GUI thread is held. The change runs next, and its signals queue behind that
    // reply. Only then does the gate open. Returning true stops the job from being delivered a
    // second time.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        takeOver(event); // before the first read of a posted event
        if (event->type() != JobEvent::eventType || changed)
            return false;
        changed = true;
        gate->close();
        watched->event(event);
        change();
        gate->open();
        return true;
    }

private:
    GuiThreadHold *gate;
    std::function<void()> change;
};

} // namespace

// Registers both maker types with the meta-type system, so addColumn and QFETCH can store and
// return the lambdas.
Q_DECLARE_METATYPE(WidgetMaker)
Q_DECLARE_METATYPE(KnobMaker)

class tst_PanelWidget : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void adaptorForPair_data();
    void adaptorForPair();
    // addSideRows adds one row for each side the knob can live on, and the test reads the row back
    // with fetchSide.
    void twoWidgetsStayInStep_data() { addSideRows(); }
    void twoWidgetsStayInStep();
    void nestedWidgetBoundBeforeParent();
    void namesCompareExactly_data();
    void namesCompareExactly();
    void radioButtonsInTreeOrder();
    void pointerKnobTakesItsWidget_data() { addSideRows(); }
    void pointerKnobTakesItsWidget();
    void laterKnobsAreBound_data() { addSideRows(); }
    void laterKnobsAreBound();
    void removedKnobLosesItsAdaptors_data() { addSideRows(); }
    void removedKnobLosesItsAdaptors();
    void knobReplacedInOneGo_data() { addSideRows(); }
    void knobReplacedInOneGo();
    void knobsAnnouncedInARowAreEachBoundOnce();
    void removedPanelDeletesForm_data() { addSideRows(); }
    void removedPanelDeletesForm();
    void deletedWidgetTakesItsAdaptor();
    void knobAnnouncedWhileBindingIsBoundOnce();
    void bindWhileWorkerRebuildsList();
};

// An empty adaptor name means the pair must stay unbound. For example, an int knob with a
// QDoubleSpinBox, or a float knob with a QSpinBox, gets no adaptor.
void tst_PanelWidget::adaptorForPair_data()
{
    QTest::addColumn<KnobMaker>("knob");
    QTest::addColumn<WidgetMaker>("widget");
    QTest::addColumn<QString>("adaptor");
    const KnobMaker intKnob = knobOf<IntKnob>(1);
    const KnobMaker floatKnob = knobOf<FloatKnob>(1.0);
    const KnobMaker enumKnob = knobOf<EnumKnob>(0, QStringList{ "a" });
    const KnobMaker stringKnob = knobOf<StringKnob>(QStringLiteral("s"));
    const KnobMaker boolKnob = knobOf<BoolKnob>(true);
    const KnobMaker actionKnob = knobOf<ActionKnob>();
    QTest::newRow("int, spin box") << intKnob << widgetOf<QSpinBox>() << "Media::IntKnobSpinBox";
    QTest::newRow("int, dial") << intKnob << widgetOf<QDial>() << "Media::IntKnobSlider";
    QTest::newRow("int, scroll bar") << intKnob << widgetOf<QScrollBar>() << "Media::IntKnobSlider";
    QTest::newRow("int, line edit") << intKnob << widgetOf<QLineEdit>() << "Media::IntKnobEdit";
    QTest::newRow("int, label") << intKnob << widgetOf<QLabel>() << "Media::IntKnobLabel";
    QTest::newRow("int, LCD") << intKnob << widgetOf<QLCDNumber>() << "Media::IntKnobLCD";
    QTest::newRow("int, double spin box") << intKnob << widgetOf<QDoubleSpinBox>() << "";
    QTest::newRow("float, double spin box")
            << floatKnob << widgetOf<QDoubleSpinBox>() << "Media::FloatKnobSpinBox";
    QTest::newRow("float, slider") << floatKnob << widgetOf<QSlider>() << "Media::FloatKnobSlider";
    QTest::newRow("float, line edit")
            << floatKnob << widgetOf<QLineEdit>() << "Media::FloatKnobEdit";
    QTest::newRow("float, label") << floatKnob << widgetOf<QLabel>() << "Media::FloatKnobLabel";
    QTest::newRow("float, spin box") << floatKnob << widgetOf<QSpinBox>() << "";
    QTest::newRow("float, LCD") << floatKnob << widgetOf<QLCDNumber>() << "";
    QTest::newRow("string, line edit")
            << stringKnob << widgetOf<QLineEdit>() << "Media::StringKnobEdit";
    QTest::newRow("string, label") << stringKnob << widgetOf<QLabel>() << "Media::StringKnobLabel";
    QTest::newRow("string, check box") << stringKnob << widgetOf<QCheckBox>() << "";
    QTest::newRow("enum, combo box")
            << enumKnob << widgetOf<QComboBox>() << "Media::EnumKnobComboBox";
    QTest::newRow("enum, label") << enumKnob << widgetOf<QLabel>() << "Media::EnumKnobLabel";
    QTest::newRow("enum, group box without radio buttons")
            << enumKnob << widgetOf<QGroupBox>() << "";
    QTest::newRow("bool, check box")
            << boolKnob << widgetOf<QCheckBox>() << "Media::BoolKnobCheckBox";
    QTest::newRow("bool, push button") << boolKnob << widgetOf<QPushButton>() << "";
    QTest::newRow("action, push button")
            << actionKnob << widgetOf<QPushButton>() << "Media::ActionKnobButton";
    QTest::newRow("action, check box") << actionKnob << widgetOf<QCheckBox>() << "";
}

void tst_PanelWidget::adaptorForPair()
{
    QFETCH(KnobMaker, knob);
    QFETCH(WidgetMaker, widget);
    QFETCH(QString, adaptor);
    // Runs on the worker side, so the pairing is checked when the knob lives outside the GUI
    // thread.
    FormFixture bench(*graph, FormFixture::Worker);
    QWidget *w = widget(bench);
    knob(bench);
    bench.bind();
    // At most one adaptor is expected, because the form holds only the one widget named "k".
    QCOMPARE(adaptorClasses(bench.panelWidget),
             adaptor.isEmpty() ? QStringList() : QStringList{ adaptor });
    // Also checks that the adaptor wraps the very widget the row created, not just a widget of the
    // right class.
    if (!adaptor.isEmpty())
        QCOMPARE(bench.panelWidget->adaptors().first()->widget(), w);
}

void tst_PanelWidget::twoWidgetsStayInStep()
{
    // Both widgets share the name "delay", so the single knob gets two adaptors.
    FormFixture bench(*graph, fetchSide());
    auto *spin = bench.widget<QDoubleSpinBox>("delay");
    auto *slider = bench.widget<QSlider>("delay");
    bench.add<FloatKnob>([](auto p) {
        auto *k = new FloatKnob("delay", 20, p);
        // The range of 0 to 50 in steps of 1 lets the integer slider show 20, 35 and 12 exactly.
        k->setMinValue(0)->setMaxValue(50)->setChangeStep(1);
        return k;
    });
    bench.bind();
    QCOMPARE(bench.panelWidget->adaptors().size(), 2);
    QCOMPARE(slider->value(), 20);
    // The change travels from the slider through the knob to the spin box. On the worker side it
    // crosses threads, so the result is polled with QTRY_COMPARE.
    slider->setValue(35);
    QTRY_COMPARE(spin->value(), 35.0);
    spin->setValue(12);
    QTRY_COMPARE(slider->value(), 12);
}

void tst_PanelWidget::nestedWidgetBoundBeforeParent()
{
    FormFixture bench(*graph, FormFixture::Gui);
    auto *outer = bench.widget<QLabel>("v");
    // The inner label is a child of the outer one, and both match the knob "v".
    auto *inner = bench.widget<QLabel>("v", outer);
    bench.add<IntKnob>([](auto p) { return new IntKnob("v", 3, p); });
    bench.bind();
    const QList<KnobWidget *> adaptors = bench.panelWidget->adaptors();
    // The expected order puts the nested widget's adaptor first, ahead of its parent's.
    QCOMPARE(adaptors.size(), 2);
    QCOMPARE(adaptors.at(0)->widget(), inner);
    QCOMPARE(adaptors.at(1)->widget(), outer);
    QCOMPARE(inner->text(), QStringLiteral("3"));
}

void tst_PanelWidget::namesCompareExactly_data()
{
    // The line edit's object name is always "knob port". Only an accessible name that is exactly
    // "knob port" binds it to the knob "port". A different case, extra or missing blanks, a
    // trailing blank or an empty accessible name leave it unbound.
    QTest::addColumn<QString>("accessibleName");
    QTest::addColumn<int>("adaptors");
    QTest::newRow("exact") << "knob port" << 1;
    QTest::newRow("capital K") << "Knob port" << 0;
    QTest::newRow("capital P") << "knob Port" << 0;
    QTest::newRow("two blanks") << "knob  port" << 0;
    QTest::newRow("no blank") << "knobport" << 0;
    QTest::newRow("trailing blank") << "knob port " << 0;
    QTest::newRow("object name only") << "" << 0;
}

void tst_PanelWidget::namesCompareExactly()
{
    QFETCH(QString, accessibleName);
    QFETCH(int, adaptors);
    FormFixture bench(*graph, FormFixture::Gui);
    auto *edit = new QLineEdit(bench.root);
    edit->setObjectName(QStringLiteral("knob port"));
    edit->setAccessibleName(accessibleName);
    bench.add<IntKnob>([](auto p) { return new IntKnob("port", 1025, p); });
    bench.bind();
    QCOMPARE(bench.panelWidget->adaptors().size(), adaptors);
    // An unbound edit keeps its empty text, so the knob's 1025 appears only when one adaptor was
    // made.
    QCOMPARE(edit->text(), adaptors ? QStringLiteral("1025") : QString());
}

void tst_PanelWidget::radioButtonsInTreeOrder()
{
    QWidget root;
    auto *first = new QRadioButton(&root);
    auto *frame = new QWidget(&root);
    auto *second = new QRadioButton(frame);
    auto *third = new QRadioButton(new QWidget(frame));
    auto *fourth = new QRadioButton(&root);
    new QRadioButton(fourth); // below a radio button: not searched
    QList<QRadioButton *> buttons;
    // The expected list shows a depth-first walk in child order. It goes down through plain
    // widgets such as frame and the unnamed widget below it, but not into the children of a radio
    // button.
    collectRadioButtons(&root, buttons);
    QCOMPARE(buttons, (QList<QRadioButton *>{ first, second, third, fourth }));
    buttons.clear();
    // When started on a radio button, the walk returns that button alone, not the button nested
    // inside it.
    collectRadioButtons(fourth, buttons);
    QCOMPARE(buttons, QList<QRadioButton *>{ fourth });
}

// The address goes by a direct call, so only a knob of the GUI thread takes
// it; one of another thread is refused loudly.
void tst_PanelWidget::pointerKnobTakesItsWidget()
{
    const FormFixture::Side side = fetchSide();
    const Flow::MessageLog log;
    FormFixture bench(*graph, side);
    auto *canvas = bench.widget<QWidget>("canvas");
    const auto knob
            = bench.add<PointerKnob>([](auto p) { return new PointerKnob("canvas", nullptr, p); });
    bench.bind();
    bench.settle();
    // A pointer knob gets no adaptor; binding only hands it the widget's address.
    QVERIFY(bench.panelWidget->adaptors().isEmpty());
    // Starts as the canvas address, so a null read in the worker case shows the knob really holds
    // nullptr rather than the variable being left alone.
    void *held = canvas;
    bench.inKnobThread([&] { held = knob->value(); });
    if (side == FormFixture::Gui) {
        QCOMPARE(held, static_cast<void *>(canvas));
        // On the GUI side, no critical message about a pointer knob may appear at all.
        QCOMPARE(log.count(QtCriticalMsg, "Pointer knob"), 0);
    } else {
        QCOMPARE(held, nullptr);
        // On the worker side, exactly one critical message must name the knob "canvas".
        QCOMPARE(log.count(QtCriticalMsg, "Pointer knob \"canvas\""), 1);
    }
}

void tst_PanelWidget::laterKnobsAreBound()
{
    FormFixture bench(*graph, fetchSide());
    auto *edit = bench.widget<QLineEdit>("late");
    // Binds before any knob exists, so the knob added next must be picked up while the form is
    // already bound.
    bench.bind();
    QVERIFY(bench.panelWidget->adaptors().isEmpty());
    bench.add<StringKnob>([](auto p) { return new StringKnob("late", "here", p); });
    QTRY_COMPARE(edit->text(), QStringLiteral("here"));
    // Waits for pending work so the adaptor count is not read while the binding is still in
    // progress.
    bench.settle();
    QCOMPARE(bench.panelWidget->adaptors().size(), 1);
}

void tst_PanelWidget::removedKnobLosesItsAdaptors()
{
    FormFixture bench(*graph, fetchSide());
    auto *spin = bench.widget<QSpinBox>("gone");
    auto *label = bench.widget<QLabel>("gone");
    bench.widget<QLabel>("kept");
    const auto gone = bench.add<IntKnob>([](auto p) { return new IntKnob("gone", 4, p); });
    bench.add<IntKnob>([](auto p) { return new IntKnob("kept", 5, p); });
    bench.bind();
    // Three adaptors: the spin box and label named "gone", plus the label named "kept".
    QCOMPARE(bench.panelWidget->adaptors().size(), 3);
    bench.inKnobThread([&] { gone->remove(); });
    // The removal is announced from the knob's thread, so the panel widget drops the two "gone"
    // adaptors asynchronously.
    QTRY_COMPARE(bench.panelWidget->adaptors().size(), 1);
    QCOMPARE(bench.panelWidget->adaptors().first()->knob()->objectName(), QStringLiteral("kept"));
    // The widgets stay in the form, as the knob left them.
    QCOMPARE(spin->value(), 4);
    QCOMPARE(label->text(), QStringLiteral("4"));
}

// A knob removed and another announced before the panel widget looks: the
// first loses its adaptors, the second gets its own.
void tst_PanelWidget::knobReplacedInOneGo()
{
    FormFixture bench(*graph, fetchSide());
    bench.widget<QSpinBox>("old");
    auto *edit = bench.widget<QLineEdit>("new");
    const auto old = bench.add<IntKnob>([](auto p) { return new IntKnob("old", 4, p); });
    bench.bind();
    QCOMPARE(bench.panelWidget->adaptors().size(), 1);
    // The removal and the new knob happen in a single call in the knob's thread, so both changes
    // are pending before the panel widget reacts to either one.
    bench.inKnobThread([&] {
        old->remove();
        new StringKnob("new", "here", bench.engine->panel);
    });
    QTRY_COMPARE(edit->text(), QStringLiteral("here"));
    bench.settle();
    QCOMPARE(bench.panelWidget->adaptors().size(), 1);
    QCOMPARE(bench.panelWidget->adaptors().first()->knob()->objectName(), QStringLiteral("new"));
}

// The second knob is noticed while the first is being bound (the binding
// waits for the worker): both end up bound, each once.
void tst_PanelWidget::knobsAnnouncedInARowAreEachBoundOnce()
{
    FormFixture bench(*graph, FormFixture::Worker);
    auto *first = bench.widget<QLineEdit>("first");
    auto *second = bench.widget<QLineEdit>("second");
    bench.bind();
    const Ptr<Panel> panel = bench.engine->panel;
    // Both jobs are posted without waiting, so the second knob is announced while the first is
    // still being bound.
    bench.postToKnobThread([panel] { new StringKnob("first", "1", panel); });
    bench.postToKnobThread([panel] { new StringKnob("second", "2", panel); });
    QTRY_COMPARE(second->text(), QStringLiteral("2"));
    bench.settle();
    // Checked after settling, to show the first knob was not lost while the second was bound.
    QCOMPARE(first->text(), QStringLiteral("1"));
    QCOMPARE(bench.panelWidget->adaptors().size(), 2);
}

void tst_PanelWidget::removedPanelDeletesForm()
{
    FormFixture bench(*graph, fetchSide());
    bench.widget<QSpinBox>("n");
    bench.add<IntKnob>([](auto p) { return new IntKnob("n", 4, p); });
    // Kept in a QPointer because the panel widget is expected to be deleted along with the form.
    const QPointer<PanelWidget> panelWidget = bench.bind();
    // Removing the engine in its own thread is what leads the GUI side to delete the bound form,
    // which is tracked through bench.root.
    bench.inKnobThread([&] { bench.engine->remove(); });
    QTRY_VERIFY(bench.root.isNull());
    QVERIFY(panelWidget.isNull());
}

void tst_PanelWidget::deletedWidgetTakesItsAdaptor()
{
    FormFixture bench(*graph, FormFixture::Worker);
    auto *spin = bench.widget<QSpinBox>("n");
    bench.widget<QLabel>("n");
    const auto knob = bench.add<IntKnob>([](auto p) { return new IntKnob("n", 4, p); });
    bench.bind();
    QCOMPARE(bench.panelWidget->adaptors().size(), 2);
    // The widget is deleted in the GUI thread, and its adaptor leaves the list at once, without
    // waiting for the event loop.
    delete spin;
    QCOMPARE(bench.panelWidget->adaptors().size(), 1);
    // Changes still arrive, and nothing touches the deleted spin box.
    bench.inKnobThread([&] { knob->setValue(9); });
    bench.settle();
    QCOMPARE(qobject_cast<QLabel *>(bench.panelWidget->adaptors().first()->widget())->text(),
             QStringLiteral("9"));
}

// The knob is announced after the panel widget connected to the panel and
// before it copied the child list, so it arrives both as childAdded and in
// the list. A second binding would give the buttons to a second group.
void tst_PanelWidget::knobAnnouncedWhileBindingIsBoundOnce()
{
    FormFixture bench(*graph, FormFixture::Worker);
    auto *box = bench.widget<QGroupBox>("late");
    auto *x = new QRadioButton(box);
    x->setAccessibleName(QStringLiteral("x"));
    auto *y = new QRadioButton(box);
    y->setAccessibleName(QStringLiteral("y"));
    // The gate holds the engine's thread, so the knob-creating job cannot run until the gate
    // opens.
    Flow::ThreadHold gate;
    gate.close(bench.engine.data());
    Ptr<EnumKnob> knob;
    const Ptr<Panel> panel = bench.engine->panel;
    bench.postToKnobThread([&knob, panel] { knob = new EnumKnob("late", 1, { "x", "y" }, panel); });
    // The timer fires only once the GUI thread runs its event loop, which happens while bind waits
    // for the worker. So the knob is created in the middle of the binding.
    QTimer::singleShot(0, [&gate] { gate.open(); });
    bench.bind();
    bench.settle();
    QCOMPARE(bench.panelWidget->adaptors().size(), 1);
    auto *radioBox = qobject_cast<EnumKnobRadioBox *>(bench.panelWidget->adaptors().first());
    QVERIFY(radioBox);
    QCOMPARE(x->group(), radioBox->buttonGroup());
    // The knob's index 1 selects the second entry "y", so y must start checked.
    QVERIFY(y->isChecked());
    // Clicking x must travel back to the knob as index 0.
    x->click();
    bench.settle();
    int index = -1;
    bench.inKnobThread([&] { index = knob->value(); });
    // A second binding would have produced a second adaptor and a second button group, which the
    // checks above rule out.
    QCOMPARE(index, 0);
}

// The worker rebuilds the knob's lists while the form is bound; the panel
// widget copies them in the worker's thread (ThreadSanitizer checks) and
// ends up showing the last list and index.
// A change the worker makes right after the binding's snapshot was read, with
// its signals queued behind the snapshot's reply, must end up shown.
void tst_PanelWidget::bindWhileWorkerRebuildsList()
{
    // The knob "joint" starts with the list "none", and each round replaces its list with a new
    // one of different length.
    FormFixture bench(*graph, FormFixture::Worker);
    const auto joint
            = bench.add<EnumKnob>([](auto p) { return new EnumKnob("joint", 0, { "none" }, p); });
    const auto skel = bench.add<IntKnob>([](auto p) { return new IntKnob("skel", 0, p); });
    const int rounds = 20;
    for (int round = 1; round <= rounds; ++round) {
        QStringList joints;
        // The list length round % 4 + 2 runs from 2 to 5. For example, round 1 gives three
        // entries, "joint 1.0" to "joint 1.2", with index 1 % 3 = 1. Round 20 gives two entries
        // with index 0.
        for (int j = 0; j < round % 4 + 2; ++j)
            joints << QStringLiteral("joint %1.%2").arg(round).arg(j);
        // Each round uses a new gate and a new form, so each binding sees the knobs as they were
        // left by the round before.
        GuiThreadHold gate;
        QWidget form;
        auto *combo = bench.widget<QComboBox>("joint", &form);
        auto *label = bench.widget<QLabel>("joint", &form);
        auto *spin = bench.widget<QSpinBox>("skel", &form);
        auto *skelLabel = bench.widget<QLabel>("skel", &form);
        AfterSnapshot *onJoint = nullptr;
        AfterSnapshot *onSkel = nullptr;
        // The filters are created in the knob's thread, where they must live to intercept its
        // jobs.
        bench.inKnobThread([&] {
            onJoint = new AfterSnapshot(joint.data(), &gate, [&] {
                joint->setEnumList(joints);
                joint->setLocalEnumList(joints);
                joint->setValue(round % joints.size());
            });
            onSkel = new AfterSnapshot(skel.data(), &gate, [&] { skel->setValue(round); });
        });
        // The panel widget is a child of the form, so it is deleted with the form when the round
        // ends.
        new PanelWidget(bench.engine->panel, &form);
        bench.settle();
        bool changed = false;
        // The flags are read, and the filters deleted, in the knob's thread, where they live.
        bench.inKnobThread([&] {
            changed = onJoint->changed && onSkel->changed;
            delete onJoint;
            delete onSkel;
        });
        QVERIFY(changed);
        QCOMPARE(spin->value(), round);
        QCOMPARE(skelLabel->text(), QString::number(round));
        // Count, first item and index must all come from this round's list, so the change that was
        // queued behind the snapshot's reply was not lost.
        QCOMPARE(combo->count(), joints.size());
        QCOMPARE(combo->itemText(0), joints.first());
        QCOMPARE(combo->currentIndex(), round % joints.size());
        QCOMPARE(label->text(), combo->currentText());
    }
}

QTEST_MAIN(tst_PanelWidget)
#include "tst_panelwidget.moc"
