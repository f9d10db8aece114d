/*
 * Implements the counted trigger. requestActivated offers an action number to listeners; setValue
 * records it as performed and signals.
 */
#include "ActionKnob.h"

MEDIA_REGISTER_PTR(ActionKnob)

namespace Media {

ActionKnob::ActionKnob(const QString &name)
    : Knob(name, QVariant())
{
    // Action counts are not kept as saved state.
    setPersistent(false);
    announce();
}

ActionKnob::ActionKnob(const QString &name, Ptr<Panel> panel)
    : Knob(name, QVariant(), panel)
{
    setPersistent(false);
    announce();
}

int ActionKnob::setValue(int n)
{
    // Acknowledging the same number again emits nothing.
    if (n == performed)
        return performed;
    performed = n;
    // After action n, the next request asks for n + 1.
    requested = n + 1;
    storeVariant(n);
    emit actionPerformed();
    Knob::emitAll();
    return performed;
}

void ActionKnob::requestAction()
{
    requestActivated(performed + 1);
}

void ActionKnob::requestActivated(int n)
{
    if (n == performed)
        return;
    requested = n;
    // If offerRequest does not take the request, the action is acknowledged here at once.
    if (!offerRequest(
                QMetaMethod::fromSignal(&ActionKnob::actionRequested),
                [&] { emit actionRequested(); }, n))
        setValue(requested);
    // Back to the idle value, whether the action was acknowledged or left to a listener.
    requested = performed + 1;
}

void ActionKnob::setVariant(const QVariant &v)
{
    int n = 0;
    // A variant that is not read as an int is ignored.
    if (toInt(v, &n))
        setValue(n);
}

void ActionKnob::requestVariant(const QVariant &v)
{
    int n = 0;
    if (toInt(v, &n))
        requestActivated(n);
}

} // namespace Media
