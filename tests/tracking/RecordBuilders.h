#pragma once

#include "CameraParameters.h"
#include "JointModel.h"
#include "JointPose.h"

#include <QByteArray>

// One joint of a skeleton model; `flag` stays 0.
JointModel modelJoint(int id, int parent, const QByteArray &name);

// One joint of a skeleton at one frame, its values in the record's order.
JointPose poseJoint(int cluster, int id, double x, double y, double z, double r0 = 0, double r1 = 0,
                    double r2 = 0, double length = 0);

// A camera at (x, y, z) in metres, its orientation set from the angles in degrees.
CameraParameters cameraAt(double x, double y, double z, double pan, double tilt, double roll);

// The chip in mm and the image it gives in pixels.
void setSensor(CameraParameters &camera, double chipWidth, double chipHeight, double imageWidth,
               double imageHeight);

// The focal length in mm, the lens shift and its distortion coefficients.
void setLens(CameraParameters &camera, double focalLength, double shiftX, double shiftY, double k1,
             double k2, double k3);
