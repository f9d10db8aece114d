#pragma once

#include "Factory.h"
#include "Job.h"

#include <QVariant>

namespace Media {

// Saves one factory's part of the configuration into *value, in the
// factory's thread. Made on the company's stack and waited for; value belongs
// to the waiting caller.
class CompanySaveConfigJob : public Job
{
public:
    CompanySaveConfigJob(Ptr<Factory> factory, QVariant *value);

protected:
    void run() override;

private:
    Ptr<Factory> factory;
    QVariant *value;
};

} // namespace Media
