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
    spinBox->setValue(state.intValue);
}

void IntKnobSpinBox::onValueChanged(int value)
{
    const QSignalBlocker quiet(spinBox);
    spinBox->setValue(value);
}

void IntKnobSpinBox::onMinValueChanged(int value)
{
    const QSignalBlocker quiet(spinBox);
    spinBox->setMinimum(value);
}

void IntKnobSpinBox::onMaxValueChanged(int value)
{
    const QSignalBlocker quiet(spinBox);
    spinBox->setMaximum(value);
}

void IntKnobSpinBox::onChangeStepChanged(int value)
{
    spinBox->setSingleStep(value);
}

} // namespace Media
