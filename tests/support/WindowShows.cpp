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

bool WindowShows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow())
        shown.append(static_cast<QWidget *>(watched));
    return false;
}

} // namespace TestSupport
