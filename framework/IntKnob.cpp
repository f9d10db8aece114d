#include "IntKnob.h"

namespace Media {

namespace {

const int intKnobPtrTypeId = qRegisterMetaType<Ptr<IntKnob>>("Media::Ptr<IntKnob>");

} // namespace

IntKnob::IntKnob(const QString &name, int value)
    : RangeKnob(name, value)
{
    announce();
}

IntKnob::IntKnob(const QString &name, int value, Ptr<Panel> panel)
    : RangeKnob(name, value, panel)
{
    announce();
}

void IntKnob::requestValue(int v)
{
    requestNumber(v);
}

} // namespace Media
