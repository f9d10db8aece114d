#include "IntKnobSlider.h"

#include <QAbstractSlider>
#include <QDial>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

namespace Media {

IntKnobSlider::IntKnobSlider(QObject *parent, Ptr<IntKnob> knob, QAbstractSlider *slider)
    : KnobWidget(parent, knob, slider)
    , slider(slider)
{
    slider->setTracking(false);
    IntKnob *k = knob.data();
    connect(k, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
    connect(k, SIGNAL(minValueChanged(int)), this, SLOT(onMinValueChanged(int)));
    connect(k, SIGNAL(maxValueChanged(int)), this, SLOT(onMaxValueChanged(int)));
    connect(k, SIGNAL(changeStepChanged(int)), this, SLOT(onChangeStepChanged(int)));
    connect(slider, SIGNAL(valueChanged(int)), k, SLOT(requestValue(int)));
}

void IntKnobSlider::setUp(const KnobSnapshot &state)
{
    KnobWidget::setUp(state);
    if (auto *dial = qobject_cast<QDial *>(slider))
        dial->setWrapping(state.wrapping);
    const QSignalBlocker quiet(slider);
    slider->setRange(state.intMin, state.intMax);
    onChangeStepChanged(state.intStep);
    slider->setValue(state.intValue);
}

int IntKnobSlider::pageStep(int step)
{
    const qint64 page = qint64(step) * 10;
    return int(std::clamp<qint64>(page, 0, std::numeric_limits<int>::max()));
}

void IntKnobSlider::onValueChanged(int value)
{
    const QSignalBlocker quiet(slider);
    slider->setValue(value);
}

void IntKnobSlider::onMinValueChanged(int value)
{
    const QSignalBlocker quiet(slider);
    slider->setMinimum(value);
}

void IntKnobSlider::onMaxValueChanged(int value)
{
    const QSignalBlocker quiet(slider);
    slider->setMaximum(value);
}

void IntKnobSlider::onChangeStepChanged(int value)
{
    // A negative step would turn the arrow keys round.
    slider->setSingleStep(std::max(value, 0));
    slider->setPageStep(pageStep(value));
}

} // namespace Media
