#include "PanelScrollArea.h"

#include <QScrollBar>

#include <algorithm>

namespace Media {

PanelScrollArea::PanelScrollArea(bool vertical, QWidget *parent)
    : QScrollArea(parent)
    , vertical(vertical)
{ }

QSize PanelScrollArea::minimumSizeHint() const
{
    const QSize m = QAbstractScrollArea::minimumSizeHint();
    const QSize h = sizeHint() + barRoom();
    if (vertical)
        return QSize(std::max(m.width(), h.width()), m.height());
    return QSize(m.width(), std::max(m.height(), h.height()));
}

// The size hint counts a scroll bar only when it is always on; one that shows
// as needed must not take its room from the content.
QSize PanelScrollArea::barRoom() const
{
    if (vertical && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        return QSize(verticalScrollBar()->sizeHint().width(), 0);
    if (!vertical && horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        return QSize(0, horizontalScrollBar()->sizeHint().height());
    return QSize();
}

} // namespace Media
