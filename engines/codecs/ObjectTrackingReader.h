#pragma once

#include "LogLimiter.h"

#include <cstdint>

struct JointModel;
struct JointPose;

namespace Serialization {
class Node;
}

// Reads object-tracking messages (see ObjectTrackingProtocol.h) from node
// trees into records, undoing the sender's axis mapping and length unit. The
// axis state lives from message to message and changes only through messages
// with valid "options". Every read throws Serialization::Exception on a
// malformed message, after which the records may be partly written. Used by
// one thread at a time.
class ObjectTrackingReader
{
public:
    struct Counter
    {
        bool present = false;
        std::int32_t value = 0; // the low 32 bits of "counter"
    };

    ObjectTrackingReader();

    // The message's kind (ObjectTrackingProtocol::Kind) from its "protocol".
    static int kindOf(Serialization::Node *root);
    // Records written, at most capacity; 0 for another major version.
    int readDefinition(Serialization::Node *root, JointModel *records, int capacity);
    int readTracking(Serialization::Node *root, JointPose *records, int capacity, Counter *counter);

    int panIndex() const { return axes.pan; }
    int tiltIndex() const { return axes.tilt; }
    int lengthExp() const { return axes.exp; }
    double lengthFactor() const { return axes.factor; }

private:
    // How a message's positions are read: set by its "options", or kept from
    // the last accepted message that had them.
    struct Axes
    {
        Axes();
        void setAxes(int panIndex, int tiltIndex);
        void setLengthExp(int exp);

        int pan;
        int tilt;
        int exp;
        int panAxisNumber;
        int tiltAxisNumber;
        int thirdAxisNumber;
        double factor = 1.0;
    };

    static Axes readOptions(Serialization::Node *options, Axes axes);
    static void readPosition(Serialization::Node *list, const Axes &axes, double w[3]);

    Axes axes;

    // Diagnostics of a peer's every message, each kind bounded on its own.
    LogLimiter noCounterLog;
    LogLimiter noOptionsLog;
};
