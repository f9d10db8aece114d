#pragma once

struct CameraParameters;

// Where a studio point appears in a camera's image, through its lens model.
struct LensProjection
{
    bool positioned = false; // a finite pixel position was computed
    bool inside = false; // and it lies inside the image
    double x = 0; // pixels, from the left
    double y = 0; // pixels, upwards from the bottom line
};

// The squared radius on the chip (mm^2) beyond which the lens model no longer
// holds: the farthest chip corner, through the distortion.
double squaredRadiusLimit(const CameraParameters &camera);

// Projects `point` (studio metres) through the camera: rejected (no position)
// at or behind the camera and beyond `squaredRadiusLimit`; a position that is
// not finite (a negative radicand, non-finite camera fields) is no position.
LensProjection projectThroughLens(const double point[3], CameraParameters &camera,
                                  double squaredRadiusLimit);
