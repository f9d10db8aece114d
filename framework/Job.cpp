/*
 * Drives a job through two deliveries: post sends it to the target, process runs it there and
 * posts the reply back to the job, whose second delivery calls finished and releases any waiter.
 */
#include "Job.h"

#include "Handover.h"
#include "JobEvent.h"
#include "JobWaiter.h"

namespace Media {

namespace {

void postTo(QObject *receiver, Job *job)
{
    postHandedOver(receiver, new JobEvent(job));
}

} // namespace

Job::Job() = default;

Job *Job::post(QObject *target)
{
    // A second post while pending is ignored; the exchange tests and marks pending in one step.
    if (pending.exchange(true, std::memory_order_acq_rel))
        return this;
    replying = false;
    replies = !noReply || waiter;
    postTo(target, this);
    return this;
}

Job *Job::exec()
{
    JobWaiter(this).wait();
    return this;
}

void Job::process()
{
    if (!replying) {
        run();
        if (replies) {
            replying = true;
            postTo(this, this);
            return;
        }
        // Copied before the release store, since the job may be gone right after it.
        const bool deleteNow = autoDelete;
        // After this store the owner may reuse or delete the job.
        pending.store(false, std::memory_order_release);
        if (deleteNow)
            delete this;
        return;
    }
    finished();
    pending.store(false, std::memory_order_release);
    if (JobWaiter *w = waiter) {
        waiter = nullptr;
        w->jobDone(this);
    }
    if (autoDelete)
        delete this;
}

bool Job::event(QEvent *e)
{
    return JobEvent::handle(e) || QObject::event(e);
}

bool Job::isPending() const
{
    return pending.load(std::memory_order_acquire);
}

void Job::finished() { }

} // namespace Media
