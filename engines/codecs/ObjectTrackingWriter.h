#pragma once

#include "NodePool.h"
#include "ObjectTrackingProtocol.h"

#include <cstdint>

struct JointModel;
struct JointPose;

// Writes object-tracking messages (see ObjectTrackingProtocol.h) from records
// as node trees, mapping positions to the chosen axes and length unit. Every
// tree comes from the writer's own pool and goes back to it when released,
// so the writer must outlive its trees; once the pool is warm, building a
// message allocates nothing. Used by one thread at a time.
class ObjectTrackingWriter
{
public:
    // Which optional fields each object of a tracking message carries.
    struct Extras
    {
        bool rotation = false; // "rot"
        bool length = false; // "length"
    };

    // The pool starts with poolSize free nodes.
    explicit ObjectTrackingWriter(int poolSize);

    // Pan and tilt by their positions in the axis list. A position outside
    // the list or a shared axis is ignored: the messages keep naming and
    // using the last good pair.
    void setAxes(int panIndex, int tiltIndex);
    // The "length_exp" of metres down to millimetres; any other exponent
    // means metres, so the exponent sent always matches the unit factor.
    void setLengthExp(int exp);

    int panIndex() const { return pan; }
    int tiltIndex() const { return tilt; }

    // Each returns a detached tree of the writer's pool.
    Serialization::Node *buildDefinition(const JointModel *records, int count);
    // cluster: 64 bits, since a replica's id (cluster + k) may leave the
    // 32-bit range of the skeleton id. offset shifts every position (in
    // metres, before the axis mapping).
    Serialization::Node *buildTracking(const JointPose *records, int count, std::int64_t cluster,
                                       std::int32_t counter, const double offset[3], Extras extras);

private:
    Serialization::Node *options();
    Serialization::Node *trackingObject(const JointPose &joint, const double offset[3],
                                        Extras extras);
    // The joint's position plus offset in the sent axes and unit.
    void mapPosition(const double pos[3], const double offset[3], double sent[3]) const;

    Serialization::NodePool pool;
    int pan = ObjectTrackingProtocol::defaultPanIndex; // always distinct axes
    int tilt = ObjectTrackingProtocol::defaultTiltIndex;
    int panAxisNumber = ObjectTrackingProtocol::axisNumber(pan);
    int tiltAxisNumber = ObjectTrackingProtocol::axisNumber(tilt);
    int thirdAxisNumber = ObjectTrackingProtocol::thirdAxisNumber(panAxisNumber, tiltAxisNumber);
    int lengthExp = ObjectTrackingProtocol::defaultLengthExp;
    double unitFactor = 1.0; // 10 to the power of -lengthExp
};
