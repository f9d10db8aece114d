#include "ViewerCamera.h"

#include <QtMath>

#include <algorithm>

namespace {

constexpr double radiansPerDegree = 0.017453292519943295;

} // namespace

ViewerCamera::ViewerCamera()
{
    set({ 0, 0, 0 }, 0, 0);
}

void ViewerCamera::set(const Vector3 &position, double panDegrees, double tiltDegrees)
{
    const double pan = panDegrees * radiansPerDegree;
    const double tilt = tiltDegrees * radiansPerDegree;
    // Euler pairs (cos, sin): pan about z, tilt about x, no roll about y.
    Rotation orientation;
    orientation.flags = Rotation::EulerValid;
    const double pairs[6] = { std::cos(pan), std::sin(pan), std::cos(tilt), std::sin(tilt), 1, 0 };
    std::copy(pairs, pairs + 6, orientation.euler);
    toStudio = orientation;
    toStudio.updateMatrix();
    toCamera = toStudio.inverse();
    const double negated[3] = { -position[0], -position[1], -position[2] };
    translation = toCamera.rotate(negated);
}

QPointF ViewerCamera::project(const double studio[3], const QSizeF &canvas, double view)
{
    const Vector3 q = toCamera.rotate(studio);
    const double scale = std::min(canvas.width(), canvas.height()) / view;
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
