/*
 * Tests the adaptors that tie form widgets to knobs. Pure helpers (spin box decimals, LCD digits,
 * float slider arithmetic and strict number reading) are checked directly against data rows. The
 * scenario tests build a FormFixture, make their widgets named for knobs, add knobs in the knob
 * thread and bind the PanelWidget. They then drive one side and check the other, waiting with
 * settle() or QTRY for the traffic between threads. Most scenario rows run twice, with the knobs
 * in the GUI thread and in a worker. initTestCase pins the default locale, and LocaleScope
 * overrides it for single rows.
 */
#include "FormFixture.h"

#include "ActionKnob.h"
#include "BoolKnob.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "FloatKnobSlider.h"
#include "FloatKnobSpinBox.h"
#include "IntKnob.h"
#include "IntKnobLCD.h"
#include "IntKnobSlider.h"
#include "NumberText.h"
#include "StringKnob.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QIntValidator>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>
#include <qtestspontaneevent.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Media;

namespace {

// Edges of double and int, used to push bounds, steps and values past what a widget can hold.
const double largest = std::numeric_limits<double>::max();
const double infinity = std::numeric_limits<double>::infinity();
const int intMin = std::numeric_limits<int>::min();
const int intMax = std::numeric_limits<int>::max();

// T is passed explicitly because it cannot be deduced from the knob, and callers wrap the call in
// extra parentheses so that the comma in the template list does not split a QCOMPARE argument. The
// read goes through inKnobThread because knobs are read only in their own thread.
template<class K, class T>
T valueIn(FormFixture &bench, const Ptr<K> &knob)
{
    T v{};
    bench.inKnobThread([&] { v = knob->value(); });
    return v;
}

// validate() takes a modifiable string and cursor position, hence the copy; the cursor sits at the
// end, as after typing. The edit must already carry a validator.
QValidator::State validated(const QLineEdit *edit, const char *text)
{
    QString input = QString::fromLatin1(text);
    int pos = input.size();
    return edit->validator()->validate(input, pos);
}

// Only spin boxes and line edits are handled; any other widget makes the cast null.
QString textOf(const QWidget *widget)
{
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return spin->text();
    return qobject_cast<const QLineEdit *>(widget)->text();
}

} // namespace

// graph comes from Flow::GraphTest; each test makes its own FormFixture on it.
class tst_Adaptors : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void initTestCase();

    void decimalsForValue_data();
    void decimalsForValue();
    void lcdDigits_data();
    void lcdDigits();
    void sliderArithmetic_data();
    void sliderArithmetic();
    void randomRangesStayDefined();
    void strictReading_data();
    void strictReading();

    void rangedAdaptors_data();
    void rangedAdaptors();
    void showingRequestsNothing_data();
    void showingRequestsNothing();
    void unusableFloatSliderIsDisabled_data();
    void unusableFloatSliderIsDisabled();
    void dialWrapsWithItsKnob_data();
    void dialWrapsWithItsKnob();
    void stringAdaptors_data() { addSideRows(); }
    void stringAdaptors();
    void enumAdaptors_data() { addSideRows(); }
    void enumAdaptors();
    void comboRefilledFromEmptyShowsKnobIndex_data() { addSideRows(); }
    void comboRefilledFromEmptyShowsKnobIndex();
    void unchangedListKeepsOpenDropDown_data() { addSideRows(); }
    void unchangedListKeepsOpenDropDown();
    void boolAndActionAdaptors_data() { addSideRows(); }
    void boolAndActionAdaptors();
    void flagsReachWidgets_data() { addSideRows(); }
    void flagsReachWidgets();
    void wheelNeedsFocus_data() { addSideRows(); }
    void wheelNeedsFocus();
    void reportsOnlyWhenEditingEnds_data() { addSideRows(); }
    void reportsOnlyWhenEditingEnds();
    void typing_data();
    void typing();
    void refusedTextGoesOnFocusLoss_data();
    void refusedTextGoesOnFocusLoss();
    void stepFromRefusedText();

private:
    template<class K>
    void rangedScenario();
    template<class K>
    void wrappingScenario();
};

// Pins the default locale, so that expected texts such as "2.5" or "0.370000" do not depend on the
// machine running the tests.
void tst_Adaptors::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Rows expect the fewest decimals that show x: 0.2 needs 1 and 0.0625 needs 4, while one third is
// cut at 6. A magnitude below 0.001, such as 0.0009, gives 0, as do the largest double and
// infinity. A negative sign does not count: -0.25 gives 2.
void tst_Adaptors::decimalsForValue_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("decimals");
    QTest::newRow("1") << 1.0 << 0;
    QTest::newRow("0.2") << 0.2 << 1;
    QTest::newRow("0.05") << 0.05 << 2;
    QTest::newRow("0.001") << 0.001 << 3;
    QTest::newRow("0.005") << 0.005 << 3;
    QTest::newRow("0.125") << 0.125 << 3;
    QTest::newRow("0.0625") << 0.0625 << 4;
    QTest::newRow("0.0009 is near zero") << 0.0009 << 0;
    QTest::newRow("one third") << 1.0 / 3 << 6;
    QTest::newRow("negative") << -0.25 << 2;
    QTest::newRow("largest double") << largest << 0;
    QTest::newRow("infinity") << infinity << 0;
    // Five steps of ten take this past the int range.
    QTest::newRow("just below a million") << 999999.123456 << 6;
}

void tst_Adaptors::decimalsForValue()
{
    QFETCH(double, x);
    QFETCH(int, decimals);
    QCOMPARE(FloatKnobSpinBox::decimalsForValue(x), decimals);
}

// The count includes the minus sign: -10 gives 3, and intMin gives 11, that is ten digits and a
// sign. Zero still needs one digit.
void tst_Adaptors::lcdDigits_data()
{
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("digits");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("9") << 9 << 1;
    QTest::newRow("10") << 10 << 2;
    QTest::newRow("-10") << -10 << 3;
    QTest::newRow("65535") << 65535 << 5;
    QTest::newRow("largest int") << intMax << 10;
    QTest::newRow("lowest int") << intMin << 11;
}

void tst_Adaptors::lcdDigits()
{
    QFETCH(int, v);
    QFETCH(int, digits);
    QCOMPARE(IntKnobLCD::digits(v), digits);
}

// count is the number of steps from minValue to maxValue, or -1 when no slider can represent the
// range. Worked: -10 to 10 by 0.2 is 20 / 0.2 = 100 steps. 0 to 1 by 0.4 is 2.5 steps, rounded up
// to 3, and the last step asks for 1.0 rather than 1.2. An equal min and max give 0 steps. A step
// that is zero, negative or NaN, an infinite or enormous span, or a top below the bottom gives -1.
void tst_Adaptors::sliderArithmetic_data()
{
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("lastRequest");
    QTest::newRow("-10 to 10 by 0.2") << -10.0 << 10.0 << 0.2 << 100 << 10.0;
    QTest::newRow("0 to 1 by 0.4 ends at 1") << 0.0 << 1.0 << 0.4 << 3 << 1.0;
    QTest::newRow("empty range") << 5.0 << 5.0 << 1.0 << 0 << 5.0;
    QTest::newRow("zero step") << 0.0 << 1.0 << 0.0 << -1 << 0.0;
    QTest::newRow("negative step") << 0.0 << 1.0 << -0.1 << -1 << 0.0;
    QTest::newRow("NaN step") << 0.0 << 1.0 << std::nan("") << -1 << 0.0;
    QTest::newRow("infinite top") << 0.0 << infinity << 1.0 << -1 << 0.0;
    QTest::newRow("infinite bottom") << -infinity << 0.0 << 1.0 << -1 << 0.0;
    QTest::newRow("default float range") << -largest << largest << 1.0 << -1 << 0.0;
    QTest::newRow("1e308 positions") << 0.0 << 1e308 << 1.0 << -1 << 0.0;
    QTest::newRow("top below bottom") << 1.0 << 0.0 << 0.1 << -1 << 0.0;
}

void tst_Adaptors::sliderArithmetic()
{
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(double, step);
    QFETCH(int, count);
    QFETCH(double, lastRequest);
    QCOMPARE(FloatKnobSlider::positionCount(minValue, maxValue, step), count);
    // With no usable positions there is nothing further to map.
    if (count < 0)
        return;
    QCOMPARE(FloatKnobSlider::valueAt(count, minValue, maxValue, step), lastRequest);
    // Values beyond either end, infinities included, are clamped to positions 0 and count rather
    // than overflowing the int position.
    QCOMPARE(FloatKnobSlider::position(infinity, minValue, step, count), count);
    QCOMPARE(FloatKnobSlider::position(-infinity, minValue, step, count), 0);
    QCOMPARE(FloatKnobSlider::position(maxValue + 1e300, minValue, step, count), count);
}

// Bounds, steps and values from the edges of the types, through real
// adaptors; the UBSan build reports any undefined conversion on the way.
void tst_Adaptors::randomRangesStayDefined()
{
    // GUI side, so the knob setters below are called straight from the test thread.
    FormFixture bench(*graph, FormFixture::Gui);
    auto *floatSlider = bench.widget<QSlider>("f");
    auto *floatSpin = bench.widget<QDoubleSpinBox>("f");
    bench.widget<QLineEdit>("f");
    auto *intSlider = bench.widget<QSlider>("i");
    bench.widget<QSpinBox>("i");
    auto *lcd = bench.widget<QLCDNumber>("i");
    const auto f = bench.add<FloatKnob>([](auto p) { return new FloatKnob("f", 0, p); });
    const auto i = bench.add<IntKnob>([](auto p) { return new IntKnob("i", 0, p); });
    bench.bind();
    // Three widgets per knob, each with its own adaptor.
    QCOMPARE(bench.panelWidget->adaptors().size(), 6);

    const double doubles[]
            = { 0,       1,        -1,       0.2,       -0.2, 1e-300, 1e308,       -1e308,
                largest, -largest, infinity, -infinity, 3.75, -1e6,   2147483648.0 };
    // Besides the edges of int, 2147483648.0 among the doubles is one past intMax.
    const int ints[] = { 0, 1, -1, 10, -10, 214748364, 214748365, intMax, intMin, intMin + 1 };
    // A fixed seed, so that each run tries the same sequence and a failure repeats.
    QRandomGenerator random(20261215);
    const auto pickDouble = [&] { return doubles[random.bounded(int(std::size(doubles)))]; };
    const auto pickInt = [&] { return ints[random.bounded(int(std::size(ints)))]; };
    for (int round = 0; round < 2000; ++round) {
        // Minimum, maximum and step are picked independently, so inverted ranges and zero or
        // negative steps come up too.
        const double fMin = pickDouble(), fMax = pickDouble(), fStep = pickDouble();
        f->setMinValue(fMin)->setMaxValue(fMax)->setChangeStep(fStep);
        f->setValue(pickDouble());
        const int n = FloatKnobSlider::positionCount(fMin, fMax, fStep);
        // The float slider is enabled exactly when positionCount finds a usable range, and its
        // value stays within its positions.
        QCOMPARE(floatSlider->isEnabled(), n >= 0);
        QVERIFY(floatSlider->value() >= 0 && floatSlider->value() <= std::max(n, 0));
        // The spin box keeps finite bounds even when the knob's bounds are infinite.
        QVERIFY(std::isfinite(floatSpin->minimum()) && std::isfinite(floatSpin->maximum()));

        i->setMinValue(pickInt())->setMaxValue(pickInt())->setChangeStep(pickInt());
        i->setValue(pickInt());
        QVERIFY(intSlider->pageStep() >= 0);
        QCOMPARE(intSlider->pageStep(), IntKnobSlider::pageStep(i->changeStep()));
        // The LCD is wide enough for the wider of the two bounds, counted as in lcdDigits.
        QCOMPARE(lcd->digitCount(),
                 std::max(IntKnobLCD::digits(i->minValue()), IntKnobLCD::digits(i->maxValue())));
    }
}

// The German locale is in force when these rows run, yet "2.5" reads as 2.5 while "1,5" and
// "1,000" are refused: the reading does not follow the default locale. Exponents, blanks, "inf", a
// lone point and empty text are refused too. "2147483648" is past the int range, so it reads only
// as a double.
void tst_Adaptors::strictReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isInt");
    QTest::addColumn<bool>("isDouble");
    QTest::addColumn<double>("value");
    QTest::newRow("digits") << "42" << true << true << 42.0;
    QTest::newRow("signs") << "+7" << true << true << 7.0;
    QTest::newRow("minus zero") << "-0" << true << true << 0.0;
    QTest::newRow("point") << "2.5" << false << true << 2.5;
    QTest::newRow("trailing point") << "2." << false << true << 2.0;
    QTest::newRow("leading point") << "-.5" << false << true << -0.5;
    QTest::newRow("decimal comma") << "1,5" << false << false << 0.0;
    QTest::newRow("group separator") << "1,000" << false << false << 0.0;
    QTest::newRow("exponent") << "1e3" << false << false << 0.0;
    QTest::newRow("blank") << " 3" << false << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << false << 0.0;
    QTest::newRow("point alone") << "." << false << false << 0.0;
    QTest::newRow("empty") << "" << false << false << 0.0;
    QTest::newRow("past the int range") << "2147483648" << false << true << 2147483648.0;
    QTest::newRow("thousands") << "5000" << true << true << 5000.0;
}

void tst_Adaptors::strictReading()
{
    QFETCH(QString, text);
    QFETCH(bool, isInt);
    QFETCH(bool, isDouble);
    QFETCH(double, value);
    const LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    // The -1 starting values show that a refused read leaves its output untouched.
    int i = -1;
    double d = -1;
    QCOMPARE(NumberText::readInt(text, &i), isInt);
    QCOMPARE(i, isInt ? int(value) : -1);
    QCOMPARE(NumberText::readDouble(text, &d), isDouble);
    QCOMPARE(d, isDouble ? value : -1.0);
    // What a validator's fixup or a spin box writes in the number locale
    // reads back: "5,000" would be no number.
    const QLocale written = NumberText::numberLocale();
    if (isInt) {
        QVERIFY2(NumberText::readInt(written.toString(i), &i), qPrintable(written.toString(i)));
        QCOMPARE(i, int(value));
    }
    if (isDouble) {
        // Six fixed decimals, as a line edit of a float knob shows them, for example "2.500000".
        const QString shown = written.toString(d, 'f', 6);
        QVERIFY2(NumberText::readDouble(shown, &d), qPrintable(shown));
        QCOMPARE(d, value);
    }
}

// An edit of one widget: what the knob holds afterwards, and a check on
// another widget that follows it through the knob.
struct RangedEdit
{
    // Class name of the widget to edit; the form holds one widget per class.
    QString widget;
    // Typed into a line edit, or converted to a number and set as the value property of a spin box
    // or slider.
    QString input;
    double knobAfter;
    // A check in the format of mismatches, on a different widget that must follow the new value.
    QString follower;
};
using RangedEdits = QVector<RangedEdit>;
// Declared as a metatype so that a data column can hold the list of edits.
Q_DECLARE_METATYPE(RangedEdits)

namespace {

// "Class property value": the property of the form's one widget of that
// class, as text (a double in its shortest form). Gives the checks that do
// not hold, with what is shown instead; empty when all hold.
QString mismatches(const QList<QWidget *> &widgets, const QStringList &checks)
{
    QStringList wrong;
    for (const QString &check : checks) {
        const QStringList part = check.split(' ');
        // Stays as the shown value when no widget has the class; if several had it, the last one
        // would win.
        QString actual = QStringLiteral("no such widget");
        for (const QWidget *w : widgets) {
            // An exact class-name match, so "QSlider" does not match a QDoubleSpinBox or any other
            // class.
            if (part[0] == QLatin1String(w->metaObject()->className()))
                actual = w->property(qPrintable(part[1])).toString();
        }
        // The rest of the check, joined back with spaces, is the expected text: "QSpinBox value
        // 40" compares the value property's text with "40".
        if (actual != part.mid(2).join(' '))
            wrong << check + ", shown: " + actual;
    }
    return wrong.join(QLatin1String("; "));
}

// Every widget is named for the knob "r"; any class not listed gets a QLCDNumber.
QWidget *rangedWidget(FormFixture &bench, const QString &className)
{
    if (className == QLatin1String("QSpinBox"))
        return bench.widget<QSpinBox>("r");
    if (className == QLatin1String("QDoubleSpinBox"))
        return bench.widget<QDoubleSpinBox>("r");
    if (className == QLatin1String("QSlider"))
        return bench.widget<QSlider>("r");
    if (className == QLatin1String("QLineEdit"))
        return bench.widget<QLineEdit>("r");
    if (className == QLatin1String("QLabel"))
        return bench.widget<QLabel>("r");
    return bench.widget<QLCDNumber>("r");
}

// The value signal of a spin box or slider, which must stay silent while the
// widget only shows what the knob announced.
const char *valueSignalOf(const QWidget *widget)
{
    // Any widget other than a QDoubleSpinBox gets the int signal, which covers QSpinBox and
    // QSlider.
    return qobject_cast<const QDoubleSpinBox *>(widget) ? SIGNAL(valueChanged(double))
                                                        : SIGNAL(valueChanged(int));
}

} // namespace

// Int row: a step of 5 shows as single step 5 and slider page step 50, and after the step becomes
// 7 the page step is 70. A maximum of 100 needs 3 LCD digits, and a maximum of 90 needs 2. Float
// row: -10 to 10 by 0.2 gives 100 slider positions. 0.37 sits at (0.37 + 10) / 0.2 = 51.85, so
// position 52, and the spin box, with 1 decimal for step 0.2, shows 0.4. 2.5 sits at 62.5, so
// position 63. After the minimum becomes -1 and the step 0.05, the kept maximum of 10 gives 11 /
// 0.05 = 220 positions and 2 decimals.
void tst_Adaptors::rangedAdaptors_data()
{
    addSideColumn();
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<QStringList>("widgets");
    QTest::addColumn<QVector<double>>("range"); // value, min, max, step
    QTest::addColumn<QStringList>("shownFirst");
    QTest::addColumn<double>("knobSets");
    QTest::addColumn<QStringList>("shownAfterSet");
    QTest::addColumn<RangedEdits>("edits");
    QTest::addColumn<QVector<double>>("newRange"); // min, max, step; NaN keeps one
    QTest::addColumn<QStringList>("shownAfterRange");
    QTest::addColumn<QStringList>("acceptable");
    QTest::addColumn<QStringList>("intermediate");
    // NaN in newRange means that bound is left as it is; the scenario tests for it before setting.
    const double keep = std::nan("");
    for (int side : { FormFixture::Gui, FormFixture::Worker }) {
        const char *where = side == FormFixture::Gui ? "GUI" : "worker";
        QTest::addRow("int, %s", where)
                << side << false
                << QStringList{ "QSpinBox", "QSlider", "QLineEdit", "QLabel", "QLCDNumber" }
                << QVector<double>{ 40, 0, 100, 5 }
                << QStringList{ "QSpinBox value 40",      "QSpinBox minimum 0",
                                "QSpinBox maximum 100",   "QSpinBox singleStep 5",
                                "QSlider value 40",       "QSlider pageStep 50",
                                "QLineEdit text 40",      "QLabel text 40",
                                "QLCDNumber intValue 40", "QLCDNumber digitCount 3" }
                << 65.0
                << QStringList{ "QSpinBox value 65", "QSlider value 65", "QLineEdit text 65",
                                "QLabel text 65", "QLCDNumber intValue 65" }
                << RangedEdits{ { "QSpinBox", "20", 20, "QSlider value 20" },
                                { "QSlider", "70", 70, "QSpinBox value 70" },
                                { "QLineEdit", "85", 85, "QSpinBox value 85" } }
                << QVector<double>{ keep, 90, 7 }
                << QStringList{ "QSpinBox maximum 90", "QSlider maximum 90",
                                "QSpinBox singleStep 7", "QSlider pageStep 70",
                                "QLCDNumber digitCount 2" }
                << QStringList{ "90" } << QStringList{ "91" };
        QTest::addRow("float, %s", where)
                << side << true << QStringList{ "QDoubleSpinBox", "QSlider", "QLineEdit", "QLabel" }
                << QVector<double>{ 0.37, -10, 10, 0.2 }
                << QStringList{ "QDoubleSpinBox decimals 1", "QDoubleSpinBox value 0.4",
                                "QSlider maximum 100",       "QSlider value 52",
                                "QLineEdit text 0.370000",   "QLabel text 0.37" }
                << 2.5
                << QStringList{ "QDoubleSpinBox value 2.5", "QSlider value 63",
                                "QLineEdit text 2.500000" }
                << RangedEdits{ { "QSlider", "100", 10, "QDoubleSpinBox value 10" },
                                { "QDoubleSpinBox", "-3.2", -3.2, "QSlider value 34" },
                                { "QLineEdit", "1.25", 1.25, "QLabel text 1.25" } }
                << QVector<double>{ -1, keep, 0.05 }
                << QStringList{ "QDoubleSpinBox decimals 2", "QDoubleSpinBox minimum -1",
                                "QSlider maximum 220" }
                << QStringList{ "-1" } << QStringList{ "-1.5" };
    }
}

// Every adaptor of an int or a float knob: set up from the knob, following
// its value without echoing it, edits requested and shown by the others,
// and a new range reaching bounds, steps and validators.
void tst_Adaptors::rangedAdaptors()
{
    QFETCH(bool, isFloat);
    if (isFloat)
        rangedScenario<FloatKnob>();
    else
        rangedScenario<IntKnob>();
}

// T is the knob's value type, int or double, used to convert the double data columns.
template<class K>
void tst_Adaptors::rangedScenario()
{
    using T = decltype(std::declval<K>().value());
    QFETCH(QStringList, widgets);
    QFETCH(QVector<double>, range);
    QFETCH(QStringList, shownFirst);
    QFETCH(double, knobSets);
    QFETCH(QStringList, shownAfterSet);
    QFETCH(RangedEdits, edits);
    QFETCH(QVector<double>, newRange);
    QFETCH(QStringList, shownAfterRange);
    QFETCH(QStringList, acceptable);
    QFETCH(QStringList, intermediate);
    FormFixture bench(*graph, fetchSide());
    QList<QWidget *> shown;
    for (const QString &className : widgets)
        shown << rangedWidget(bench, className);
    const auto knob = bench.add<K>([&](auto p) {
        auto *k = new K("r", T(range[0]), p);
        k->setMinValue(T(range[1]))->setMaxValue(T(range[2]))->setChangeStep(T(range[3]));
        return k;
    });
    bench.bind();
    // One adaptor for each widget, since all of them are named for the one knob.
    QCOMPARE(bench.panelWidget->adaptors().size(), shown.size());
    // Checked before any settle(): binding must already show the knob's state.
    QCOMPARE(mismatches(shown, shownFirst), QString());
    bench.settle();
    // Setting the widgets up must not have written anything back to the knob.
    QCOMPARE((valueIn<K, T>(bench, knob)), T(range[0]));

    // Spin boxes and sliders are spied on; labels, LCDs and line edits have no value signal to
    // echo.
    std::vector<std::unique_ptr<QSignalSpy>> echoes;
    for (QWidget *widget : shown) {
        if (qobject_cast<QAbstractSpinBox *>(widget) || qobject_cast<QAbstractSlider *>(widget))
            echoes.push_back(std::make_unique<QSignalSpy>(widget, valueSignalOf(widget)));
    }
    bench.inKnobThread([&] { knob->setValue(T(knobSets)); });
    bench.settle();
    QCOMPARE(mismatches(shown, shownAfterSet), QString());
    // Showing the knob's new value must not emit the widgets' value signals, which would otherwise
    // read as user edits.
    for (const auto &echo : echoes)
        QCOMPARE(echo->count(), 0);
    QCOMPARE((valueIn<K, T>(bench, knob)), T(knobSets));

    for (const RangedEdit &edit : edits) {
        // indexOf finds the first widget of the named class.
        QWidget *widget = shown[widgets.indexOf(edit.widget)];
        // A line edit reports only on Return, so its text is replaced and then confirmed.
        if (auto *line = qobject_cast<QLineEdit *>(widget)) {
            line->clear();
            QTest::keyClicks(line, edit.input);
            QTest::keyClick(line, Qt::Key_Return);
        } else {
            widget->setProperty("value", edit.input.toDouble());
        }
        bench.settle();
        QCOMPARE(mismatches(shown, { edit.follower }), QString());
        // The knob takes the edit exactly; the follower shows it through the knob, for example
        // slider position 34 for -3.2, from (-3.2 + 10) / 0.2.
        QCOMPARE((valueIn<K, T>(bench, knob)), T(edit.knobAfter));
    }

    // The new range is set in the knob thread, skipping each bound whose data is NaN.
    bench.inKnobThread([&] {
        if (!std::isnan(newRange[0]))
            knob->setMinValue(T(newRange[0]));
        if (!std::isnan(newRange[1]))
            knob->setMaxValue(T(newRange[1]));
        knob->setChangeStep(T(newRange[2]));
    });
    bench.settle();
    QCOMPARE(mismatches(shown, shownAfterRange), QString());
    // Both rows include a QLineEdit, whose validator must reflect the new range.
    const auto *line = qobject_cast<QLineEdit *>(shown[widgets.indexOf("QLineEdit")]);
    for (const QString &text : acceptable)
        QCOMPARE(validated(line, qPrintable(text)), QValidator::Acceptable);
    for (const QString &text : intermediate)
        QCOMPARE(validated(line, qPrintable(text)), QValidator::Intermediate);
}

// Each row holds a value that the widgets cannot show exactly. 29.97 with step 1 shows with 0
// decimals as 30, at slider position 29. 0.1234567 with step 0.001 shows with 3 decimals as 0.123,
// and its unbounded range leaves no usable slider. 30.3 lies off the step grid from -180. If any
// of these rounded values came back, the knob would change.
void tst_Adaptors::showingRequestsNothing_data()
{
    addSideColumn();
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("later");
    for (int side : { FormFixture::Gui, FormFixture::Worker }) {
        const char *where = side == FormFixture::Gui ? "GUI" : "worker";
        QTest::addRow("frequency, %s", where) << side << 29.97 << 1.0 << 60.0 << 1.0 << 24.5;
        QTest::addRow("offset, %s", where)
                << side << 0.1234567 << -largest << largest << 0.001 << -2.0000123;
        QTest::addRow("pan off the grid, %s", where)
                << side << 30.3 << -180.0 << 180.0 << 1.0 << -12.75;
    }
}

// Decimals and slider positions round what a widget shows; none of it may
// travel back to the knob, also when an edit merely loses focus.
void tst_Adaptors::showingRequestsNothing()
{
    QFETCH(double, value);
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(double, step);
    QFETCH(double, later);
    FormFixture bench(*graph, fetchSide());
    // A layout and a shown, active window are needed before setFocus can actually move focus
    // between the widgets.
    auto *layout = new QVBoxLayout(bench.root);
    auto *spin = bench.widget<QDoubleSpinBox>("f");
    layout->addWidget(spin);
    layout->addWidget(bench.widget<QSlider>("f"));
    auto *edit = bench.widget<QLineEdit>("f");
    layout->addWidget(edit);
    const auto knob = bench.add<FloatKnob>([&](auto p) {
        auto *k = new FloatKnob("f", value, p);
        k->setMinValue(minValue)->setMaxValue(maxValue)->setChangeStep(step);
        return k;
    });
    bench.root->show();
    QApplication::setActiveWindow(bench.root);
    bench.bind();
    bench.settle();
    // Binding and settling leave the knob's unrounded value in place.
    QCOMPARE((valueIn<FloatKnob, double>(bench, knob)), value);

    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    bench.settle();
    // The edit lost focus to the spin box, and neither that nor the spin box's rounded text
    // reached the knob.
    QCOMPARE((valueIn<FloatKnob, double>(bench, knob)), value);

    bench.inKnobThread([&] { knob->setValue(later); });
    bench.settle();
    // A later change from the knob side is kept, not overwritten by a stale value shown by a
    // widget.
    QCOMPARE((valueIn<FloatKnob, double>(bench, knob)), later);
}

void tst_Adaptors::unusableFloatSliderIsDisabled_data()
{
    addSideColumn();
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<double>("step");
    // Every unusable kind of range is tried on the worker side, and the unbounded one on the GUI
    // side too.
    QTest::newRow("unbounded, GUI") << int(FormFixture::Gui) << -largest << largest << 1.0;
    QTest::newRow("unbounded, worker") << int(FormFixture::Worker) << -largest << largest << 1.0;
    QTest::newRow("zero step") << int(FormFixture::Worker) << 0.0 << 1.0 << 0.0;
    QTest::newRow("negative step") << int(FormFixture::Worker) << 0.0 << 1.0 << -1.0;
    QTest::newRow("infinite") << int(FormFixture::Worker) << 0.0 << infinity << 1.0;
}

void tst_Adaptors::unusableFloatSliderIsDisabled()
{
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(double, step);
    FormFixture bench(*graph, fetchSide());
    auto *slider = bench.widget<QSlider>("f");
    const auto knob = bench.add<FloatKnob>([&](auto p) {
        auto *k = new FloatKnob("f", 0.5, p);
        k->setMinValue(minValue)->setMaxValue(maxValue)->setChangeStep(step);
        return k;
    });
    bench.bind();
    // The slider is disabled from the moment of binding.
    QVERIFY(!slider->isEnabled());
    // Even a disabled slider's value can be set in code; the knob must not take it.
    slider->setValue(1);
    bench.settle();
    QCOMPARE((valueIn<FloatKnob, double>(bench, knob)), 0.5);

    // A usable range enables it, unless the knob itself is disabled.
    bench.inKnobThread([&] { knob->setMinValue(0)->setMaxValue(1)->setChangeStep(0.25); });
    QTRY_VERIFY(slider->isEnabled());
    // 0 to 1 by 0.25 gives 4 positions, and the value 0.5 lies at position 2.
    QCOMPARE(slider->maximum(), 4);
    QCOMPARE(slider->value(), 2);
    bench.inKnobThread([&] { knob->setEnabled(false); });
    QTRY_VERIFY(!slider->isEnabled());
    // The knob is enabled again, but its zero step leaves no usable range, so the slider stays
    // disabled.
    bench.inKnobThread([&] { knob->setChangeStep(0)->setEnabled(true); });
    bench.settle();
    QVERIFY(!slider->isEnabled());
}

// The knob starts at max. For ints, 0 to 100 by 5 with wrapping: 100 and 0 are one position, so a
// step up lands on 5; without wrapping it stays at 100. For floats, -1 to 1 by 0.5: 1 and -1 are
// one position, so the step lands on -0.5; without wrapping it stays at 1.
void tst_Adaptors::dialWrapsWithItsKnob_data()
{
    addSideColumn();
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<bool>("wrapping");
    QTest::addColumn<QVector<double>>("range"); // min, max, step; the knob starts at max
    QTest::addColumn<double>("afterStep");
    const QVector<double> intRange{ 0, 100, 5 };
    const QVector<double> floatRange{ -1, 1, 0.5 };
    for (int side : { FormFixture::Gui, FormFixture::Worker }) {
        const char *where = side == FormFixture::Gui ? "GUI" : "worker";
        QTest::addRow("int, wrapping, %s", where) << side << false << true << intRange << 5.0;
        QTest::addRow("int, not wrapping, %s", where)
                << side << false << false << intRange << 100.0;
        QTest::addRow("float, wrapping, %s", where) << side << true << true << floatRange << -0.5;
        QTest::addRow("float, not wrapping, %s", where)
                << side << true << false << floatRange << 1.0;
    }
}

// A step up from the maximum comes round only on a dial whose knob wraps;
// the dial's maximum and minimum are one position.
void tst_Adaptors::dialWrapsWithItsKnob()
{
    QFETCH(bool, isFloat);
    if (isFloat)
        wrappingScenario<FloatKnob>();
    else
        wrappingScenario<IntKnob>();
}

template<class K>
void tst_Adaptors::wrappingScenario()
{
    using T = decltype(std::declval<K>().value());
    QFETCH(bool, wrapping);
    QFETCH(QVector<double>, range);
    QFETCH(double, afterStep);
    FormFixture bench(*graph, fetchSide());
    auto *dial = bench.widget<QDial>("w");
    const auto knob = bench.add<K>([&](auto p) {
        auto *k = new K("w", T(range[1]), p);
        k->setMinValue(T(range[0]))->setMaxValue(T(range[1]))->setChangeStep(T(range[2]));
        k->setWrapping(wrapping);
        return k;
    });
    // Starting from the opposite value, a read that never ran would fail the check.
    bool readBack = !wrapping;
    bench.inKnobThread([&] { readBack = knob->isWrapping(); });
    QCOMPARE(readBack, wrapping);
    bench.bind();
    // The dial takes its wrapping from the knob when bound.
    QCOMPARE(dial->wrapping(), wrapping);

    // One key step, sent as the user would press it.
    QTest::keyClick(dial, Qt::Key_Up);
    bench.settle();
    QCOMPARE((valueIn<K, T>(bench, knob)), T(afterStep));
}

void tst_Adaptors::stringAdaptors()
{
    FormFixture bench(*graph, fetchSide());
    auto *edit = bench.widget<QLineEdit>("host");
    auto *label = bench.widget<QLabel>("host");
    // The knob's pattern is also the edit's validator pattern.
    const QRegExp address(QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"));
    const auto knob = bench.add<StringKnob>([&](auto p) {
        auto *k = new StringKnob("host", "10.0.0.1", p);
        k->setRegExp(address);
        return k;
    });
    bench.bind();
    QCOMPARE(edit->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(label->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(qobject_cast<const QRegExpValidator *>(edit->validator())->regExp(), address);

    edit->clear();
    // The letter in the typed text is refused by the validator key by key, while the digits and
    // dots around it are kept.
    QTest::keyClicks(edit, QStringLiteral("192.168.x1.2"));
    QCOMPARE(edit->text(), QStringLiteral("192.168.1.2"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The label follows only after Return confirms the edit and the knob takes the text.
    QTRY_COMPARE(label->text(), QStringLiteral("192.168.1.2"));
    QCOMPARE((valueIn<StringKnob, QString>(bench, knob)), QStringLiteral("192.168.1.2"));

    // The value and the pattern change together in the knob thread; the edit gets both the text
    // and a new validator.
    bench.inKnobThread([&] {
        knob->setValue("name");
        knob->setRegExp(QRegExp("[a-z]*"));
    });
    QTRY_COMPARE(edit->text(), QStringLiteral("name"));
    bench.settle();
    QCOMPARE(qobject_cast<const QRegExpValidator *>(edit->validator())->regExp(),
             QRegExp("[a-z]*"));
}

void tst_Adaptors::enumAdaptors()
{
    FormFixture bench(*graph, fetchSide());
    auto *combo = bench.widget<QComboBox>("e");
    auto *label = bench.widget<QLabel>("e");
    auto *box = bench.widget<QGroupBox>("e");
    // Tree order: two buttons in the box, a third in a frame after them.
    QRadioButton *buttons[3];
    const char *names[] = { "A", "Z", "B" };
    for (int k = 0; k < 3; ++k) {
        // The third button sits in an unnamed frame inside the box, one level deeper than the
        // others.
        buttons[k] = new QRadioButton(k == 2 ? new QWidget(box) : static_cast<QWidget *>(box));
        buttons[k]->setAccessibleName(names[k]);
    }
    const auto knob = bench.add<EnumKnob>([](auto p) {
        auto *k = new EnumKnob("e", 1, { "a", "b", "c" }, p);
        k->setLocalEnumList({ "A", "B", "C" });
        return k;
    });
    bench.bind();
    // Combo box, label and group box; the radio buttons add no adaptors of their own.
    QCOMPARE(bench.panelWidget->adaptors().size(), 3);
    const auto *group = buttons[0]->group();
    QVERIFY(group);
    QCOMPARE(group->buttons().size(), 3);
    QCOMPARE(group->id(buttons[0]), 0);
    // Ids follow the place of the button's name in the display list, not the tree order: Z names
    // no entry, so it gets the id shown and is disabled.
    QCOMPARE(group->id(buttons[1]), 1001);
    // B is third in the tree but second in the list, hence id 1.
    QCOMPARE(group->id(buttons[2]), 1);
    QVERIFY(!buttons[1]->isEnabled());

    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(2), QStringLiteral("C"));
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(label->text(), QStringLiteral("B"));
    // The knob's index 1 is "B", which is the third button.
    QVERIFY(buttons[2]->isChecked());

    // "C" has no button: the group shows no choice rather than the old one.
    bench.inKnobThread([&] { knob->setValue(2); });
    QTRY_COMPARE(combo->currentIndex(), 2);
    bench.settle();
    QCOMPARE(label->text(), QStringLiteral("C"));
    QCOMPARE(group->checkedButton(), nullptr);

    // A button click reaches the knob, and through it the combo box.
    buttons[0]->click();
    QTRY_COMPARE(combo->currentIndex(), 0);
    QCOMPARE((valueIn<EnumKnob, int>(bench, knob)), 0);
    QVERIFY(buttons[0]->isChecked());
    combo->setCurrentIndex(1);
    QTRY_VERIFY(buttons[2]->isChecked());
    QCOMPARE((valueIn<EnumKnob, int>(bench, knob)), 1);
    // A disabled button ignores click(), so the knob keeps index 1.
    buttons[1]->click();
    bench.settle();
    QCOMPARE((valueIn<EnumKnob, int>(bench, knob)), 1);

    // New display texts request nothing; the shown index stays the knob's.
    QSignalSpy comboEcho(combo, qOverload<int>(&QComboBox::currentIndexChanged));
    // The texts are reordered, so Z now names entry 0; its button takes id 0 and is enabled, while
    // B stays checked because the knob's index is still 1.
    bench.inKnobThread([&] { knob->setLocalEnumList({ "Z", "B", "A" }); });
    QTRY_COMPARE(combo->itemText(0), QStringLiteral("Z"));
    bench.settle();
    QCOMPARE(comboEcho.count(), 0);
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(label->text(), QStringLiteral("B"));
    QCOMPARE(group->id(buttons[1]), 0);
    QVERIFY(buttons[1]->isEnabled());
    QVERIFY(buttons[2]->isChecked());
    QCOMPARE((valueIn<EnumKnob, int>(bench, knob)), 1);
}

void tst_Adaptors::comboRefilledFromEmptyShowsKnobIndex()
{
    FormFixture bench(*graph, fetchSide());
    auto *combo = bench.widget<QComboBox>("file");
    auto *label = bench.widget<QLabel>("file");
    // The knob's index is 1 while its list is still empty, so there is nothing to show yet.
    const auto knob = bench.add<EnumKnob>([](auto p) { return new EnumKnob("file", 1, {}, p); });
    bench.bind();
    QCOMPARE(combo->count(), 0);
    QCOMPARE(label->text(), QString());

    bench.inKnobThread([&] {
        knob->setEnumList({ "x.mc", "y.mc", "z.mc" });
        knob->setLocalEnumList({ "x.mc", "y.mc", "z.mc" });
    });
    // Filling an empty combo would normally select its first item; after settling it must show the
    // knob's index 1 instead, without moving the knob to 0.
    QTRY_COMPARE(combo->count(), 3);
    bench.settle();
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(label->text(), QStringLiteral("y.mc"));
    QCOMPARE((valueIn<EnumKnob, int>(bench, knob)), 1);
}

// The joint selector resends its list with every model: an open drop-down
// keeps its highlighted item unless the list really changed.
void tst_Adaptors::unchangedListKeepsOpenDropDown()
{
    FormFixture bench(*graph, fetchSide());
    auto *combo = bench.widget<QComboBox>("joint");
    const QStringList joints{ "hip", "knee", "ankle", "toe" };
    const auto knob = bench.add<EnumKnob>([&](auto p) {
        auto *k = new EnumKnob("joint", 1, joints, p);
        k->setLocalEnumList(joints);
        return k;
    });
    bench.bind();
    bench.root->show();
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QTRY_VERIFY(view->isVisible());
    // The popup highlights row 3 while the knob's index stays 1.
    view->setCurrentIndex(view->model()->index(3, 0));
    // Rebuilding the items would remove rows, which the spy would record.
    QSignalSpy removed(combo->model(), &QAbstractItemModel::rowsRemoved);

    // The same list is sent again, as the joint selector does with each model.
    bench.inKnobThread([&] { knob->setLocalEnumList(joints); });
    bench.settle();
    QCOMPARE(view->currentIndex().row(), 3);
    QCOMPARE(removed.count(), 0);
    QVERIFY(view->isVisible());
    QCOMPARE(combo->currentIndex(), 1);

    // Now the texts really change, so the items are replaced, but the current index stays the
    // knob's.
    bench.inKnobThread([&] { knob->setLocalEnumList({ "Hip", "Knee", "Ankle", "Toe" }); });
    QTRY_COMPARE(combo->itemText(0), QStringLiteral("Hip"));
    QCOMPARE(combo->currentIndex(), 1);
    // Closes the popup before the form is deleted.
    combo->hidePopup();
}

void tst_Adaptors::boolAndActionAdaptors()
{
    FormFixture bench(*graph, fetchSide());
    auto *check = bench.widget<QCheckBox>("on");
    auto *button = bench.widget<QPushButton>("go");
    const auto on = bench.add<BoolKnob>([](auto p) { return new BoolKnob("on", true, p); });
    const auto go = bench.add<ActionKnob>([](auto p) { return new ActionKnob("go", p); });
    bench.bind();
    // One adaptor for each knob.
    QCOMPARE(bench.panelWidget->adaptors().size(), 2);
    QVERIFY(check->isChecked());

    QSignalSpy toggles(check, &QCheckBox::toggled);
    bench.inKnobThread([&] { on->setValue(false); });
    QTRY_VERIFY(!check->isChecked());
    bench.settle();
    // Following the knob must not emit toggled, which would read as a user click.
    QCOMPARE(toggles.count(), 0);
    // A user click does reach the knob.
    check->click();
    bench.settle();
    QCOMPARE((valueIn<BoolKnob, bool>(bench, on)), true);

    // Two clicks, and the counter must show each of them, none merged or lost.
    button->click();
    button->click();
    bench.settle();
    int counter = 0;
    bench.inKnobThread([&] { counter = go->counter(); });
    QCOMPARE(counter, 2);
}

void tst_Adaptors::flagsReachWidgets()
{
    FormFixture bench(*graph, fetchSide());
    auto *label = bench.widget<QLabel>("n");
    auto *edit = bench.widget<QLineEdit>("n");
    auto *spin = bench.widget<QSpinBox>("hidden");
    // The root itself names a knob: binding must not make it a window.
    bench.root->setAccessibleName(QStringLiteral("knob e"));
    // The button under the root makes it the group box of the enum knob e.
    new QRadioButton(bench.root);
    const auto n = bench.add<IntKnob>([](auto p) {
        auto *k = new IntKnob("n", 1, p);
        k->setEnabled(false);
        return k;
    });
    const auto hidden = bench.add<IntKnob>([](auto p) {
        auto *k = new IntKnob("hidden", 1, p);
        k->setVisible(false);
        return k;
    });
    bench.add<EnumKnob>([](auto p) { return new EnumKnob("e", 0, { "x" }, p); });
    bench.bind();
    // Label, edit, spin box and the root as the enum's group.
    QCOMPARE(bench.panelWidget->adaptors().size(), 4);
    // A label only shows, so a disabled knob leaves it enabled; the edit is disabled.
    QVERIFY(label->isEnabled());
    QVERIFY(!edit->isEnabled());
    // isHidden rather than isVisible, because the root is never shown.
    QVERIFY(spin->isHidden());
    QVERIFY(!bench.root->isVisible());

    bench.inKnobThread([&] {
        n->setEnabled(true);
        hidden->setVisible(true);
    });
    QTRY_VERIFY(edit->isEnabled());
    QTRY_VERIFY(!spin->isHidden());
    bench.inKnobThread([&] { hidden->setVisible(false); });
    QTRY_VERIFY(spin->isHidden());
    // Hiding and showing widgets never made the root a visible window.
    QVERIFY(!bench.root->isVisible());
}

// Wheeling over the column scrolls it; only a focused widget takes the wheel.
void tst_Adaptors::wheelNeedsFocus()
{
    FormFixture bench(*graph, fetchSide());
    auto *area = new QScrollArea(bench.root);
    auto *column = new QWidget;
    // Taller than the area, so that the column can scroll.
    column->setMinimumHeight(2000);
    auto *layout = new QVBoxLayout(column);
    auto *spin = bench.widget<QDoubleSpinBox>("pos", column);
    auto *combo = bench.widget<QComboBox>("dir", column);
    auto *slider = bench.widget<QSlider>("pos", column);
    for (QWidget *w : { static_cast<QWidget *>(spin), static_cast<QWidget *>(combo),
                        static_cast<QWidget *>(slider) })
        layout->addWidget(w);
    area->setWidget(column);
    area->resize(200, 150);
    const auto pos = bench.add<FloatKnob>([](auto p) {
        auto *k = new FloatKnob("pos", 1, p);
        k->setMinValue(-10)->setMaxValue(10)->setChangeStep(0.25);
        return k;
    });
    const auto dir = bench.add<EnumKnob>([](auto p) {
        auto *k = new EnumKnob("dir", 1, { "x", "y", "z" }, p);
        k->setLocalEnumList({ "X", "Y", "Z" });
        return k;
    });
    bench.bind();
    bench.root->resize(220, 170);
    bench.root->show();
    QApplication::setActiveWindow(bench.root);
    QVERIFY(QTest::qWaitForWindowExposed(bench.root));

    // As the window system delivers it: spontaneous, so that it may propagate.
    const auto wheel = [](QWidget *w, int delta) {
        const QPoint at = w->rect().center();
        QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        // The event goes straight to the widget under the pointer, as a notch of the mouse wheel
        // would.
        QApplication::instance()->notify(w, &event);
    };
    for (QWidget *w : { static_cast<QWidget *>(spin), static_cast<QWidget *>(combo),
                        static_cast<QWidget *>(slider) }) {
        QVERIFY(!w->hasFocus());
        const int scrolled = area->verticalScrollBar()->value();
        wheel(w, -120);
        // The wheel neither focuses the widget nor changes it; the unused event goes on to scroll
        // the area.
        QVERIFY(!w->hasFocus());
        QVERIFY(area->verticalScrollBar()->value() > scrolled);
    }
    bench.settle();
    QCOMPARE(spin->value(), 1.0);
    QCOMPARE(combo->currentIndex(), 1);
    // -10 to 10 by 0.25 puts 1 at (1 + 10) / 0.25 = 44, so the slider has not moved.
    QCOMPARE(slider->value(), 44);
    QCOMPARE((valueIn<FloatKnob, double>(bench, pos)), 1.0);
    QCOMPARE((valueIn<EnumKnob, int>(bench, dir)), 1);

    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    wheel(spin, 120);
    // With focus, one notch up is one change step: 1 + 0.25 = 1.25.
    QTRY_COMPARE((valueIn<FloatKnob, double>(bench, pos)), 1.25);
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    wheel(combo, -120);
    // One notch down moves the focused combo box to the next entry, from 1 to 2.
    QTRY_COMPARE((valueIn<EnumKnob, int>(bench, dir)), 2);
}

// Keys and slider movements alone request nothing; Return and the release do.
void tst_Adaptors::reportsOnlyWhenEditingEnds()
{
    FormFixture bench(*graph, fetchSide());
    auto *intSpin = bench.widget<QSpinBox>("n");
    auto *slider = bench.widget<QSlider>("n");
    auto *floatSpin = bench.widget<QDoubleSpinBox>("f");
    auto *edit = bench.widget<QLineEdit>("f");
    const auto n = bench.add<IntKnob>([](auto p) {
        auto *k = new IntKnob("n", 40, p);
        k->setMinValue(0)->setMaxValue(100);
        return k;
    });
    const auto f = bench.add<FloatKnob>([](auto p) {
        auto *k = new FloatKnob("f", 0.5, p);
        k->setMinValue(-10)->setMaxValue(10)->setChangeStep(0.25);
        return k;
    });
    bench.bind();

    retype(intSpin, QStringLiteral("55"));
    retype(floatSpin, QStringLiteral("2.75"));
    retype(edit, QStringLiteral("-3.5"));
    // While the slider is held down, its moves are not reported.
    slider->setSliderDown(true);
    slider->setSliderPosition(80);
    slider->setSliderPosition(90);
    bench.settle();
    // Typing without Return and dragging leave both knobs unchanged.
    QCOMPARE((valueIn<IntKnob, int>(bench, n)), 40);
    QCOMPARE((valueIn<FloatKnob, double>(bench, f)), 0.5);

    slider->setSliderDown(false);
    // Releasing reports the last position, and the int spin box then shows 90, replacing its
    // unconfirmed "55".
    QTRY_COMPARE((valueIn<IntKnob, int>(bench, n)), 90);
    QTRY_COMPARE(intSpin->value(), 90);
    // Return confirms the float spin box's "2.75"; the edit of the same knob then shows it,
    // replacing its own unconfirmed text.
    QTest::keyClick(floatSpin, Qt::Key_Return);
    QTRY_COMPARE((valueIn<FloatKnob, double>(bench, f)), 2.75);
    QTRY_COMPARE(edit->text(), QStringLiteral("2.750000"));
    // Now the edit is confirmed, and the spin box follows.
    retype(edit, QStringLiteral("-3.5"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE((valueIn<FloatKnob, double>(bench, f)), -3.5);
    QTRY_COMPARE(floatSpin->value(), -3.5);
}

void tst_Adaptors::typing_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<double>("value");
    // The C locale and German, whose decimal and group separators differ.
    const QLocale locales[] = { QLocale::c(), QLocale(QLocale::German, QLocale::Germany) };
    const char *kinds[] = { "float spin box", "int spin box", "float edit", "int edit" };
    for (const QLocale &locale : locales) {
        for (const char *kind : kinds) {
            const bool isFloat = QByteArray(kind).startsWith("float");
            const auto row = [&](const char *text, bool taken, double value) {
                QTest::addRow("%s, %s, \"%s\"", qPrintable(locale.name()), kind, text)
                        << locale << kind << text << taken << value;
            };
            // The same rows for every locale and kind: "2.5" is taken only by float widgets, "-0"
            // is taken as 0, and "5000" is refused because it is past the knobs' maximum of 2000.
            row("1,5", false, 0);
            row("2.5", isFloat, 2.5);
            row("1,000", false, 0);
            row("-0", true, 0);
            row("1e3", false, 0);
            row("", false, 0);
            row("42", true, 42);
            row("5000", false, 0);
        }
    }
}

// Every numeric widget reads typed text the same strict way, whatever the
// default locale: what is no number is refused whole, and the widget shows
// the knob's value again.
void tst_Adaptors::typing()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(double, value);
    // Set before the fixture, so that the widgets are built under this locale; the old default
    // returns at the end of the row.
    const LocaleScope scope(locale);
    FormFixture bench(*graph, FormFixture::Worker);
    const bool isFloat = kind.startsWith(QLatin1String("float"));
    QWidget *widget = nullptr;
    if (kind.endsWith(QLatin1String("spin box")))
        widget = isFloat ? static_cast<QWidget *>(bench.widget<QDoubleSpinBox>("n"))
                         : bench.widget<QSpinBox>("n");
    else
        widget = bench.widget<QLineEdit>("n");
    // Over a thousand both ways: a plain spin box would take "1,000".
    const auto f = isFloat ? bench.add<FloatKnob>([](auto p) {
        auto *k = new FloatKnob("n", 0.37, p);
        k->setMinValue(-2000)->setMaxValue(2000)->setChangeStep(0.01);
        return k;
    })
                           : Ptr<FloatKnob>();
    const auto i = isFloat ? Ptr<IntKnob>() : bench.add<IntKnob>([](auto p) {
        auto *k = new IntKnob("n", 7, p);
        k->setMinValue(-2000)->setMaxValue(2000);
        return k;
    });
    bench.bind();
    const QString shown = textOf(widget);
    const auto knobValue = [&] {
        return isFloat ? valueIn<FloatKnob, double>(bench, f)
                       : double(valueIn<IntKnob, int>(bench, i));
    };

    retype(widget, text);
    // Before Return the typed text stands exactly as typed, so any refusal happens only when the
    // edit ends.
    QCOMPARE(textOf(widget), text);
    QTest::keyClick(widget, Qt::Key_Return);
    bench.settle();
    if (taken) {
        QCOMPARE(knobValue(), value);
        // A taken value changes the text; for instance "42" replaces "0.37".
        QVERIFY(textOf(widget) != shown);
    } else {
        QCOMPARE(knobValue(), isFloat ? 0.37 : 7.0);
        // Refused text gives way to the knob's value as it was shown before.
        QCOMPARE(textOf(widget), shown);
    }
    // Written as it is read, in every locale.
    QCOMPARE(shown, isFloat ? (kind.endsWith(QLatin1String("edit")) ? "0.370000" : "0.37") : "7");
}

void tst_Adaptors::refusedTextGoesOnFocusLoss_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // 99999 is above the port's maximum of 65535, -20 is below the offset's minimum of -10, half
    // an address fails the pattern, and the comma is no decimal point to the spin box.
    QTest::newRow("port above its range") << "int edit"
                                          << "99999";
    QTest::newRow("port with a group separator") << "int edit"
                                                 << "40,101";
    QTest::newRow("offset below its range") << "float edit"
                                            << "-20";
    QTest::newRow("half an address") << "string edit"
                                     << "192.168";
    QTest::newRow("spin box, decimal comma") << "float spin box"
                                             << "1,5";
}

// Text the knob did not take goes when the field loses focus.
void tst_Adaptors::refusedTextGoesOnFocusLoss()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    FormFixture bench(*graph, FormFixture::Worker);
    auto *layout = new QVBoxLayout(bench.root);
    auto *port = bench.widget<QLineEdit>("port");
    auto *offset = bench.widget<QLineEdit>("offset");
    auto *spin = bench.widget<QDoubleSpinBox>("offset");
    auto *host = bench.widget<QLineEdit>("host");
    // A plain field named for no knob, used only to take focus.
    QWidget *other = new QLineEdit(bench.root);
    for (QWidget *w : { static_cast<QWidget *>(port), static_cast<QWidget *>(offset),
                        static_cast<QWidget *>(spin), static_cast<QWidget *>(host), other })
        layout->addWidget(w);
    bench.add<IntKnob>([](auto p) {
        auto *k = new IntKnob("port", 40100, p);
        k->setMinValue(0)->setMaxValue(65535);
        return k;
    });
    bench.add<FloatKnob>([](auto p) {
        auto *k = new FloatKnob("offset", 1.5, p);
        k->setMinValue(-10)->setMaxValue(10)->setChangeStep(0.25);
        return k;
    });
    bench.add<StringKnob>([](auto p) {
        auto *k = new StringKnob("host", "10.0.0.1", p);
        k->setRegExp(QRegExp("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"));
        return k;
    });
    bench.bind();
    bench.root->show();
    QApplication::setActiveWindow(bench.root);
    QVERIFY(QTest::qWaitForWindowExposed(bench.root));
    // Any other kind picks the spin box.
    QWidget *field = kind == QLatin1String("int edit")      ? static_cast<QWidget *>(port)
                     : kind == QLatin1String("float edit")  ? static_cast<QWidget *>(offset)
                     : kind == QLatin1String("string edit") ? static_cast<QWidget *>(host)
                                                            : static_cast<QWidget *>(spin);
    const QString shown = textOf(field);

    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    retype(field, text);
    QCOMPARE(textOf(field), text);
    // Focus leaves without Return.
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    bench.settle();
    // The refused text is gone and the knob's value is shown again.
    QCOMPARE(textOf(field), shown);
    // No field shows anything new: the refused text changed no knob.
    QCOMPARE(textOf(port), QStringLiteral("40100"));
    QCOMPARE(textOf(offset), QStringLiteral("1.500000"));
    QCOMPARE(spin->value(), 1.5);
    QCOMPARE(textOf(host), QStringLiteral("10.0.0.1"));
}

// An arrow key reads the text before stepping: from refused text the step
// starts at the knob's value.
void tst_Adaptors::stepFromRefusedText()
{
    FormFixture bench(*graph, FormFixture::Worker);
    auto *spin = bench.widget<QDoubleSpinBox>("pan");
    const auto pan = bench.add<FloatKnob>([](auto p) {
        auto *k = new FloatKnob("pan", 0.5, p);
        k->setMinValue(-180)->setMaxValue(180)->setChangeStep(0.25);
        return k;
    });
    bench.bind();
    // "1,5" is no number, so the knob keeps 0.5.
    retype(spin, QStringLiteral("1,5"));
    QCOMPARE(spin->text(), QStringLiteral("1,5"));
    QTest::keyClick(spin, Qt::Key_Up);
    // The step starts from the knob's 0.5, so the result is 0.5 + 0.25, not a step from 1.5 or 15.
    QTRY_COMPARE((valueIn<FloatKnob, double>(bench, pan)), 0.75);
    // Step 0.25 gives the spin box 2 decimals.
    QCOMPARE(spin->text(), QStringLiteral("0.75"));
}

// QTEST_MAIN makes the application object, and the moc output supplies the slots of this class.
QTEST_MAIN(tst_Adaptors)
#include "tst_adaptors.moc"
