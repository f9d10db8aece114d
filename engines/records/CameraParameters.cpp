/*
 * Keeps the derived fields of a camera record in step with its inputs: the position and its copy,
 * the orientation from the three angles, the studio-to-projection transform, and the image's
 * centre and pixel scales.
 */
#include "CameraParameters.h"

#include "Angles.h"

void CameraParameters::setPosition(double x, double y, double z)
{
    position[0] = positionCopy[0] = x;
    position[1] = positionCopy[1] = y;
    position[2] = positionCopy[2] = z;
}

void CameraParameters::setOrientationFromAngles()
{
    setAnglePair(orientation.euler, pan);
    setAnglePair(orientation.euler + 2, tilt);
    setAnglePair(orientation.euler + 4, roll);
    orientation.flags = Rotation::EulerValid;
}

void CameraParameters::updateProjection()
{
    static const double quarterTurn[2] = { 0, 1 };
    Rotation cameraToStudio = orientation;
    cameraToStudio.postRotateX(quarterTurn);
    projectionRotation = cameraToStudio.inverse();
    // The translation is -R·position, so a studio point p maps to R(p - position).
    const double minusPosition[3] = { -position[0], -position[1], -position[2] };
    const Rotation::Vector3 t = projectionRotation.rotate(minusPosition);
    for (int i = 0; i < 3; ++i)
        projectionTranslation[i] = t[i];
}

void CameraParameters::updateImageQuantities()
{
    // The sizes are doubles, so the centre can fall between pixels: a width of 1920 gives 959.5.
    principalPointX = (imageWidth - 1) / 2;
    principalPointY = (imageHeight - 1) / 2;
    mmPerPixelX = chipWidth / imageWidth;
    mmPerPixelY = chipHeight / imageHeight;
    pixelsPerMmX = imageWidth / chipWidth;
    pixelsPerMmY = imageHeight / chipHeight;
}
