#pragma once

#include "IntKnob.h"
#include "RangeKnobWidget.h"

#include <QAbstractSlider>

namespace Media {

// An int knob on a slider, dial or scroll bar: range and step from the knob,
// a page of ten steps; a drag reports on release. GUI thread.
class IntKnobSlider : public RangeKnobWidget<IntKnobSlider, IntKnob, QAbstractSlider>
{
    Q_OBJECT
    friend class RangeKnobWidget<IntKnobSlider, IntKnob, QAbstractSlider>;

public:
    IntKnobSlider(QObject *parent, Ptr<IntKnob> knob, QAbstractSlider *slider);

    void setUp(const KnobSnapshot &state) override;

    // Ten steps, kept within int.
    static int pageStep(int step);

private slots:
    void onValueChanged(int value);
    void onMinValueChanged(int value) { showMinimum(value); }
    void onMaxValueChanged(int value) { showMaximum(value); }
    void onChangeStepChanged(int value);
};

} // namespace Media
