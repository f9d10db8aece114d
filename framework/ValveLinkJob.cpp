/*
 * Runs one side's linkTo in that valve's thread and keeps the result in linked for the waiting
 * caller.
 */
#include "ValveLinkJob.h"

#include "Valve.h"

namespace Media {

ValveLinkJob::ValveLinkJob(Valve *valve, Valve *partner, int cells)
    : valve(valve)
    , partner(partner)
    , cells(cells)
{ }

void ValveLinkJob::run()
{
    linked = valve->linkTo(Ptr<Valve>(partner), cells);
}

} // namespace Media
