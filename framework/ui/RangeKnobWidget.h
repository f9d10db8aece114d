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
        connect(typedKnob(), &K::valueChanged, self(), &Self::onValueChanged);
        connect(typedKnob(), &K::minValueChanged, self(), &Self::onMinValueChanged);
        connect(typedKnob(), &K::maxValueChanged, self(), &Self::onMaxValueChanged);
    }
    void followChangeStep()
    {
        connect(typedKnob(), &K::changeStepChanged, self(), &Self::onChangeStepChanged);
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
