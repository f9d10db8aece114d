/*
 * Calls remove() on the held factory when the job runs, then deletes itself.
 */
#include "CompanyRemoveJob.h"

#include "Resource.h"

namespace Media {

CompanyRemoveJob::CompanyRemoveJob(ResourcePtr factory)
    : factory(std::move(factory))
{
    noReply = true;
    autoDelete = true;
}

void CompanyRemoveJob::run()
{
    factory->remove();
}

} // namespace Media
