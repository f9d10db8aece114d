#include "FloatKnob.h"

namespace Media {

namespace {

const int floatKnobPtrTypeId = qRegisterMetaType<Ptr<FloatKnob>>("Media::Ptr<FloatKnob>");

} // namespace

FloatKnob::FloatKnob(const QString &name, double value)
    : RangeKnob(name, value)
{
    announce();
}

FloatKnob::FloatKnob(const QString &name, double value, Ptr<Panel> panel)
    : RangeKnob(name, value, panel)
{
    announce();
}

void FloatKnob::requestValue(double v)
{
    requestNumber(v);
}

} // namespace Media
