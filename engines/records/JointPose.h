#pragma once

#include <cstdint>

// One joint of one skeleton at one frame; 64 to a cell on valves of type
// "JointPose". A cell from the object-tracking reader holds one skeleton.
struct JointPose
{
    static constexpr int cellCapacity = 64;
    static constexpr std::int32_t noCluster = -1;
    static constexpr std::int32_t noId = -2;

    std::int32_t cluster = noCluster; // skeleton id
    std::int32_t id = noId; // index into the skeleton's model
    std::uint8_t flag = 0; // carried along; nothing sets it
    double pos[3] = { 0, 0, 0 }; // metres; studio coordinates (z up) after the relocator
    double rot[3] = { 0, 0, 0 }; // carried unchanged
    double length = 0; // carried unchanged
};
