#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace TestSupport {

// Every widget shown as a window of its own while this object lives, in the
// order of showing. GUI thread.
class WindowShows : public QObject
{
public:
    WindowShows();
    ~WindowShows() override;

    QList<QPointer<QWidget>> shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace TestSupport
