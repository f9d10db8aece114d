#include "IntKnob.h"

#include <limits>

namespace Media {

namespace {

const int intKnobPtrTypeId = qRegisterMetaType<Ptr<IntKnob>>("Media::Ptr<IntKnob>");

} // namespace

IntKnob::IntKnob(const QString &name, int value)
    : Knob(name, value)
    , current(value)
    , minimum(std::numeric_limits<int>::min())
    , maximum(std::numeric_limits<int>::max())
{
    announce();
}

IntKnob::IntKnob(const QString &name, int value, Ptr<Panel> panel)
    : Knob(name, value, panel)
    , current(value)
    , minimum(std::numeric_limits<int>::min())
    , maximum(std::numeric_limits<int>::max())
{
    announce();
}

int IntKnob::setValue(int v)
{
    if (v == current)
        return current;
    current = v;
    storeVariant(v);
    IntKnob::emitAll();
    return current;
}

void IntKnob::emitAll()
{
    emit valueChanged(current);
    Knob::emitAll();
}

IntKnob *IntKnob::setMinValue(int v)
{
    if (v == minimum)
        return this;
    minimum = v;
    emit minValueChanged(v);
    return this;
}

IntKnob *IntKnob::setMaxValue(int v)
{
    if (v == maximum)
        return this;
    maximum = v;
    emit maxValueChanged(v);
    return this;
}

IntKnob *IntKnob::setChangeStep(int v)
{
    if (v == step)
        return this;
    step = v;
    emit changeStepChanged(v);
    return this;
}

IntKnob *IntKnob::resetMinValue()
{
    return setMinValue(std::numeric_limits<int>::min());
}

IntKnob *IntKnob::resetMaxValue()
{
    return setMaxValue(std::numeric_limits<int>::max());
}

void IntKnob::requestValue(int v)
{
    // With minValue above maxValue, anything not below minValue gives maxValue.
    const int n = v < minimum ? minimum : qMin(v, maximum);
    if (n == current)
        return;
    if (!offerRequest(
                SIGNAL(valueRequested(int)), [&] { emit valueRequested(n); }, n))
        setValue(n);
}

void IntKnob::setVariant(const QVariant &v)
{
    int n = 0;
    if (toInt(v, &n))
        setValue(n);
}

void IntKnob::requestVariant(const QVariant &v)
{
    int n = 0;
    if (toInt(v, &n))
        requestValue(n);
}

} // namespace Media
