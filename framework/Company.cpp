/*
 * Keeps the list of factories, each running in its own thread, and drives them together: switching
 * on and off, removal, and loading and saving configuration. Factories of other threads get posted
 * jobs, while those of this thread are called directly. A mutex guards the list and the switch-off
 * state, and signals are emitted with it released. switchOff counts factories down through
 * factorySwitchedOff, then switchedOff is emitted in the company's thread. The company owns its
 * timer and scheduler, which setTimer and setScheduler replace.
 */
#include "Company.h"

#include "CompanyLoadConfigJob.h"
#include "CompanyRemoveJob.h"
#include "CompanySaveConfigJob.h"
#include "CompanySwitchJob.h"
#include "CompanySwitchedOffJob.h"
#include "DebugSwitch.h"
#include "Factory.h"
#include "FactoryThread.h"
#include "QDateTimeTimer.h"
#include "QThreadScheduler.h"

#include <QDebug>

MEDIA_REGISTER_PTR(Company)

namespace Media {

namespace {

const DebugSwitch debugCompany("DEBUG_MEDIA_COMPANY");

bool inCurrentThread(const ResourcePtr &resource)
{
    return resource->thread() == QThread::currentThread();
}

void postSwitch(Ptr<Factory> factory, bool on)
{
    auto *job = new CompanySwitchJob(factory, on);
    job->post(factory.data());
}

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
    // The company owns both, deleting them with itself.
    delete timer;
    delete scheduler;
    if (debugCompany)
        qDebug() << "Company -> destroyed";
}

Ptr<Factory> Company::startFactory(const QString &name, FactoryInitCallback callback,
                                   QThread::Priority priority)
{
    // The thread object deletes itself once its thread has finished.
    auto *thread = new FactoryThread(name);
    thread->company = Ptr<Company>(this);
    thread->initCallback = callback;
    if (debugCompany)
        qDebug() << "Company -> starting factory" << name;
    Ptr<Factory> factory = thread->startFactory(priority);
    if (debugCompany)
        qDebug() << "Company -> started factory" << name;
    return factory;
}

Ptr<Factory> Company::startFactory(const QString &name, QThread::Priority priority)
{
    // No init callback.
    return startFactory(name, nullptr, priority);
}

// Signals go out after the mutex is let go: a connected slot may call back
// into the company.
void Company::addFactory(Ptr<Factory> factory)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        children.append(factory);
    }
    emit childAdded(factory);
}

void Company::removeFactory(Ptr<Factory> factory)
{
    bool listed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A factory already taken off by remove() is not found, so childRemoved is not emitted
        // twice.
        listed = children.removeOne(factory);
    }
    if (listed)
        emit childRemoved(factory);
}

QList<ResourcePtr> Company::factories() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // A copy, so callers can iterate and call into factories without the mutex.
    return children;
}

void Company::switchOnOff(bool on)
{
    if (on)
        switchOn();
    else
        switchOff();
}

// The jobs are posted also to a factory of this thread, so no engine is
// switched on inside this call.
void Company::switchOn()
{
    if (debugCompany)
        qDebug() << "Company -> switching ON";
    std::lock_guard<std::mutex> lock(mutex);
    for (const ResourcePtr &factory : qAsConst(children))
        postSwitch(factory, true);
}

void Company::switchOff()
{
    if (debugCompany)
        qDebug() << "Company -> switching OFF";
    std::unique_lock<std::mutex> lock(mutex);
    // A switch-off in progress ignores further calls; its single switchedOff answers them all.
    if (switchingOff)
        return;
    // With no factories the switch-off ends at once, signalled after the lock is let go.
    if (children.isEmpty()) {
        lock.unlock();
        emitSwitchedOff();
        return;
    }
    switchingOff = true;
    // Counted down by factorySwitchedOff, one report per factory.
    pendingFactories = children.size();
    // The list is read afresh after each post, which lets go of the mutex.
    for (int i = 0; i < children.size(); ++i) {
        Ptr<Factory> factory = children.at(i);
        lock.unlock();
        postSwitch(factory, false);
        lock.lock();
    }
}

void Company::factorySwitchedOff(Ptr<Factory> factory)
{
    Q_UNUSED(factory)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Reports outside a switch-off are ignored, and only the last one goes on. With 3
        // factories, the third report brings the count to 0.
        if (!switchingOff || --pendingFactories > 0)
            return;
        switchingOff = false;
    }
    // In the company's thread the signal goes out directly. Otherwise a job posted to the company
    // emits it in the company's own thread.
    if (thread() == QThread::currentThread()) {
        emitSwitchedOff();
        return;
    }
    if (debugCompany)
        qDebug() << "Company -> notify of switch-off";
    auto *job = new CompanySwitchedOffJob(Ptr<Company>(this));
    job->post(this);
}

void Company::emitSwitchedOff()
{
    if (debugCompany)
        qDebug() << "Company -> switched OFF";
    emit switchedOff();
}

// Factories go last-added first; those of other threads remove themselves in
// their own thread later, and their removeFactory finds nothing left.
void Company::remove()
{
    ResourcePtr self; // declared first: it may destroy the company, mutex and all
    std::unique_lock<std::mutex> lock(mutex);
    // Only the first call removes; later ones return at once.
    if (isRemoved)
        return;
    isRemoved = true;
    // Holds the company alive until this call returns, even if handlers of removed() drop other
    // handles.
    self = this;
    lock.unlock();
    if (debugCompany)
        qDebug() << "Company -> removing";
    emit removed();
    lock.lock();
    while (!children.isEmpty()) {
        // Taken off under the lock, then handled with the lock let go.
        ResourcePtr factory = children.takeLast();
        lock.unlock();
        // A factory of this thread is removed directly; one of another thread gets a
        // CompanyRemoveJob posted to it.
        if (inCurrentThread(factory))
            factory->remove();
        else
            (new CompanyRemoveJob(factory))->post(factory.data());
        emit childRemoved(factory);
        // The handle is dropped before the mutex is taken again.
        factory.reset();
        lock.lock();
    }
    lock.unlock();
    if (debugCompany)
        qDebug() << "Company -> removed";
}

bool Company::loadConfig(const QVariant &value)
{
    bool result = true;
    // factories() hands back a copy, so no lock is held while factories load.
    for (const Ptr<Factory> factory : factories()) {
        if (inCurrentThread(factory)) {
            if (!factory->loadConfig(value))
                result = false;
            continue;
        }
        // A factory of another thread gets a job on this stack, given pointers to value and
        // result, posted to it and then exec'd.
        CompanyLoadConfigJob job(factory, &value, &result);
        job.post(factory.data())->exec();
    }
    return result;
}

void Company::saveConfig(QVariant &value) const
{
    for (const Ptr<Factory> factory : factories()) {
        if (inCurrentThread(factory)) {
            factory->saveConfig(value);
            continue;
        }
        CompanySaveConfigJob job(factory, &value);
        job.post(factory.data())->exec();
    }
}

void Company::setTimer(AbstractTimer *newTimer)
{
    // A null timer is ignored, and the current one is kept.
    if (!newTimer)
        return;
    // The company takes ownership of the new timer and deletes the old one.
    delete timer;
    timer = newTimer;
}

void Company::setScheduler(AbstractScheduler *newScheduler)
{
    // A null scheduler is ignored, and the current one is kept.
    if (!newScheduler)
        return;
    delete scheduler;
    scheduler = newScheduler;
}

} // namespace Media
