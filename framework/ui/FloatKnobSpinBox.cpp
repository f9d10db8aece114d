#include "FloatKnobSpinBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Media {

namespace {

// The spin box computes with its bounds; keep them finite.
double finite(double x)
{
    const double largest = std::numeric_limits<double>::max();
    return std::clamp(x, -largest, largest);
}

} // namespace

FloatKnobSpinBox::FloatKnobSpinBox(QObject *parent, Ptr<FloatKnob> knob, QDoubleSpinBox *spinBox)
    : RangeKnobWidget(parent, knob, spinBox)
{
    control->setKeyboardTracking(false);
    followRange();
    followChangeStep();
    requestWidgetValue();
}

void FloatKnobSpinBox::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    value = state.value;
    minValue = state.minValue;
    maxValue = state.maxValue;
    changeStep = state.changeStep;
    const QSignalBlocker quiet(control);
    control->setRange(finite(minValue), finite(maxValue));
    control->setSingleStep(finite(changeStep));
    updateDecimals();
}

int FloatKnobSpinBox::decimalsForValue(double x)
{
    // In double throughout: a times 10^5 does not fit an int.
    double a = std::fabs(x);
    if (a >= 1000000)
        return 0;
    for (int i = 0; i < 6; ++i) {
        if (std::fabs(a - std::floor(a + 0.5)) < 0.001)
            return i;
        a *= 10;
    }
    return 6;
}

void FloatKnobSpinBox::onValueChanged(double v)
{
    value = v;
    const QSignalBlocker quiet(control);
    control->setValue(v);
}

void FloatKnobSpinBox::showKnobValue()
{
    onValueChanged(value);
}

void FloatKnobSpinBox::onMinValueChanged(double v)
{
    minValue = v;
    const QSignalBlocker quiet(control);
    control->setMinimum(finite(v));
    updateDecimals();
}

void FloatKnobSpinBox::onMaxValueChanged(double v)
{
    maxValue = v;
    const QSignalBlocker quiet(control);
    control->setMaximum(finite(v));
    updateDecimals();
}

void FloatKnobSpinBox::onChangeStepChanged(double v)
{
    changeStep = v;
    const QSignalBlocker quiet(control);
    control->setSingleStep(finite(v));
    updateDecimals();
}

// Caller blocks the spin box's signals. New decimals round the spin box's
// bounds and value, so the value is shown again from the knob's copy.
void FloatKnobSpinBox::updateDecimals()
{
    const int d = std::max({ decimalsForValue(changeStep), decimalsForValue(maxValue),
                             decimalsForValue(minValue) });
    if (d != control->decimals()) {
        control->setDecimals(d);
        control->setRange(finite(minValue), finite(maxValue));
    }
    control->setValue(value);
}

} // namespace Media
