#pragma once

#include <QEvent>

namespace Media {

class Job;

// The event that carries a job to its target, and its reply back to the job.
// A target's event handler passes every event to handle(), which processes
// the job events; every Resource does. The poster posts it with
// postHandedOver (Handover.h).
class JobEvent : public QEvent
{
public:
    explicit JobEvent(Job *job);

    // For event handlers: takes e over, then accepts and processes it when it
    // is a JobEvent and returns whether it was one.
    static bool handle(QEvent *e);

    static const QEvent::Type eventType;

    Job *const job;

private:
    // In the thread the event is delivered in; a null job is ignored.
    void process();
};

} // namespace Media
