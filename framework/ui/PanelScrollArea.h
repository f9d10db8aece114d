#pragma once

#include <QScrollArea>

namespace Media {

// The scroll area of a column or row of panels: never narrower than its
// content and its scroll bar when it scrolls vertically, never lower when it
// scrolls horizontally. GUI thread.
class PanelScrollArea : public QScrollArea
{
public:
    PanelScrollArea(bool vertical, QWidget *parent);

    QSize minimumSizeHint() const override;

private:
    QSize barRoom() const;

    bool vertical;
};

} // namespace Media
