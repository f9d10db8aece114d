#pragma once

#include "Ptr.h"
#include "Resource.h"

namespace Media {

class Engine;

// The container of one engine's knobs (its children) and the engine's unit of
// configuration. Lives in its engine's thread. Made by the engine's
// constructor, which keeps a handle to it; the panel keeps one to the engine,
// and remove() breaks that cycle from the engine's side.
class Panel : public Resource
{
    Q_OBJECT
public:
    explicit Panel(Ptr<Engine> engine);
    ~Panel() override;

    Ptr<Engine> engine;

public slots:
    void remove() override;
};

} // namespace Media

MEDIA_DECLARE_PTR(Panel)
