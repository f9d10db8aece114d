#pragma once

#include "Ptr.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>

namespace Media {
class Factory;
}

// The warnings about the configuration at load: keys that name no engine or
// no knob, and values that their knobs cannot take as written. A save drops
// or replaces both, so they are named while they can be mended.
class ConfigKeyReport
{
public:
    // Takes in the knob names of each engine of a factory. In the factory's
    // thread.
    void addFactory(const Media::Ptr<Media::Factory> &factory);
    // Before loading: the keys of `config` that name no engine taken in, or
    // no knob of theirs.
    void warnUnusedKeys(const QVariantMap &config) const;
    // After loading: `used` is what a save collects right after.
    static void warnChangedValues(const QVariantMap &written, const QVariantMap &used);

private:
    // Of every engine, by engine name.
    QHash<QString, QStringList> knobNames;
};
