#pragma once

#include "Knob.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace Media {

// What the int and the float knob share: a number that requests clamp to
// [minValue, maxValue], with a change step and a wrapping flag that only
// steer the widgets that edit it. The current value is not clamped to a new
// range. A float knob refuses NaN everywhere: it would pass both range tests.
//
// Self is the knob type itself. It declares the typed signals and slots,
// since moc reads no templates, and its request slot calls requestNumber;
// this class emits those signals through it. Thread: as Knob.
template<class Self, typename T>
class RangeKnob : public Knob
{
public:
    T value() const { return current; }
    T setValue(T v)
    {
        if (v == current || isNaN(v))
            return current;
        current = v;
        storeVariant(v);
        RangeKnob::emitAll();
        return current;
    }

    T minValue() const { return minimum; }
    T maxValue() const { return maximum; }
    T changeStep() const { return step; }
    Self *setMinValue(T v) { return setField(&minimum, v, &Self::minValueChanged); }
    Self *setMaxValue(T v) { return setField(&maximum, v, &Self::maxValueChanged); }
    Self *setChangeStep(T v) { return setField(&step, v, &Self::changeStepChanged); }
    Self *resetMinValue() { return setMinValue(std::numeric_limits<T>::lowest()); }
    Self *resetMaxValue() { return setMaxValue(std::numeric_limits<T>::max()); }

    bool isWrapping() const { return wrapping; }
    void setWrapping(bool on) { wrapping = on; }

    void setVariant(const QVariant &v) override
    {
        T n{};
        if (fromVariant(v, &n))
            setValue(n);
    }
    void emitAll() override
    {
        emit self()->valueChanged(current);
        Knob::emitAll();
    }
    void requestVariant(const QVariant &v) override
    {
        T n{};
        if (fromVariant(v, &n))
            self()->requestValue(n);
    }

protected:
    RangeKnob(const QString &name, T value)
        : Knob(name, value)
        , current(value)
    { }
    RangeKnob(const QString &name, T value, Ptr<Panel> panel)
        : Knob(name, value, std::move(panel))
        , current(value)
    { }

    // The request protocol for the typed request slot.
    void requestNumber(T v)
    {
        if (isNaN(v))
            return;
        // With minValue above maxValue, anything not below minValue gives maxValue.
        const T n = v < minimum ? minimum : qMin(v, maximum);
        if (n == current)
            return;
        if (!offerRequest(
                    QMetaMethod::fromSignal(&Self::valueRequested),
                    [&] { emit self()->valueRequested(n); }, n))
            setValue(n);
    }

private:
    Self *self() { return static_cast<Self *>(this); }

    Self *setField(T *field, T v, void (Self::*changed)(T))
    {
        if (v != *field) {
            *field = v;
            emit(self()->*changed)(v);
        }
        return self();
    }

    static bool isNaN(T v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return std::isnan(v);
        else
            return false;
    }
    static bool fromVariant(const QVariant &v, int *out) { return toInt(v, out); }
    static bool fromVariant(const QVariant &v, double *out) { return toDouble(v, out); }

    T current;
    T minimum = std::numeric_limits<T>::lowest();
    T maximum = std::numeric_limits<T>::max();
    T step = 1;
    bool wrapping = false;
};

} // namespace Media
