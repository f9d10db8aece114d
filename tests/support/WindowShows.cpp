#include "WindowShows.h"

#include <QApplication>
#include <QEvent>

namespace TestSupport {

WindowShows::WindowShows()
{
    qApp->installEventFilter(this);
}

WindowShows::~WindowShows()
{
    qApp->removeEventFilter(this);
}

// Widgets first: events for other objects may come from other threads
// through Qt's queue, which ThreadSanitizer cannot see.
bool WindowShows::eventFilter(QObject *watched, QEvent *event)
{
    if (watched->isWidgetType() && event->type() == QEvent::Show
        && static_cast<QWidget *>(watched)->isWindow())
        shown.append(static_cast<QWidget *>(watched));
    return false;
}

} // namespace TestSupport
