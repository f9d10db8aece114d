/*
 * Defines the scheduler interface's virtual destructor out of line.
 */
#include "AbstractScheduler.h"

namespace Media {

AbstractScheduler::~AbstractScheduler() = default;

} // namespace Media
