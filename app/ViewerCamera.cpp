/*
 * Builds the camera's rotation from pan and tilt, and keeps its inverse and the rotated, negated
 * position. project maps a studio point into camera axes and scales it onto the canvas; right, up
 * and position read back through toStudio.
 */
#include "ViewerCamera.h"

#include "Angles.h"

#include <algorithm>

ViewerCamera::ViewerCamera()
{
    set({ 0, 0, 0 }, 0, 0);
}

void ViewerCamera::set(const Vector3 &position, double panDegrees, double tiltDegrees)
{
    // Euler pairs (cos, sin): pan about z, tilt about x, no roll about y.
    Rotation orientation;
    orientation.flags = Rotation::EulerValid;
    setAnglePair(orientation.euler, panDegrees);
    setAnglePair(orientation.euler + 2, tiltDegrees);
    setAnglePair(orientation.euler + 4, 0);
    toStudio = orientation;
    toStudio.updateMatrix();
    toCamera = toStudio.inverse();
    const double negated[3] = { -position[0], -position[1], -position[2] };
    translation = toCamera.rotate(negated);
}

QPointF ViewerCamera::project(const double studio[3], const QSizeF &canvas, double view)
{
    const Vector3 q = toCamera.rotate(studio);
    // Pixels per metre: a 10 m view on an 800×600 canvas gives 600 / 10 = 60.
    const double scale = std::min(canvas.width(), canvas.height()) / view;
    // Camera x goes right and camera z goes up. y, the depth, is dropped, and z is negated because
    // canvas y grows downward.
    return { (q[0] + translation[0]) * scale + canvas.width() / 2,
             -(q[2] + translation[2]) * scale + canvas.height() / 2 };
}

ViewerCamera::Vector3 ViewerCamera::right()
{
    const double x[3] = { 1, 0, 0 };
    return toStudio.rotate(x);
}

ViewerCamera::Vector3 ViewerCamera::up()
{
    const double z[3] = { 0, 0, 1 };
    return toStudio.rotate(z);
}

ViewerCamera::Vector3 ViewerCamera::position()
{
    const double negated[3] = { -translation[0], -translation[1], -translation[2] };
    return toStudio.rotate(negated);
}
