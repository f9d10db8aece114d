// A burst of 1000 changes made on a worker factory's thread, until the GUI
// thread shows the last one: into a spin box and a combo box bound to a
// float and an enum knob, against the same burst as plain queued signals into
// QDoubleSpinBox::setValue and QComboBox::clear + addItems.

#include "FormFixture.h"

#include "EnumKnob.h"
#include "FloatKnob.h"
#include "OffscreenPlatform.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>

#include <cstdio>
#include <functional>

namespace {

const int burst = 1000;
const int listLength = 16;

// Emits in the worker's thread.
class Emitter : public QObject
{
    Q_OBJECT
signals:
    void number(double value);
    void list(QStringList texts);
};

struct Rig
{
    Rig()
        : bench(graph, FormFixture::Worker)
        , spin(bench.widget<QDoubleSpinBox>("f"))
        , combo(bench.widget<QComboBox>("e"))
    {
        // One more list than a burst, so that each burst ends on another one.
        for (int i = 0; i <= burst; ++i) {
            QStringList texts;
            for (int j = 0; j < listLength; ++j)
                texts << QStringLiteral("item %1.%2").arg(i).arg(j);
            lists << texts;
        }
        // The range of ±1e9 holds every value base reaches. plainSpin gets the same range below so
        // it does not clamp.
        floatKnob = bench.add<Media::FloatKnob>([](auto p) {
            auto *k = new Media::FloatKnob("f", 0, p);
            k->setMinValue(-1e9)->setMaxValue(1e9)->setChangeStep(0.5);
            return k;
        });
        // Starts with the single item "x", so the first burst always changes the combo box.
        enumKnob = bench.add<Media::EnumKnob>(
                [](auto p) { return new Media::EnumKnob("e", 0, { "x" }, p); });
        // Bound only after both knobs exist, so the widgets "f" and "e" are tied to them.
        bench.bind();
        // The emitter lives in the knob thread, so it emits there. Its connections to the
        // GUI-thread widgets are therefore queued.
        bench.inKnobThread([this] { emitter = new Emitter; });
        QObject::connect(emitter, &Emitter::number, &plainSpin, &QDoubleSpinBox::setValue);
        QObject::connect(emitter, &Emitter::list, &plainCombo, [this](const QStringList &texts) {
            plainCombo.clear();
            plainCombo.addItems(texts);
        });
        plainSpin.setRange(-1e9, 1e9);
    }
    // The emitter is deleted in the same thread that created it.
    ~Rig()
    {
        bench.inKnobThread([this] { delete emitter; });
    }

    Flow::GraphFixture graph;
    FormFixture bench;
    QDoubleSpinBox *spin;
    QComboBox *combo;
    QDoubleSpinBox plainSpin;
    QComboBox plainCombo;
    Media::Ptr<Media::FloatKnob> floatKnob;
    Media::Ptr<Media::EnumKnob> enumKnob;
    Emitter *emitter = nullptr;
    QList<QStringList> lists;
    // Next value to send. It keeps growing across iterations and across all four runs, so no burst
    // repeats the previous last value.
    double base = 0;
};

Rig *rig = nullptr;

// Posts the burst to the worker and serves the GUI thread until done() holds.
void run(benchmark::State &state, const std::function<void(double)> &change,
         const std::function<bool(double)> &done)
{
    // Each iteration posts one burst from first to first + 999 to the worker. It then serves GUI
    // events until the widget shows first + 999.
    for (auto _ : state) {
        const double first = rig->base;
        rig->base += burst;
        rig->bench.postToKnobThread([&change, first] {
            for (int i = 0; i < burst; ++i)
                change(first + i);
        });
        // Blocks until more events arrive instead of spinning.
        while (!done(first + burst - 1))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

const QStringList &listFor(double n)
{
    // Wraps at 1001, so bursts ending at 999 and 1999 end on lists 999 and 998.
    return rig->lists.at(int(n) % (burst + 1));
}

void boundSpinBox(benchmark::State &state)
{
    // Exact double comparison works because every value sent is a whole number.
    run(
            state, [](double v) { rig->floatKnob->setValue(v); },
            [](double last) { return rig->spin->value() == last; });
}

void plainSpinBox(benchmark::State &state)
{
    run(
            state, [](double v) { emit rig->emitter->number(v); },
            [](double last) { return rig->plainSpin.value() == last; });
}

void boundComboBox(benchmark::State &state)
{
    // A list counts as shown once the combo box's first item equals that list's first item.
    run(
            state, [](double n) { rig->enumKnob->setLocalEnumList(listFor(n)); },
            [](double last) { return rig->combo->itemText(0) == listFor(last).first(); });
}

void plainComboBox(benchmark::State &state)
{
    run(
            state, [](double n) { emit rig->emitter->list(listFor(n)); },
            [](double last) { return rig->plainCombo.itemText(0) == listFor(last).first(); });
}

// Real time is measured because the work runs on two threads. The iteration counts are fixed.
BENCHMARK(boundSpinBox)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(plainSpinBox)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(boundComboBox)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(plainComboBox)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen before QApplication is constructed.
    chooseOffscreenPlatform();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The rig is built after QApplication and deleted after all runs, before the summary is
    // printed.
    rig = new Rig;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete rig;
    std::printf("\nBursts of %d changes from a worker thread, bound / plain queued:\n", burst);
    const double spinBox = reporter.ratio("boundSpinBox", "plainSpinBox");
    if (spinBox > 0)
        std::printf("  spin box   %6.2f\n", spinBox);
    const double comboBox = reporter.ratio("boundComboBox", "plainComboBox");
    if (comboBox > 0)
        std::printf("  combo box  %6.2f\n", comboBox);
    return 0;
}

#include "bench_ui.moc"
