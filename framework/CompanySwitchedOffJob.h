#pragma once

#include "Company.h"
#include "Job.h"

namespace Media {

// Brings the end of a company-wide switch-off from the last reporting
// factory's thread to the company's. Heap, fire-and-forget.
class CompanySwitchedOffJob : public Job
{
public:
    explicit CompanySwitchedOffJob(Ptr<Company> company);

protected:
    void run() override;

private:
    Ptr<Company> company;
};

} // namespace Media
