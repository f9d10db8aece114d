#pragma once

#include "Valve.h"

namespace Media {

// A valve of direction 0: it receives cells; no meta-object of its own.
class Inlet : public Valve
{
public:
    explicit Inlet(const QString &name);
    Inlet(const QString &name, Ptr<Engine> engine);
    ~Inlet() override;
};

} // namespace Media
