/*
 * Calls emitSwitchedOff on the held company in the thread that runs the job.
 */
#include "CompanySwitchedOffJob.h"

namespace Media {

CompanySwitchedOffJob::CompanySwitchedOffJob(Ptr<Company> company)
    : company(std::move(company))
{
    noReply = true;
    autoDelete = true;
}

void CompanySwitchedOffJob::run()
{
    company->emitSwitchedOff();
}

} // namespace Media
