#pragma once

#include "Rotation.h"

#include <QPointF>
#include <QSizeF>

// The viewer's orthographic camera: a position in studio coordinates (metres,
// z up), pan about z and tilt about x in degrees, and the width of the view in
// metres across the shorter side of the canvas. The camera looks along its +y
// axis, x to the right, z up. Plain data, used in the GUI thread.
class ViewerCamera
{
public:
    using Vector3 = Rotation::Vector3;

    ViewerCamera();

    void set(const Vector3 &position, double panDegrees, double tiltDegrees);

    // Studio point to canvas pixel (y down); depth along the view is dropped.
    QPointF project(const double studio[3], const QSizeF &canvas, double view);
    // The camera's right and up axes and its position, in studio coordinates.
    Vector3 right();
    Vector3 up();
    Vector3 position();

private:
    Rotation toCamera; // studio vectors to camera vectors
    Rotation toStudio; // its inverse
    Vector3 translation = { 0, 0, 0 }; // toCamera * -position
};
