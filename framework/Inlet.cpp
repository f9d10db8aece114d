/*
 * Constructs receiving valves, with or without an engine, by passing the inlet direction to Valve.
 */
#include "Inlet.h"

#include "Engine.h"

namespace Media {

Inlet::Inlet(const QString &name)
    : Valve(InletDirection, name)
{ }

Inlet::Inlet(const QString &name, Ptr<Engine> engine)
    : Valve(InletDirection, name, engine)
{ }

Inlet::~Inlet() = default;

} // namespace Media
