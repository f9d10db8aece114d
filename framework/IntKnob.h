#pragma once

#include "Knob.h"

namespace Media {

// An integer knob. Requests are clamped to [minValue, maxValue]; the change
// step and wrapping only steer the widgets that edit it. Thread: as Knob.
class IntKnob : public Knob
{
    Q_OBJECT
public:
    IntKnob(const QString &name, int value);
    IntKnob(const QString &name, int value, Ptr<Panel> panel);

    int value() const { return current; }
    int setValue(int v);

    int minValue() const { return minimum; }
    int maxValue() const { return maximum; }
    int changeStep() const { return step; }
    // The current value is not clamped to a new range.
    IntKnob *setMinValue(int v);
    IntKnob *setMaxValue(int v);
    IntKnob *setChangeStep(int v);
    IntKnob *resetMinValue();
    IntKnob *resetMaxValue();

    bool isWrapping() const { return wrapping; }
    void setWrapping(bool on) { wrapping = on; }

    void setVariant(const QVariant &v) override;
    void emitAll() override;

public slots:
    void requestValue(int v);
    void requestVariant(const QVariant &v) override;

signals:
    void valueRequested(int value);
    void valueChanged(int value);
    void minValueChanged(int value);
    void maxValueChanged(int value);
    void changeStepChanged(int value);

private:
    int current;
    int minimum;
    int maximum;
    int step = 1;
    bool wrapping = false;
};

} // namespace Media

MEDIA_DECLARE_PTR(IntKnob)
