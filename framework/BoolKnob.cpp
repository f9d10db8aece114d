/*
 * Implements the on/off knob. setValue stores and signals a change, while requestValue first
 * offers the change to listeners of valueRequested.
 */
#include "BoolKnob.h"

MEDIA_REGISTER_PTR(BoolKnob)

namespace Media {

BoolKnob::BoolKnob(const QString &name, bool value)
    : Knob(name, value)
    , current(value)
{
    announce();
}

BoolKnob::BoolKnob(const QString &name, bool value, Ptr<Panel> panel)
    : Knob(name, value, panel)
    , current(value)
{
    announce();
}

bool BoolKnob::setValue(bool v)
{
    // An unchanged value emits nothing.
    if (v == current)
        return current;
    current = v;
    storeVariant(v);
    // Qualified, so this class's emitAll runs here even if a subclass overrides it.
    BoolKnob::emitAll();
    return current;
}

void BoolKnob::emitAll()
{
    emit valueChanged(current);
    Knob::emitAll();
}

void BoolKnob::requestValue(bool v)
{
    if (v == current)
        return;
    // If no listener takes the request, the value is set here directly.
    if (!offerRequest(
                QMetaMethod::fromSignal(&BoolKnob::valueRequested), [&] { emit valueRequested(v); },
                v))
        setValue(v);
}

void BoolKnob::setVariant(const QVariant &v)
{
    // Variants that cannot become a bool are ignored.
    if (v.canConvert<bool>())
        setValue(v.toBool());
}

void BoolKnob::requestVariant(const QVariant &v)
{
    if (v.canConvert<bool>())
        requestValue(v.toBool());
}

} // namespace Media
