/*
 * Binds an int knob to a slider, dial or scroll bar. Knob changes are applied with the control's
 * signals blocked, while a drag is reported only on release.
 */
#include "IntKnobSlider.h"

#include <QDial>

#include <algorithm>
#include <limits>

namespace Media {

IntKnobSlider::IntKnobSlider(QObject *parent, Ptr<IntKnob> knob, QAbstractSlider *slider)
    : RangeKnobWidget(parent, knob, slider)
{
    // Without tracking, valueChanged comes only on release, not during the drag.
    slider->setTracking(false);
    followRange();
    followChangeStep();
    requestWidgetValue();
}

void IntKnobSlider::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    if (auto *dial = qobject_cast<QDial *>(control))
        dial->setWrapping(state.wrapping);
    const QSignalBlocker quiet(control);
    control->setRange(state.intMin, state.intMax);
    // Reused so that the snapshot's step gets the same clamping as a later change.
    onChangeStepChanged(state.intStep);
    control->setValue(state.intValue);
}

int IntKnobSlider::pageStep(int step)
{
    const qint64 page = qint64(step) * 10;
    // Example: a step of 300000000 gives 3000000000, clamped to the int maximum; a negative step
    // gives a page of 0.
    return int(std::clamp<qint64>(page, 0, std::numeric_limits<int>::max()));
}

void IntKnobSlider::onValueChanged(int value)
{
    const QSignalBlocker quiet(control);
    control->setValue(value);
}

void IntKnobSlider::onChangeStepChanged(int value)
{
    // A negative step would turn the arrow keys round.
    control->setSingleStep(std::max(value, 0));
    control->setPageStep(pageStep(value));
}

} // namespace Media
