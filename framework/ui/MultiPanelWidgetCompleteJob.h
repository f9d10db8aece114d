#pragma once

#include "Job.h"

#include <QPointer>

namespace Media {

class MultiPanelWidget;

// Runs MultiPanelWidget::complete in the widget's thread for a caller of
// another thread. Fire-and-forget: made with noReply and autoDelete set.
class MultiPanelWidgetCompleteJob : public Job
{
public:
    explicit MultiPanelWidgetCompleteJob(MultiPanelWidget *target);

protected:
    void run() override;

private:
    QPointer<MultiPanelWidget> target;
};

} // namespace Media
