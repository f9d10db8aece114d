#pragma once

#include "Valve.h"

namespace Media {

// A valve of direction 1: it sends cells; no meta-object of its own.
class Outlet : public Valve
{
public:
    explicit Outlet(const QString &name);
    Outlet(const QString &name, Ptr<Engine> engine);
    ~Outlet() override;
};

} // namespace Media
