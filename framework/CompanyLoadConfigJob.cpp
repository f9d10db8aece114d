/*
 * Runs Factory::loadConfig as a job and writes to the caller's flag only on failure.
 */
#include "CompanyLoadConfigJob.h"

namespace Media {

// value and result must outlive run(); only the pointers are kept.
CompanyLoadConfigJob::CompanyLoadConfigJob(Ptr<Factory> factory, const QVariant *value,
                                           bool *result)
    : factory(std::move(factory))
    , value(value)
    , result(result)
{ }

void CompanyLoadConfigJob::run()
{
    if (!factory->loadConfig(*value))
        *result = false;
}

} // namespace Media
