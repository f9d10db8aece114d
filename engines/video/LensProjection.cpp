/*
 * Projects a studio point to a camera pixel: it rotates and translates the point into camera space
 * and divides by depth. It then carries the ideal chip position through a division model or a
 * radial polynomial and scales it to pixels. squaredRadiusLimit bounds the ideal radius that both
 * models are trusted for.
 */
#include "LensProjection.h"

#include "CameraParameters.h"
#include "Tolerances.h"

#include <cmath>

double squaredRadiusLimit(const CameraParameters &camera)
{
    double hx = std::fabs(camera.shiftX) + camera.chipWidth / 2;
    double hy = camera.chipHeight / 2 + std::fabs(camera.shiftY);
    const double r2 = hx * hx + hy * hy;
    // The corner radius is a distorted one; this turns it into the ideal radius that
    // projectThroughLens compares its r2 against.
    if (camera.hasDivisionModel()) {
        const double s = 1 + camera.k1 * r2;
        hx /= s;
        hy /= s;
    } else {
        const double s = 1 + r2 * (camera.k1 + camera.k2 * r2);
        hx *= s;
        hy *= s;
    }
    return hx * hx + hy * hy;
}

namespace {

// Inverts r = rho (1 + k1 rho^2 + k2 rho^4) for rho by three Newton steps.
double undistortedRadius(double r, double k1, double k2)
{
    double rho = r;
    for (int i = 0; i < 3; ++i) {
        const double rho2 = rho * rho;
        // Newton step: the residual over the derivative 1 + 3k1ρ² + 5k2ρ⁴, starting from ρ = r.
        rho -= (rho * (1 + k1 * rho2 + k2 * rho2 * rho2) - r)
               / (1 + 3 * k1 * rho2 + 5 * k2 * rho2 * rho2);
    }
    return rho;
}

} // namespace

LensProjection projectThroughLens(const double point[3], CameraParameters &camera, double limit)
{
    LensProjection result;
    const Rotation::Vector3 r = camera.projectionRotation.rotate(point);
    const double cx = r[0] + camera.projectionTranslation[0];
    const double cy = r[1] + camera.projectionTranslation[1];
    const double cz = r[2] + camera.projectionTranslation[2];
    if (!(cz < 0))
        return result; // at or behind the camera (or not a number)
    // The camera looks along negative z, so -cz is the positive depth.
    double x = cx * camera.focalLength / -cz;
    double y = cy * camera.focalLength / -cz;
    const double r2 = x * x + y * y;
    // Negated so that a NaN radius is rejected too.
    if (!(r2 <= limit))
        return result;
    if (camera.hasDivisionModel()) {
        // The ratio of distorted to ideal radius under the division model, taking the root that
        // tends to 1 as k1 goes to 0.
        const double s = 2 / (1 + std::sqrt(1 - 4 * camera.k1 * r2));
        x *= s;
        y *= s;
    } else if ((std::fabs(camera.k1) > absoluteTolerance
                || std::fabs(camera.k2) > absoluteTolerance)
               && std::sqrt(r2) > absoluteTolerance) {
        // Skipped for negligible coefficients or a point on the axis, where dividing by the radius
        // would fail.
        const double radius = std::sqrt(r2);
        const double scale = undistortedRadius(radius, camera.k1, camera.k2) / radius;
        x *= scale;
        y *= scale;
    }
    result.x = (x - camera.shiftX) * camera.pixelsPerMmX + camera.principalPointX;
    result.y = (y - camera.shiftY) * camera.pixelsPerMmY + camera.principalPointY;
    result.positioned = std::isfinite(result.x) && std::isfinite(result.y);
    result.inside = result.positioned && result.x >= 0 && result.x < camera.imageWidth
                    && result.y >= 0 && result.y < camera.imageHeight;
    return result;
}
