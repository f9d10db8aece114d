/*
 * Keeps only whether a drag is under way and its last position. Each move turns or shifts the
 * camera by the difference and writes the knobs; zoom is static and touches only the view knob.
 */
#include "ViewerNavigation.h"

#include "FloatKnob.h"
#include "ViewerCamera.h"

namespace {

// The knob's value after a request of v, which it would clamp to its range.
double clamped(const Media::FloatKnob &knob, double v)
{
    // qBound takes min, value, max, so a value outside the range lands on its nearer end.
    return qBound(knob.minValue(), v, knob.maxValue());
}

} // namespace

void ViewerNavigation::press(QPointF position)
{
    dragging = true;
    lastPosition = position;
}

void ViewerNavigation::release()
{
    dragging = false;
}

bool ViewerNavigation::move(QPointF position, Qt::MouseButtons buttons, ViewerCamera &camera,
                            const Knobs &knobs)
{
    if (!dragging)
        return false;
    const QPointF delta = position - lastPosition;
    if (buttons & Qt::LeftButton)
        turn(delta, knobs);
    else if (buttons & Qt::RightButton)
        shift(delta, camera, knobs);
    lastPosition = position;
    return true;
}

void ViewerNavigation::turn(const QPointF &delta, const Knobs &knobs)
{
    // A delta of 0.25, a quarter of the canvas, takes 90 degrees off pan; the result is then
    // wrapped into [-180, 180).
    double p = knobs.pan->value() - delta.x() * 360;
    if (p < -180)
        p += 360;
    else if (p >= 180)
        p -= 360;
    knobs.pan->setValue(p);
    knobs.tilt->setValue(qBound(-90.0, knobs.tilt->value() + delta.y() * 180, 90.0));
}

void ViewerNavigation::shift(const QPointF &delta, ViewerCamera &camera, const Knobs &knobs)
{
    const ViewerCamera::Vector3 right = camera.right();
    const ViewerCamera::Vector3 up = camera.up();
    const ViewerCamera::Vector3 p = camera.position();
    const double w = knobs.view->value();
    double moved[3];
    for (int i = 0; i < 3; ++i)
        moved[i] = p[i] - w * (delta.x() * right[i] + delta.y() * up[i]);
    knobs.posX->requestValue(clamped(*knobs.posX, moved[0]));
    knobs.posY->requestValue(clamped(*knobs.posY, moved[1]));
    knobs.posZ->requestValue(clamped(*knobs.posZ, moved[2]));
}

// A notch is a twentieth of the widest view.
void ViewerNavigation::zoom(qreal steps, Media::FloatKnob &view)
{
    // One notch narrows the view by 5% of its maximum; a 20 m maximum gives 1 m per notch.
    view.requestValue(clamped(view, view.value() - steps * 0.05 * view.maxValue()));
}
