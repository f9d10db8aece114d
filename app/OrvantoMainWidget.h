#pragma once

#include <QMainWindow>

// The main window: the viewer page in the centre, the engines page in a dock.
// It never closes by itself: a close request starts the orderly shut-down of
// the whole program, which ends the process. GUI thread.
class OrvantoMainWidget : public QMainWindow
{
    Q_OBJECT
public:
    OrvantoMainWidget();

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
};
