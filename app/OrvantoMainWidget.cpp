/*
 * Turns every close request into a signal and leaves the window open.
 */
#include "OrvantoMainWidget.h"

#include <QCloseEvent>

OrvantoMainWidget::OrvantoMainWidget()
    : QMainWindow(nullptr)
{ }

void OrvantoMainWidget::closeEvent(QCloseEvent *event)
{
    event->ignore();
    emit closeRequested();
}
