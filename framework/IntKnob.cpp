/*
 * Builds int knobs through RangeKnob and announces each; requestValue passes the value to
 * RangeKnob's requestNumber.
 */
#include "IntKnob.h"

MEDIA_REGISTER_PTR(IntKnob)

namespace Media {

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
