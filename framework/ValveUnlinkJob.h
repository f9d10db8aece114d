#pragma once

#include "Job.h"
#include "ResourcePtr.h"

namespace Media {

class Valve;

// One side of Valve::unlink, run in that valve's thread, where its partner may
// be read. Lives on the caller's stack and is waited for.
class ValveUnlinkJob : public Job
{
    Q_OBJECT
public:
    // With `expectedPartner` set, the side is unlinked only while its partner
    // is that valve.
    ValveUnlinkJob(Valve *valve, const Valve *expectedPartner);

    Valve *const valve;
    const Valve *const expectedPartner;
    ResourcePtr formerPartner; // null when the side was not unlinked

protected:
    void run() override;
};

} // namespace Media
