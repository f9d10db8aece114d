#pragma once

#include "Factory.h"
#include "Ptr.h"

#include <QString>

namespace Media {
class Engine;
}

// Makes a tracking engine of the named class in `factory` (the calling thread
// must be the factory's). An unknown class is a fatal error of our own code.
Media::Engine *makeTrackingEngine(const QString &className, const QString &name,
                                  const Media::Ptr<Media::Factory> &factory);
