#pragma once

#include "DebugSerializer.h"
#include "Engine.h"
#include "JointModel.h"
#include "MemberPtr.h"
#include "ObjectTrackingWriter.h"

#include <cstdint>

struct JointPose;

namespace Media {

class BoolKnob;
class EnumKnob;
class IntKnob;

// Writes the object-tracking protocol as node trees: a definition message
// for every model cell (and again every 250 pose cells), one tracking message
// per skeleton of every pose cell, shifted replicas of it, and empty reports
// for skeletons that vanished. Every tree comes from the engine's writer
// and stays in its output cell until the cell is reused or destroyed.
// Lives in its factory's thread.
class OrvantoSerializerEngine : public Engine
{
    Q_OBJECT
public:
    // The definition goes out again before the 250th pose cell after the
    // last model cell or the last repetition.
    static constexpr int definitionInterval = 250;
    // Skeleton ids 0 to 15 have a vanish counter.
    static constexpr int vanishIdCount = 16;
    // Free nodes of the writer's pool at construction.
    static constexpr int poolSize = 1000;

    OrvantoSerializerEngine(const QString &name, ResourcePtr factory);
    ~OrvantoSerializerEngine() override;

    // Pan and tilt on one axis would lose a coordinate: when both come in
    // one configuration they are taken together, so that neither is refused
    // against the other's old value.
    bool loadConfig(const QVariant &value) override;

    MemberPtr<EnumKnob> panAxis;
    MemberPtr<EnumKnob> tiltAxis;
    MemberPtr<EnumKnob> lengthUnit;
    MemberPtr<BoolKnob> sendRotation;
    MemberPtr<BoolKnob> sendLength;
    MemberPtr<IntKnob> maxSkelID;
    MemberPtr<IntKnob> reportVanished;
    MemberPtr<IntKnob> replicate;
    MemberPtr<BoolKnob> dumpFlag;

public slots:
    void onAxisChanged();
    void onLengthUnitChanged(int index);
    // Refuse an axis that the other axis knob already uses.
    void onPanAxisRequested(int index);
    void onTiltAxisRequested(int index);
    // Lets go of the valves and knobs, which hold this engine.

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;
    void destroyCell(Valve *valve, Cell *cell) override;

private:
    void receiveModel(Cell *cell);
    void receivePose(Cell *cell);
    void reportVanishedSkeletons(const Cell *cell, std::int32_t counter);
    void sendWithReplicas(const Cell *cell, int count, std::int32_t cluster, std::int32_t counter);
    void sendTracking(const Cell *cell, int count, std::int64_t cluster, std::int32_t counter,
                      const double offset[3]);
    void sendDefinition(const Cell *header);
    // Takes a free output cell, when there is one, for a tree that `build`
    // makes; the cell gets the header of `header`.
    template<class Build>
    bool sendTree(const Cell *header, Build build);

    MemberPtr<Valve> modelIn;
    MemberPtr<Valve> poseIn;
    MemberPtr<Valve> out;
    ObjectTrackingWriter writer;
    Serialization::DebugSerializer dumper;
    JointModel model[JointModel::cellCapacity];
    int modelCount = 0;
    std::int32_t definitionCountdown = definitionInterval;
    std::int32_t vanishCounters[vanishIdCount];
    std::int32_t lastSentCounter = -1;
};

} // namespace Media

MEDIA_DECLARE_PTR(OrvantoSerializerEngine)
