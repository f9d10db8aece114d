#pragma once

#include "JointModel.h"
#include "JointPose.h"

#include <QByteArray>

#include <cstdint>

// Writes motion-capture text as MoCapTextReader reads it back: joint
// definitions ("=" index parent name), frame headers ("@" frame skeleton) and
// poses (":" index x y z r1 r2 r3 length), numbers in the C notation whatever
// the locale. Records the reader would refuse are left out. Any thread.
class MoCapTextWriter
{
public:
    // Appends the definitions of a model's joints; bit n of the result is set
    // when joint n was written.
    static std::uint64_t appendModel(QByteArray &out, const JointModel *joints, int count);
    // Appends the poses of one frame, of the joints whose bits are set in
    // `joints`, each skeleton's behind a header; a frame without any gets a
    // header of its own.
    static void appendPoses(QByteArray &out, const JointPose *poses, int count, std::int32_t frame,
                            std::uint64_t joints);
};
