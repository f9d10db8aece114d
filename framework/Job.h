#pragma once

#include <QObject>

#include <atomic>

namespace Media {

class JobWaiter;

// One operation run on a framework object in that object's own thread.
//
// Life: made in the caller's thread, to which it belongs (no QObject parent);
// post() sends it to the target as a JobEvent; run() executes in the target's
// thread; unless it is fire-and-forget, the reply comes back as a JobEvent to
// the job itself, and finished() runs in the job's thread. The hand-overs are
// the two event queues. A job is posted again only after its life is over.
//
// Waited-for jobs live on the caller's stack: job.post(target)->exec().
// Fire-and-forget jobs are heap objects with noReply and autoDelete set; they
// delete themselves in the target's thread right after run().
class Job : public QObject
{
    Q_OBJECT
public:
    Job();

    // Caller's thread. Ignored while the job is pending; returns the job.
    Job *post(QObject *target);
    // Caller's thread, right after post(): waits in a nested event loop,
    // which processes every event of this thread, until the reply has been
    // processed. Returns the job.
    Job *exec();
    // The step machine, for each delivery of the job's event.
    void process();

    bool event(QEvent *e) override;

    // Any thread: the job has been posted and its life is not over.
    bool isPending() const;

    // Set before post(), never changed while pending.
    bool noReply = false;
    bool autoDelete = false;

protected:
    virtual void run() = 0;
    virtual void finished();

private:
    friend class JobWaiter;

    // Owner's thread only: read by the waiter and the reply, never by run().
    JobWaiter *waiter = nullptr;
    // acq_rel exchange in post() pairs with the release store that ends the
    // job's life, in whichever thread that happens.
    std::atomic<bool> pending{ false };
    // Written before each hand-over, read after it.
    bool replying = false;
    // Fixed by post(): a reply follows run() when noReply is false or a
    // waiter was attached before posting.
    bool replies = false;
};

} // namespace Media
