#pragma once

#include "FloatKnob.h"
#include "RangeKnobWidget.h"

#include <QAbstractSlider>

namespace Media {

// A float knob on a slider, dial or scroll bar: positions 0 to N, one per
// step from minValue; a drag reports on release. A range that is not finite,
// a step that is not positive or more positions than a slider holds leave
// the slider disabled. GUI thread.
class FloatKnobSlider : public RangeKnobWidget<FloatKnobSlider, FloatKnob, QAbstractSlider>
{
    Q_OBJECT
    friend class RangeKnobWidget<FloatKnobSlider, FloatKnob, QAbstractSlider>;

public:
    FloatKnobSlider(QObject *parent, Ptr<FloatKnob> knob, QAbstractSlider *slider);

    void setUp(const KnobSnapshot &state) override;

    // The slider arithmetic, in double and clamped before any conversion.
    // N for the range and step; -1 when they give no usable slider.
    static int positionCount(double minValue, double maxValue, double step);
    // The position of x, within 0 to count.
    static int position(double x, double minValue, double step, int count);
    // The value a position requests, never above maxValue.
    static double valueAt(int position, double minValue, double maxValue, double step);

signals:
    void valueRequested(double value);

private slots:
    void onValueChanged(double value);
    void onMinValueChanged(double value);
    void onMaxValueChanged(double value);
    void onChangeStepChanged(double value);
    void onSliderValueChanged(int position);

protected:
    bool isUsable() const override { return count >= 0; }

private:
    void updateRange();

    double value = 0;
    double minValue = 0;
    double maxValue = 0;
    double changeStep = 1;
    int count = -1;
};

} // namespace Media
