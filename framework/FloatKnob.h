#pragma once

#include "RangeKnob.h"

namespace Media {

// A floating-point knob. Requests are clamped to [minValue, maxValue] and
// compared exactly; NaN is refused everywhere. The change step and wrapping
// only steer the widgets that edit it. Thread: as Knob.
class FloatKnob : public RangeKnob<FloatKnob, double>
{
    Q_OBJECT
public:
    FloatKnob(const QString &name, double value);
    FloatKnob(const QString &name, double value, Ptr<Panel> panel);

public slots:
    void requestValue(double v);
    void requestVariant(const QVariant &v) override { RangeKnob::requestVariant(v); }

signals:
    void valueRequested(double value);
    void valueChanged(double value);
    void minValueChanged(double value);
    void maxValueChanged(double value);
    void changeStepChanged(double value);
};

} // namespace Media

MEDIA_DECLARE_PTR(FloatKnob)
