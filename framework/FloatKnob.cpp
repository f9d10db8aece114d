#include "FloatKnob.h"

#include <cmath>
#include <limits>

namespace Media {

namespace {

const int floatKnobPtrTypeId = qRegisterMetaType<Ptr<FloatKnob>>("Media::Ptr<FloatKnob>");

} // namespace

FloatKnob::FloatKnob(const QString &name, double value)
    : Knob(name, value)
    , current(value)
    , minimum(std::numeric_limits<double>::lowest())
    , maximum(std::numeric_limits<double>::max())
{
    announce();
}

FloatKnob::FloatKnob(const QString &name, double value, Ptr<Panel> panel)
    : Knob(name, value, panel)
    , current(value)
    , minimum(std::numeric_limits<double>::lowest())
    , maximum(std::numeric_limits<double>::max())
{
    announce();
}

double FloatKnob::setValue(double v)
{
    if (v == current || std::isnan(v))
        return current;
    current = v;
    storeVariant(v);
    FloatKnob::emitAll();
    return current;
}

void FloatKnob::emitAll()
{
    emit valueChanged(current);
    Knob::emitAll();
}

FloatKnob *FloatKnob::setMinValue(double v)
{
    if (v == minimum)
        return this;
    minimum = v;
    emit minValueChanged(v);
    return this;
}

FloatKnob *FloatKnob::setMaxValue(double v)
{
    if (v == maximum)
        return this;
    maximum = v;
    emit maxValueChanged(v);
    return this;
}

FloatKnob *FloatKnob::setChangeStep(double v)
{
    if (v == step)
        return this;
    step = v;
    emit changeStepChanged(v);
    return this;
}

FloatKnob *FloatKnob::resetMinValue()
{
    return setMinValue(std::numeric_limits<double>::lowest());
}

FloatKnob *FloatKnob::resetMaxValue()
{
    return setMaxValue(std::numeric_limits<double>::max());
}

void FloatKnob::requestValue(double v)
{
    // NaN would pass both range tests unchanged.
    if (std::isnan(v))
        return;
    // With minValue above maxValue, anything not below minValue gives maxValue.
    const double n = v < minimum ? minimum : qMin(v, maximum);
    if (n == current)
        return;
    if (!offerRequest(
                SIGNAL(valueRequested(double)), [&] { emit valueRequested(n); }, n))
        setValue(n);
}

void FloatKnob::setVariant(const QVariant &v)
{
    double n = 0;
    if (toDouble(v, &n))
        setValue(n);
}

void FloatKnob::requestVariant(const QVariant &v)
{
    double n = 0;
    if (toDouble(v, &n))
        requestValue(n);
}

} // namespace Media
