/*
 * Holds a text knob's value. setValue stores a new value and emits valueChanged plus the base
 * signals; it does nothing when the value is unchanged. requestValue drops text that is unchanged
 * or fails a whole-pattern match, then offers the request to valueRequested, and sets the value
 * itself when offerRequest returns false.
 */
#include "StringKnob.h"

MEDIA_REGISTER_PTR(StringKnob)

namespace Media {

StringKnob::StringKnob(const QString &name, const QString &value)
    : Knob(name, value)
    , current(value)
{
    announce();
}

StringKnob::StringKnob(const QString &name, const QString &value, Ptr<Panel> panel)
    : Knob(name, value, panel)
    , current(value)
{
    announce();
}

QString StringKnob::setValue(const QString &v)
{
    if (v == current)
        return current;
    current = v;
    storeVariant(v);
    // The qualified call runs this class's emitAll even when a subclass overrides it.
    StringKnob::emitAll();
    return current;
}

void StringKnob::emitAll()
{
    emit valueChanged(current);
    Knob::emitAll();
}

void StringKnob::setRegExp(const QRegExp &rx)
{
    pattern = rx;
    emit regExpChanged(pattern);
}

void StringKnob::requestValue(const QString &v)
{
    // exactMatch needs the whole text to match; the default pattern .* accepts any text, even an
    // empty one.
    if (v == current || !pattern.exactMatch(v))
        return;
    if (!offerRequest(
                QMetaMethod::fromSignal(&StringKnob::valueRequested),
                [&] { emit valueRequested(v); }, v))
        setValue(v);
}

void StringKnob::setVariant(const QVariant &v)
{
    if (v.canConvert<QString>())
        setValue(v.toString());
}

void StringKnob::requestVariant(const QVariant &v)
{
    if (v.canConvert<QString>())
        requestValue(v.toString());
}

} // namespace Media
