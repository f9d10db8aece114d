#include "JobEvent.h"

#include "Handover.h"
#include "Job.h"

namespace Media {

const QEvent::Type JobEvent::eventType = QEvent::Type(QEvent::registerEventType());

JobEvent::JobEvent(Job *job)
    : QEvent(eventType)
    , job(job)
{ }

void JobEvent::process()
{
    if (job)
        job->process();
}

bool JobEvent::handle(QEvent *e)
{
    takeOver(e); // before the first read of a posted event
    if (e->type() != eventType)
        return false;
    e->accept();
    static_cast<JobEvent *>(e)->process();
    return true;
}

} // namespace Media
