#pragma once

#include <QEvent>

namespace Media {

class Job;

// The event that carries a job to its target, and its reply back to the job.
// A target's event handler passes every event to handle(), which processes
// the job events; every Resource does. The poster hands the event over with
// handOver (Handover.h) just before posting it.
class JobEvent : public QEvent
{
public:
    explicit JobEvent(Job *job);

    // In the thread the event is delivered in; a null job is ignored.
    void process();

    // For event handlers: accepts and processes e when it is a JobEvent and
    // returns whether it was one.
    static bool handle(QEvent *e);

    static const QEvent::Type eventType;

    Job *const job;
};

} // namespace Media
