#pragma once

#include "Factory.h"
#include "Job.h"

#include <QVariant>

namespace Media {

// Loads the configuration into one factory in the factory's thread. Made on
// the company's stack and waited for; value and result belong to the waiting
// caller. A failure clears *result; success leaves it alone, so several jobs
// can share one flag that starts true.
class CompanyLoadConfigJob : public Job
{
public:
    CompanyLoadConfigJob(Ptr<Factory> factory, const QVariant *value, bool *result);

protected:
    void run() override;

private:
    Ptr<Factory> factory;
    const QVariant *value;
    bool *result;
};

} // namespace Media
