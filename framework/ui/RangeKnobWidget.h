#pragma once

#include "KnobSnapshot.h"
#include "KnobWidget.h"

#include <QSignalBlocker>

#include <type_traits>

namespace Media {

// What the adaptors of int and float knobs share: they follow the knob's
// value and range, and some its change step, each through a slot of its own.
//
// Self is the adaptor, K its knob type (IntKnob or FloatKnob), W its widget
// class. Self declares the slots, since moc reads no templates, makes this
// class a friend so that it can connect them, and connects them from its own
// constructor, once it is a Self. GUI thread.
template<class Self, class K, class W>
class RangeKnobWidget : public KnobWidget
{
protected:
    using T = decltype(std::declval<K>().value());

    RangeKnobWidget(QObject *parent, const Ptr<K> &knob, W *control)
        : KnobWidget(parent, knob, control)
        , control(control)
    { }

    void followRange()
    {
        // By signature, without a slot object: see KnobWidget.h.
        if constexpr (std::is_same_v<T, int>) {
            connect(typedKnob(), SIGNAL(valueChanged(int)), self(), SLOT(onValueChanged(int)));
            connect(typedKnob(), SIGNAL(minValueChanged(int)), self(), SLOT(onMinValueChanged(int)));
            connect(typedKnob(), SIGNAL(maxValueChanged(int)), self(), SLOT(onMaxValueChanged(int)));
        } else {
            connect(typedKnob(), SIGNAL(valueChanged(double)), self(),
                    SLOT(onValueChanged(double)));
            connect(typedKnob(), SIGNAL(minValueChanged(double)), self(),
                    SLOT(onMinValueChanged(double)));
            connect(typedKnob(), SIGNAL(maxValueChanged(double)), self(),
                    SLOT(onMaxValueChanged(double)));
        }
    }
    void followChangeStep()
    {
        if constexpr (std::is_same_v<T, int>)
            connect(typedKnob(), SIGNAL(changeStepChanged(int)), self(),
                    SLOT(onChangeStepChanged(int)));
        else
            connect(typedKnob(), SIGNAL(changeStepChanged(double)), self(),
                    SLOT(onChangeStepChanged(double)));
    }
    // The widget's own value, as the user sets it, goes to the knob; by
    // signature, without a slot object: see KnobWidget.h.
    void requestWidgetValue()
    {
        if constexpr (std::is_same_v<T, int>)
            connect(control, SIGNAL(valueChanged(int)), typedKnob(), SLOT(requestValue(int)));
        else
            connect(control, SIGNAL(valueChanged(double)), typedKnob(),
                    SLOT(requestValue(double)));
    }

    // A spin box or slider shows the knob's bounds without answering them.
    void showMinimum(T v)
    {
        const QSignalBlocker quiet(control);
        control->setMinimum(v);
    }
    void showMaximum(T v)
    {
        const QSignalBlocker quiet(control);
        control->setMaximum(v);
    }

    // The int fields of the snapshot for an int knob, the double ones otherwise.
    static T valueOf(const KnobSnapshot &s) { return pick(s.intValue, s.value); }
    static T minOf(const KnobSnapshot &s) { return pick(s.intMin, s.minValue); }
    static T maxOf(const KnobSnapshot &s) { return pick(s.intMax, s.maxValue); }
    static T stepOf(const KnobSnapshot &s) { return pick(s.intStep, s.changeStep); }

    W *const control;

private:
    Self *self() { return static_cast<Self *>(this); }
    K *typedKnob() const { return static_cast<K *>(knob().data()); }

    static T pick(int forInt, double forDouble)
    {
        if constexpr (std::is_same_v<T, int>)
            return forInt;
        else
            return forDouble;
    }
};

} // namespace Media
