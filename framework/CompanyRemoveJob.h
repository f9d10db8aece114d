#pragma once

#include "Job.h"
#include "ResourcePtr.h"

namespace Media {

// Removes one factory in the factory's thread. Posted by the company on the
// heap, fire-and-forget; the company does not wait for the removal.
class CompanyRemoveJob : public Job
{
public:
    explicit CompanyRemoveJob(ResourcePtr factory);

protected:
    void run() override;

private:
    ResourcePtr factory;
};

} // namespace Media
