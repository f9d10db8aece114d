#include "AbstractTimer.h"

namespace Media {

AbstractTimer::AbstractTimer(int ticksPerSecond)
    : ticksPerSecond(ticksPerSecond)
    , tickFrequency(ticksPerSecond)
    , secondsPerTick(1.0 / ticksPerSecond)
{ }

AbstractTimer::~AbstractTimer() = default;

} // namespace Media
