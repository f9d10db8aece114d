/*
 * Builds joint, pose and camera records field by field for the tracking tests. poseJoint leaves
 * rotation and length at the zero defaults its header gives unless they are passed. A camera is
 * made in two steps: cameraAt places and orients it, then setSensor and setLens fill the chip,
 * image and lens fields of that same object.
 */
#include "RecordBuilders.h"

JointModel modelJoint(int id, int parent, const QByteArray &name)
{
    JointModel joint;
    joint.id = id;
    joint.parent = parent;
    joint.name = name;
    return joint;
}

JointPose poseJoint(int cluster, int id, double x, double y, double z, double r0, double r1,
                    double r2, double length)
{
    JointPose pose;
    pose.cluster = cluster;
    pose.id = id;
    pose.pos[0] = x;
    pose.pos[1] = y;
    pose.pos[2] = z;
    pose.rot[0] = r0;
    pose.rot[1] = r1;
    pose.rot[2] = r2;
    pose.length = length;
    return pose;
}

CameraParameters cameraAt(double x, double y, double z, double pan, double tilt, double roll)
{
    CameraParameters camera;
    camera.setPosition(x, y, z);
    camera.pan = pan;
    camera.tilt = tilt;
    camera.roll = roll;
    // Must run after pan, tilt and roll are stored, because the orientation is computed from those
    // angles; calling it earlier would use the default camera's angles.
    camera.setOrientationFromAngles();
    return camera;
}

void setSensor(CameraParameters &camera, double chipWidth, double chipHeight, double imageWidth,
               double imageHeight)
{
    camera.chipWidth = chipWidth;
    camera.chipHeight = chipHeight;
    camera.imageWidth = imageWidth;
    camera.imageHeight = imageHeight;
}

void setLens(CameraParameters &camera, double focalLength, double shiftX, double shiftY, double k1,
             double k2, double k3)
{
    camera.focalLength = focalLength;
    camera.shiftX = shiftX;
    camera.shiftY = shiftY;
    camera.k1 = k1;
    camera.k2 = k2;
    camera.k3 = k3;
}
