#include "JobWaiter.h"

#include "Job.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QThread>

namespace Media {

JobWaiter::JobWaiter(Job *job)
{
    add(job);
}

JobWaiter::~JobWaiter()
{
    wait();
}

JobWaiter &JobWaiter::add(Job *job)
{
    if (job->waiter)
        return *this;
    if (job->thread() != QThread::currentThread()) {
        qCritical() << "JobWaiter -> cannot wait for a job of another thread";
        return *this;
    }
    if (job->isPending() && !job->replies)
        return *this;
    jobs.append(job);
    job->waiter = this;
    return *this;
}

void JobWaiter::wait()
{
    if (jobs.isEmpty())
        return;
    QEventLoop local;
    loop = &local;
    local.exec();
    // QThread::quit and QCoreApplication::exit end a running loop early and
    // make new ones return at once; a job must not go while its reply is
    // still queued, so keep processing events until every reply is in.
    while (!jobs.isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    loop = nullptr;
}

void JobWaiter::jobDone(Job *job)
{
    jobs.removeAll(job);
    if (jobs.isEmpty() && loop)
        loop->exit(0);
}

} // namespace Media
