/*
 * Runs Factory::saveConfig as a job, writing into the variant the caller owns.
 */
#include "CompanySaveConfigJob.h"

namespace Media {

CompanySaveConfigJob::CompanySaveConfigJob(Ptr<Factory> factory, QVariant *value)
    : factory(std::move(factory))
    , value(value)
{ }

void CompanySaveConfigJob::run()
{
    factory->saveConfig(*value);
}

} // namespace Media
