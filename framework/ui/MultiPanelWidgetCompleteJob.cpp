/*
 * Posted from another thread, the job calls complete in the widget's thread.
 */
#include "MultiPanelWidgetCompleteJob.h"

#include "MultiPanelWidget.h"

namespace Media {

MultiPanelWidgetCompleteJob::MultiPanelWidgetCompleteJob(MultiPanelWidget *target)
    : target(target)
{
    noReply = true;
    autoDelete = true;
}

void MultiPanelWidgetCompleteJob::run()
{
    // Skipped when the widget was deleted meanwhile.
    if (target)
        target->complete();
}

} // namespace Media
