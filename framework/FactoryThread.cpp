#include "FactoryThread.h"

#include "Company.h"
#include "DebugSwitch.h"
#include "Factory.h"
#include "Handover.h"

#include <QDebug>

#include <utility>

namespace {

const Media::DebugSwitch debugCompany("DEBUG_MEDIA_COMPANY");

} // namespace

FactoryThread::FactoryThread(const QString &name)
{
    setObjectName(name);
    // Deleted from its owner's event loop once finished() was emitted; the
    // destructor then waits for the thread's last steps, so the object never
    // goes while the thread still runs.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

Media::Ptr<Media::Factory> FactoryThread::startFactory(QThread::Priority priority)
{
    start(priority);
    startSemaphore.acquire();
    // Pairs with the hand-over before the release in run().
    Media::takeOver(this);
    return std::move(factory);
}

void FactoryThread::run()
{
    factory = Media::Ptr<Media::Factory>(new Media::Factory(objectName(), company, true));
    if (debugCompany)
        qDebug() << "Factory" << objectName() << "-> initializing";
    if (initCallback)
        initCallback(factory);
    company.reset();
    // QSemaphore's lock is invisible to ThreadSanitizer.
    Media::handOver(this);
    startSemaphore.release();
    if (debugCompany)
        qDebug() << "Factory" << objectName() << "-> enter event loop";
    exec();
    if (debugCompany)
        qDebug() << "Factory" << objectName() << "-> event loop terminated";
}
