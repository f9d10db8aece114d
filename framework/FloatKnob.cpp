/*
 * Builds double knobs through RangeKnob and announces each to its panel; requestValue passes the
 * number to RangeKnob's request path.
 */
#include "FloatKnob.h"

MEDIA_REGISTER_PTR(FloatKnob)

namespace Media {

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
