#include "PanelScrollArea.h"

#include <algorithm>

namespace Media {

PanelScrollArea::PanelScrollArea(bool vertical, QWidget *parent)
    : QScrollArea(parent)
    , vertical(vertical)
{ }

QSize PanelScrollArea::minimumSizeHint() const
{
    const QSize m = QAbstractScrollArea::minimumSizeHint();
    const QSize h = sizeHint();
    if (vertical)
        return QSize(std::max(m.width(), h.width()), m.height());
    return QSize(m.width(), std::max(m.height(), h.height()));
}

} // namespace Media
