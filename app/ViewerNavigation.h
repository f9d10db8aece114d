#pragma once

#include <QPointF>

namespace Media {
class FloatKnob;
}
class ViewerCamera;

// Steers the viewer's camera with the mouse through the camera's knobs: a drag
// with the left button turns it (a canvas width is a full turn of pan, a
// canvas height half a turn of tilt), one with the right button shifts it
// across the view so that the scene follows the mouse, and the wheel narrows
// or widens the view. Positions are normalised canvas coordinates, (0, 0) at
// the bottom left. Every new value stays within its knob's range. Used in the
// GUI thread.
class ViewerNavigation
{
public:
    // The knobs it steers; their owner passes them with each call.
    struct Knobs
    {
        Media::FloatKnob *posX;
        Media::FloatKnob *posY;
        Media::FloatKnob *posZ;
        Media::FloatKnob *pan;
        Media::FloatKnob *tilt;
        Media::FloatKnob *view;
    };

    void press(QPointF position);
    void release();
    // Turns or shifts the camera by the mouse's move since the last position
    // of the drag; false when no drag is under way.
    bool move(QPointF position, Qt::MouseButtons buttons, ViewerCamera &camera, const Knobs &knobs);
    static void zoom(qreal steps, Media::FloatKnob &view);

private:
    static void turn(const QPointF &delta, const Knobs &knobs);
    static void shift(const QPointF &delta, ViewerCamera &camera, const Knobs &knobs);

    bool dragging = false;
    QPointF lastPosition;
};
