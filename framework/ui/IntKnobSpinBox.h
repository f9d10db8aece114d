#pragma once

#include "IntKnob.h"
#include "RangeKnobWidget.h"

#include <QSpinBox>

namespace Media {

// An int knob in a spin box: range and step from the knob; a value is
// reported when editing ends or an arrow is used. GUI thread.
class IntKnobSpinBox : public RangeKnobWidget<IntKnobSpinBox, IntKnob, QSpinBox>
{
    Q_OBJECT
    friend class RangeKnobWidget<IntKnobSpinBox, IntKnob, QSpinBox>;

public:
    IntKnobSpinBox(QObject *parent, Ptr<IntKnob> knob, QSpinBox *spinBox);

    void setUp(const KnobSnapshot &state) override;

protected:
    void showKnobValue() override;

private slots:
    void onValueChanged(int value);
    void onMinValueChanged(int value) { showMinimum(value); }
    void onMaxValueChanged(int value) { showMaximum(value); }
    void onChangeStepChanged(int value) { control->setSingleStep(value); }

private:
    // The knob's, as last announced.
    int value = 0;
};

} // namespace Media
