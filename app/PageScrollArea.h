#pragma once

#include <QScrollArea>

// The engines page's scroll area: never smaller than the page's least size,
// so that Save and its outcome cannot scroll away, also once an outcome has
// taken more room under Save than the page kept for it. GUI thread.
class PageScrollArea : public QScrollArea
{
public:
    explicit PageScrollArea(QWidget *page);

    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const int barQuarter; // a quarter of the bar's width before it is first shown
};
