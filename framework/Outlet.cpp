/*
 * Constructs sending valves, with or without an engine, by passing the outlet direction to Valve.
 */
#include "Outlet.h"

#include "Engine.h"

namespace Media {

Outlet::Outlet(const QString &name)
    : Valve(OutletDirection, name)
{ }

Outlet::Outlet(const QString &name, Ptr<Engine> engine)
    : Valve(OutletDirection, name, engine)
{ }

Outlet::~Outlet() = default;

} // namespace Media
