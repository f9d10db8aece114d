/*
 * Calls switchOnOff on the held factory, with the flag fixed at construction.
 */
#include "CompanySwitchJob.h"

namespace Media {

CompanySwitchJob::CompanySwitchJob(Ptr<Factory> factory, bool on)
    : factory(std::move(factory))
    , on(on)
{
    noReply = true;
    autoDelete = true;
}

void CompanySwitchJob::run()
{
    factory->switchOnOff(on);
}

} // namespace Media
