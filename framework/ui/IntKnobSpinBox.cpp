/*
 * Binds an int knob to a spin box and keeps the knob's last announced value, so that showKnobValue
 * can put it back over refused text.
 */
#include "IntKnobSpinBox.h"

namespace Media {

IntKnobSpinBox::IntKnobSpinBox(QObject *parent, Ptr<IntKnob> knob, QSpinBox *spinBox)
    : RangeKnobWidget(parent, knob, spinBox)
{
    // Without keyboard tracking, typed digits are not reported one keystroke at a time.
    spinBox->setKeyboardTracking(false);
    followRange();
    followChangeStep();
    requestWidgetValue();
}

void IntKnobSpinBox::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    const QSignalBlocker quiet(control);
    control->setRange(state.intMin, state.intMax);
    control->setSingleStep(state.intStep);
    value = state.intValue;
    control->setValue(value);
}

void IntKnobSpinBox::showKnobValue()
{
    onValueChanged(value);
}

void IntKnobSpinBox::onValueChanged(int v)
{
    value = v;
    const QSignalBlocker quiet(control);
    control->setValue(v);
}

} // namespace Media
