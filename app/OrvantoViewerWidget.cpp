/*
 * Turns the canvas's paint, mouse and wheel events into signals, with positions normalised and the
 * wheel counted in notches. First, it makes itself the only item of its holder's layout.
 */
#include "OrvantoViewerWidget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>

namespace {

constexpr double deltaPerNotch = 120.0; // eighths of a degree: one notch of 15 degrees

} // namespace

OrvantoViewerWidget::OrvantoViewerWidget(QWidget *holder)
    : QWidget(holder)
{
    setMinimumSize(300, 200);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout;
    layout->addWidget(this);
    if (holder) {
        // Qt refuses a new layout on a widget that already has one, so the old layout is deleted
        // first.
        delete holder->layout();
        holder->setLayout(layout);
    }
}

QPointF OrvantoViewerWidget::normalised(const QPointF &local) const
{
    const int x = qRound(local.x());
    const int y = qRound(local.y());
    // On a 300 by 200 canvas, pixel (0, 199) gives (0, 0), and pixel (150, 0) gives (0.5, 0.995).
    return { double(x) / width(), double(height() - 1 - y) / height() };
}

void OrvantoViewerWidget::paintEvent(QPaintEvent *event)
{
    event->accept();
    emit paintRequested();
}

void OrvantoViewerWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit mousePressed(normalised(event->localPos()), event->button());
}

void OrvantoViewerWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseMoved(normalised(event->localPos()), event->buttons());
}

void OrvantoViewerWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    emit mouseReleased(normalised(event->localPos()), event->button());
}

void OrvantoViewerWidget::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const int delta = event->angleDelta().y();
    // A purely horizontal wheel gives no signal; a delta of 240 gives 2 steps, and -60 gives -0.5.
    if (delta != 0)
        emit wheelMoved(delta / deltaPerNotch);
}
