#pragma once

#include <QScrollArea>

namespace Media {

// The scroll area of a column or row of panels: never narrower than its
// content when it scrolls vertically, never lower when it scrolls
// horizontally. GUI thread.
class PanelScrollArea : public QScrollArea
{
public:
    PanelScrollArea(bool vertical, QWidget *parent);

    QSize minimumSizeHint() const override;

private:
    bool vertical;
};

} // namespace Media
