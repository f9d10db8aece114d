#pragma once

#include <QList>

class QEventLoop;

namespace Media {

class Job;

// Waits in a nested event loop until the replies of its jobs have been
// processed. Lives on the stack of the thread the jobs belong to, which is
// where their replies arrive.
class JobWaiter
{
public:
    JobWaiter() = default;
    explicit JobWaiter(Job *job);
    ~JobWaiter();

    JobWaiter(const JobWaiter &) = delete;
    JobWaiter &operator=(const JobWaiter &) = delete;

    // Not added: a job that has a waiter already, a pending job that will
    // send no reply, and a job of another thread.
    JobWaiter &add(Job *job);
    void wait();
    // Called by a job when its reply has been processed.
    void jobDone(Job *job);

private:
    QList<Job *> jobs;
    QEventLoop *loop = nullptr;
};

} // namespace Media
