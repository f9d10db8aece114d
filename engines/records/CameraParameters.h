#pragma once

#include "Rotation.h"

#include <cstdint>

// The tracking state of one camera, on valves of type "camera parameters".
// Studio coordinates are right-handed metres with z up; camera coordinates
// have x to the right, y along the view and z up; the projection frame is the
// camera frame turned by +90 degrees about x (view along -z).
// A new record is all zeros with identity rotations.
struct CameraParameters
{
    // k2 at or above this: no second term, k1 is a division-model term.
    static constexpr double noSecondTerm = 1000000;

    double hFoV = 0; // degrees, full angle
    double vFoV = 0;
    double focalLength = 0; // mm
    double viewAxisOffset = 0; // m, from the FreeD point to `position` along the view
    double chipWidth = 0; // mm
    double chipHeight = 0;
    double shiftX = 0; // mm, image centre on the chip
    double shiftY = 0;
    double k1 = 0;
    double k2 = 0;
    double k3 = 0; // carried in the text protocol, used nowhere
    double zoom = 0; // 0 to 1
    double focus = 0;
    double imageWidth = 0; // pixels
    double imageHeight = 0;
    Rotation orientation; // camera to studio
    double positionCopy[3] = { 0, 0, 0 };
    double position[3] = { 0, 0, 0 }; // m, studio
    double pan = 0; // degrees
    double tilt = 0;
    double roll = 0;
    std::uint8_t valid = 0;
    Rotation projectionRotation; // studio to projection frame
    double projectionTranslation[3] = { 0, 0, 0 };
    double principalPointX = 0; // pixels
    double principalPointY = 0;
    double mmPerPixelX = 0;
    double mmPerPixelY = 0;
    double pixelsPerMmX = 0;
    double pixelsPerMmY = 0;

    bool hasDivisionModel() const { return k2 >= noSecondTerm; }
    // Writes `position` and `positionCopy` together.
    void setPosition(double x, double y, double z);
    // orientation = Rz(pan) * Rx(tilt) * Ry(roll), from the three angle fields.
    void setOrientationFromAngles();
    // The projection transform from `orientation` and `position`.
    void updateProjection();
    // The six derived image quantities from the image and chip sizes.
    void updateImageQuantities();
};
