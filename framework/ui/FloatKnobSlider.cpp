/*
 * Maps a float knob onto an integer slider or dial. Positions 0..count stand for minValue plus
 * multiples of changeStep. Changes to the range, step or value recompute count and the shown
 * position with the control's signals blocked. With tracking off, a settled position emits
 * valueRequested with that position's value, capped at maxValue. A count of -1 marks an unusable
 * range: the position is then left as it is and nothing is requested.
 */
#include "FloatKnobSlider.h"

#include <QDial>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Media {

FloatKnobSlider::FloatKnobSlider(QObject *parent, Ptr<FloatKnob> knob, QAbstractSlider *slider)
    : RangeKnobWidget(parent, knob, slider)
{
    slider->setTracking(false);
    followRange();
    followChangeStep();
    connect(slider, &QAbstractSlider::valueChanged, this, &FloatKnobSlider::onSliderValueChanged);
    // By signature, without a slot object: see KnobWidget.h.
    connect(this, SIGNAL(valueRequested(double)), knob.data(), SLOT(requestValue(double)));
}

void FloatKnobSlider::setUp(const KnobSnapshot &state)
{
    value = state.value;
    minValue = state.minValue;
    maxValue = state.maxValue;
    changeStep = state.changeStep;
    if (auto *dial = qobject_cast<QDial *>(control))
        dial->setWrapping(state.wrapping);
    {
        const QSignalBlocker quiet(control);
        control->setMinimum(0);
        control->setSingleStep(1);
        control->setPageStep(10);
    }
    updateRange();
    KnobWidget::setUp(state);
}

int FloatKnobSlider::positionCount(double minValue, double maxValue, double step)
{
    if (!(step > 0) || !std::isfinite(minValue) || !std::isfinite(maxValue))
        return -1;
    // Finite bounds can still differ by more than the largest double.
    const double n = std::trunc((maxValue - minValue) / step + 0.5);
    // A negative or NaN n (max below min) or one beyond int fails. For min 0, max 1 and step 0.3,
    // n = trunc(3.33 + 0.5) = 3, giving positions 0..3.
    if (!(n >= 0) || n > std::numeric_limits<int>::max())
        return -1;
    return int(n);
}

int FloatKnobSlider::position(double x, double minValue, double step, int count)
{
    const double p = std::trunc((x - minValue) / step + 0.5);
    // NaN (an infinite value against an infinite quotient) goes to 0.
    if (!(p > 0))
        return 0;
    // Values past the top clamp to count, so a value above maxValue shows at the last position.
    return p >= count ? count : int(p);
}

double FloatKnobSlider::valueAt(int position, double minValue, double maxValue, double step)
{
    // The last position can overshoot: min 0, max 1 and step 0.4 give count trunc(2.5 + 0.5) = 3,
    // and 3 * 0.4 = 1.2 is capped to 1.
    return std::min(position * step + minValue, maxValue);
}

void FloatKnobSlider::onValueChanged(double v)
{
    value = v;
    if (count < 0)
        return;
    const QSignalBlocker quiet(control);
    control->setValue(position(value, minValue, changeStep, count));
}

void FloatKnobSlider::onMinValueChanged(double v)
{
    minValue = v;
    updateRange();
}

void FloatKnobSlider::onMaxValueChanged(double v)
{
    maxValue = v;
    updateRange();
}

void FloatKnobSlider::onChangeStepChanged(double v)
{
    changeStep = v;
    updateRange();
}

void FloatKnobSlider::onSliderValueChanged(int p)
{
    if (count >= 0)
        emit valueRequested(valueAt(p, minValue, maxValue, changeStep));
}

void FloatKnobSlider::updateRange()
{
    count = positionCount(minValue, maxValue, changeStep);
    {
        const QSignalBlocker quiet(control);
        // An unusable range (count -1) leaves the control at 0..0.
        control->setMaximum(std::max(count, 0));
    }
    // The stored value is placed again against the new range, or left unplaced when the range is
    // unusable.
    onValueChanged(value);
    updateEnabled();
}

} // namespace Media
