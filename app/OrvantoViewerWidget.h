#pragma once

#include <QPointF>
#include <QWidget>

// The viewer's drawing surface. It draws nothing itself: its paint and mouse
// events become signals that the viewer engine serves. Mouse positions are
// normalised: (0, 0) is the bottom-left pixel, 1 the full width or height,
// growing to the right and upwards. GUI thread.
class OrvantoViewerWidget : public QWidget
{
    Q_OBJECT
public:
    // Fills `holder`: becomes its child and the only item of its new layout.
    explicit OrvantoViewerWidget(QWidget *holder);

    QPointF normalised(const QPointF &local) const;

signals:
    void paintRequested();
    void mousePressed(QPointF position, Qt::MouseButton button);
    void mouseMoved(QPointF position, Qt::MouseButtons buttons);
    void mouseReleased(QPointF position, Qt::MouseButton button);
    void wheelMoved(qreal steps);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
