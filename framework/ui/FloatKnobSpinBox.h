#pragma once

#include "FloatKnob.h"
#include "RangeKnobWidget.h"

#include <QDoubleSpinBox>

namespace Media {

// A float knob in a double spin box: range and step from the knob, as many
// decimals as the step and the range need; a value is reported when editing
// ends or an arrow is used. GUI thread.
class FloatKnobSpinBox : public RangeKnobWidget<FloatKnobSpinBox, FloatKnob, QDoubleSpinBox>
{
    Q_OBJECT
    friend class RangeKnobWidget<FloatKnobSpinBox, FloatKnob, QDoubleSpinBox>;

public:
    FloatKnobSpinBox(QObject *parent, Ptr<FloatKnob> knob, QDoubleSpinBox *spinBox);

    void setUp(const KnobSnapshot &state) override;

    // Decimals needed to show x: 0 to 6, 0 from a million up.
    static int decimalsForValue(double x);

protected:
    void showKnobValue() override;

private slots:
    void onValueChanged(double value);
    void onMinValueChanged(double value);
    void onMaxValueChanged(double value);
    void onChangeStepChanged(double value);

private:
    void updateDecimals();

    // The knob's, as last announced; the spin box rounds its own copies.
    double value = 0;
    double minValue = 0;
    double maxValue = 0;
    double changeStep = 1;
};

} // namespace Media
