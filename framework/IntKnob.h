#pragma once

#include "RangeKnob.h"

namespace Media {

// An integer knob. Requests are clamped to [minValue, maxValue]; the change
// step and wrapping only steer the widgets that edit it. Thread: as Knob.
class IntKnob : public RangeKnob<IntKnob, int>
{
    Q_OBJECT
public:
    IntKnob(const QString &name, int value);
    IntKnob(const QString &name, int value, Ptr<Panel> panel);

public slots:
    void requestValue(int v);
    void requestVariant(const QVariant &v) override { RangeKnob::requestVariant(v); }

signals:
    void valueRequested(int value);
    void valueChanged(int value);
    void minValueChanged(int value);
    void maxValueChanged(int value);
    void changeStepChanged(int value);
};

} // namespace Media

MEDIA_DECLARE_PTR(IntKnob)
