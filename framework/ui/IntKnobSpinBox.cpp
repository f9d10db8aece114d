#include "IntKnobSpinBox.h"

#include <QSignalBlocker>
#include <QSpinBox>

namespace Media {

IntKnobSpinBox::IntKnobSpinBox(QObject *parent, Ptr<IntKnob> knob, QSpinBox *spinBox)
    : KnobWidget(parent, knob, spinBox)
    , spinBox(spinBox)
{
    spinBox->setKeyboardTracking(false);
    IntKnob *k = knob.data();
    connect(k, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
    connect(k, SIGNAL(minValueChanged(int)), this, SLOT(onMinValueChanged(int)));
    connect(k, SIGNAL(maxValueChanged(int)), this, SLOT(onMaxValueChanged(int)));
    connect(k, SIGNAL(changeStepChanged(int)), this, SLOT(onChangeStepChanged(int)));
    connect(spinBox, SIGNAL(valueChanged(int)), k, SLOT(requestValue(int)));
}

void IntKnobSpinBox::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    const QSignalBlocker quiet(spinBox);
    spinBox->setRange(state.intMin, state.intMax);
    spinBox->setSingleStep(state.intStep);
    value = state.intValue;
    spinBox->setValue(value);
}

void IntKnobSpinBox::showKnobValue()
{
    onValueChanged(value);
}

void IntKnobSpinBox::onValueChanged(int v)
{
    value = v;
    const QSignalBlocker quiet(spinBox);
    spinBox->setValue(v);
}

void IntKnobSpinBox::onMinValueChanged(int v)
{
    const QSignalBlocker quiet(spinBox);
    spinBox->setMinimum(v);
}

void IntKnobSpinBox::onMaxValueChanged(int v)
{
    const QSignalBlocker quiet(spinBox);
    spinBox->setMaximum(v);
}

void IntKnobSpinBox::onChangeStepChanged(int v)
{
    spinBox->setSingleStep(v);
}

} // namespace Media
