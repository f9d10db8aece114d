/*
 * Keeps a void* value beside its variant form: setValue and setVariant store and announce it
 * directly, while requestValue and requestVariant go through the engine's request protocol.
 */
#include "PointerKnob.h"

MEDIA_REGISTER_PTR(PointerKnob)

namespace Media {

PointerKnob::PointerKnob(const QString &name, void *value)
    : Knob(name, QVariant::fromValue(value))
    , current(value)
{
    announce();
}

PointerKnob::PointerKnob(const QString &name, void *value, Ptr<Panel> panel)
    : Knob(name, QVariant::fromValue(value), panel)
    , current(value)
{
    announce();
}

void *PointerKnob::setValue(void *v)
{
    if (v == current)
        return current;
    current = v;
    // The variant copy is stored silently, so variantChanged comes once, from emitAll, after
    // valueChanged.
    storeVariant(QVariant::fromValue(v));
    PointerKnob::emitAll();
    return current;
}

void PointerKnob::emitAll()
{
    emit valueChanged(current);
    Knob::emitAll();
}

void PointerKnob::requestValue(void *v)
{
    if (v == current)
        return;
    // Offers the typed valueRequested signal first; when the engine listens to neither request
    // signal, the knob applies the value itself.
    if (!offerRequest(
                QMetaMethod::fromSignal(&PointerKnob::valueRequested),
                [&] { emit valueRequested(v); }, QVariant::fromValue(v)))
        setValue(v);
}

bool PointerKnob::toPointer(const QVariant &v, void **out)
{
    // Only a void* variant converts to void*; numbers, texts and object
    // pointers do not.
    if (v.userType() != QMetaType::VoidStar)
        return false;
    *out = v.value<void *>();
    return true;
}

void PointerKnob::setVariant(const QVariant &v)
{
    void *p = nullptr;
    if (toPointer(v, &p))
        setValue(p);
}

void PointerKnob::requestVariant(const QVariant &v)
{
    void *p = nullptr;
    if (toPointer(v, &p))
        requestValue(p);
}

} // namespace Media
