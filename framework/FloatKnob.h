#pragma once

#include "Knob.h"

namespace Media {

// A floating-point knob. Requests are clamped to [minValue, maxValue] and
// compared exactly; NaN is refused everywhere. The change step and wrapping
// only steer the widgets that edit it. Thread: as Knob.
class FloatKnob : public Knob
{
    Q_OBJECT
public:
    FloatKnob(const QString &name, double value);
    FloatKnob(const QString &name, double value, Ptr<Panel> panel);

    double value() const { return current; }
    double setValue(double v);

    double minValue() const { return minimum; }
    double maxValue() const { return maximum; }
    double changeStep() const { return step; }
    // The current value is not clamped to a new range.
    FloatKnob *setMinValue(double v);
    FloatKnob *setMaxValue(double v);
    FloatKnob *setChangeStep(double v);
    FloatKnob *resetMinValue();
    FloatKnob *resetMaxValue();

    bool isWrapping() const { return wrapping; }
    void setWrapping(bool on) { wrapping = on; }

    void setVariant(const QVariant &v) override;
    void emitAll() override;

public slots:
    void requestValue(double v);
    void requestVariant(const QVariant &v) override;

signals:
    void valueRequested(double value);
    void valueChanged(double value);
    void minValueChanged(double value);
    void maxValueChanged(double value);
    void changeStepChanged(double value);

private:
    double current;
    double minimum;
    double maximum;
    double step = 1.0;
    bool wrapping = false;
};

} // namespace Media

MEDIA_DECLARE_PTR(FloatKnob)
