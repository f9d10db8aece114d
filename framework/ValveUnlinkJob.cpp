/*
 * Runs one side's unlinkIfPartnerIs in that valve's thread; formerPartner stays null unless that
 * side was unlinked.
 */
#include "ValveUnlinkJob.h"

#include "Valve.h"

namespace Media {

ValveUnlinkJob::ValveUnlinkJob(Valve *valve, const Valve *expectedPartner)
    : valve(valve)
    , expectedPartner(expectedPartner)
{ }

void ValveUnlinkJob::run()
{
    formerPartner = valve->unlinkIfPartnerIs(expectedPartner);
}

} // namespace Media
