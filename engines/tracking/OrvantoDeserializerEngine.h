#pragma once

#include "Engine.h"
#include "LogLimiter.h"
#include "MemberPtr.h"
#include "ObjectTrackingReader.h"
#include "Valve.h"

namespace Serialization {
class Node;
}

namespace Media {

// Reads object-tracking messages from the node-tree cells reaching "in": a
// definition becomes a cell of JointModel records on "model", a tracking
// message a cell of JointPose records (one skeleton) on "pose", with the
// sender's axis mapping and length unit undone. The axis state lives from
// message to message. Lives in its factory's thread; the trees it reads
// belong to the engine that sent them.
class OrvantoDeserializerEngine : public Engine
{
    Q_OBJECT
public:
    OrvantoDeserializerEngine(const QString &name, ResourcePtr factory);
    ~OrvantoDeserializerEngine() override;

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private:
    // Throws Serialization::Exception on a malformed message.
    void readMessage(const Cell *input);
    void sendDefinition(const Cell *input, Serialization::Node *root);
    void sendTracking(const Cell *input, Serialization::Node *root);

    MemberPtr<Valve> in;
    MemberPtr<Valve> model;
    MemberPtr<Valve> pose;
    ObjectTrackingReader reader; // with the axis state
    LogLimiter invalidLog; // one line per malformed message, bounded
};

} // namespace Media

MEDIA_DECLARE_PTR(OrvantoDeserializerEngine)
