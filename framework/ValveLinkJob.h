#pragma once

#include "Job.h"

namespace Media {

class Valve;

// One side of Valve::link, run in that valve's thread. Lives on the caller's
// stack and is waited for; the caller keeps both valves alive.
class ValveLinkJob : public Job
{
    Q_OBJECT
public:
    ValveLinkJob(Valve *valve, Valve *partner, int cells);

    Valve *const valve;
    Valve *const partner;
    const int cells;
    bool linked = false; // the outcome, read by the caller after the wait

protected:
    void run() override;
};

} // namespace Media
