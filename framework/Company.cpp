#include "Company.h"

#include "Factory.h"
#include "QDateTimeTimer.h"
#include "QThreadScheduler.h"

#include <QMetaObject>
#include <QThread>

namespace Media {

namespace {

const int companyPtrTypeId = qRegisterMetaType<Ptr<Company>>("Media::Ptr<Company>");

} // namespace

Company::Company()
    : Resource(ResourcePtr())
    , timer(new QDateTimeTimer)
    , scheduler(new QThreadScheduler)
{
    isAnnounced = true;
}

Company::~Company()
{
    delete scheduler;
    delete timer;
}

void Company::addFactory(Ptr<Factory> factory)
{
    std::lock_guard<std::mutex> lock(mutex);
    addChild(factory);
}

void Company::removeFactory(Ptr<Factory> factory)
{
    std::lock_guard<std::mutex> lock(mutex);
    removeChild(factory);
}

QList<ResourcePtr> Company::factories() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return children;
}

void Company::factorySwitchedOff(Ptr<Factory>)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!switchingOff || --pendingFactories > 0)
            return;
        switchingOff = false;
    }
    if (thread() == QThread::currentThread())
        emit switchedOff();
    else
        QMetaObject::invokeMethod(this, &Company::switchedOff, Qt::QueuedConnection);
}

} // namespace Media
