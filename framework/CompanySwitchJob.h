#pragma once

#include "Factory.h"
#include "Job.h"

namespace Media {

// Switches one factory on or off in the factory's thread. Posted by the
// company on the heap, fire-and-forget.
class CompanySwitchJob : public Job
{
public:
    CompanySwitchJob(Ptr<Factory> factory, bool on);

protected:
    void run() override;

private:
    Ptr<Factory> factory;
    bool on;
};

} // namespace Media
