#include "PageScrollArea.h"

#include <QEvent>
#include <QScrollBar>

PageScrollArea::PageScrollArea(QWidget *page)
    : barQuarter(verticalScrollBar()->width() / 4)
{
    setWidgetResizable(true);
    setWidget(page);
}

QSize PageScrollArea::minimumSizeHint() const
{
    const QSize least = widget()->minimumSizeHint();
    return QSize(least.width() + barQuarter, least.height() + 2 * frameWidth());
}

// The page asks for a new layout when its least size may have changed.
bool PageScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}
