#pragma once

#include "IntKnob.h"
#include "KnobWidget.h"

class QAbstractSlider;

namespace Media {

// An int knob on a slider, dial or scroll bar: range and step from the knob,
// a page of ten steps; a drag reports on release. GUI thread.
class IntKnobSlider : public KnobWidget
{
    Q_OBJECT
public:
    IntKnobSlider(QObject *parent, Ptr<IntKnob> knob, QAbstractSlider *slider);

    void setUp(const KnobSnapshot &state) override;

    // Ten steps, kept within int.
    static int pageStep(int step);

private slots:
    void onValueChanged(int value);
    void onMinValueChanged(int value);
    void onMaxValueChanged(int value);
    void onChangeStepChanged(int value);

private:
    QAbstractSlider *slider;
};

} // namespace Media
