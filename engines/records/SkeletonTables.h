#pragma once

#include "JointModel.h"
#include "JointPose.h"

#include <QStringList>

#include <array>

// The joint table of the last skeleton model and the pose sets of the current
// frame, copied out of cells so that the cells can go back at once; kept by
// the viewer and the overlay painter. Indexes from the network or a file are
// checked here: only joints 0 to 63 are stored, positions at or beyond a count
// are stale and never read, and the walk up a model's parents is bounded.
// Used by one thread.
class SkeletonTables
{
public:
    static constexpr int maxJoints = 64;
    // The skeletons shown in one frame; more pose cells in a frame are dropped.
    static constexpr int maxPoseSets = 12;
    // A model's parent chain is at most this long; a cycle from the network or
    // a file would otherwise loop for ever.
    static constexpr int maxParentSteps = maxJoints;

    struct PoseSet
    {
        std::int32_t skeleton = -1;
        std::array<JointPose, maxJoints> joints;
        int count = 0;
    };

    // Where the bone from a joint ends: at `joint` of the same pose set, solid
    // when it is the direct parent, dotted when absent joints were skipped.
    struct Bone
    {
        int joint = -1; // -1: no bone
        bool direct = false;
    };

    SkeletonTables();

    // Replaces the model; records with ids outside 0 to 63 are skipped.
    void storeModel(const JointModel *records, int count);
    // The joint knob's items: "--- NONE ---", then one per model position.
    QStringList jointItems() const;

    void clearPoses() { poseSetCount = 0; }
    // Stores one skeleton's pose cell as the next set or, with `replace`, in
    // place of that skeleton's set when the frame has one already. False when
    // the cell is empty, has no skeleton id or the frame is full.
    bool storePose(const JointPose *records, int count, bool replace = false);

    bool hasModelJoint(int index) const;
    bool hasPoseJoint(const PoseSet &set, int index) const;
    Bone boneOf(const PoseSet &set, int joint) const;

    int jointCount() const { return modelCount; }
    const JointModel &modelJoint(int index) const { return table[index]; }
    int poseSets() const { return poseSetCount; }
    const PoseSet &poseSet(int index) const { return sets[index]; }

private:
    static bool inRange(std::int32_t id) { return id >= 0 && id < maxJoints; }

    std::array<JointModel, maxJoints> table;
    int modelCount = 0;
    std::array<PoseSet, maxPoseSets> sets;
    int poseSetCount = 0;
};
