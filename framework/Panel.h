#pragma once

#include "Ptr.h"
#include "Resource.h"

#include <QVariant>

namespace Media {

class Engine;
class Knob;

// The container of one engine's knobs (its children, in the order they were
// added) and the engine's unit of configuration. Lives in its engine's
// thread. Made by the engine's constructor, which keeps a handle to it; the
// panel keeps one to the engine, and remove() breaks that cycle from the
// engine's side.
class Panel : public Resource
{
    Q_OBJECT
public:
    explicit Panel(Ptr<Engine> engine);
    ~Panel() override;

    // Exact, case-sensitive name; null when there is none.
    Ptr<Knob> findKnob(const QString &name) const;

    // Value: a map from knob name to value. Each entry is requested, not set,
    // so the knob normalises it and its engine decides. False when value is
    // not a map.
    bool loadConfig(const QVariant &value);
    // Adds the persistent, valid, named knobs to the map in value; leaves
    // value alone when there is none.
    void saveConfig(QVariant &value) const;

    Ptr<Engine> engine;

public slots:
    void remove() override;
};

} // namespace Media

MEDIA_DECLARE_PTR(Panel)
