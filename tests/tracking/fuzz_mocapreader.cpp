// Motion-capture parser fuzz target: any input read tick by tick ends every
// tick, sends only sound models and blocks, and every pose names a joint of
// the last model sent.
#include "MoCapTextReader.h"

#include <QBuffer>

#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_mocapreader: %s\n", what);
        std::abort();
    }
}

class Checker : public MoCapTextReader::Sink
{
public:
    void modelRead(const JointModel *joints, int count, int) override
    {
        require(count >= 0 && count <= JointModel::cellCapacity, "model size");
        // Each model replaces the set of known joints, so later poses are checked only against the
        // joints of the most recent model.
        defined.reset();
        int previous = -1;
        for (int i = 0; i < count; ++i) {
            const JointModel &joint = joints[i];
            // Ids must rise strictly and stay below the capacity: 0, 2, 5 passes, while a repeat
            // such as 0, 0 fails.
            require(joint.id > previous && joint.id < JointModel::cellCapacity, "joint order");
            // A parent of -1 marks a root joint; any other parent must be a valid id range value.
            require(joint.parent >= -1 && joint.parent < JointModel::cellCapacity, "parent");
            require(joint.flag == 1 && !joint.name.isEmpty(), "joint fields");
            defined.set(joint.id);
            previous = joint.id;
        }
    }

    void posesRead(const JointPose *poses, int count, int) override
    {
        require(count >= 0 && count <= JointPose::cellCapacity, "block size");
        for (int i = 0; i < count; ++i) {
            const JointPose &pose = poses[i];
            // The range check runs first, so bitset::test only sees an in-range id and does not
            // throw out_of_range.
            require(pose.id >= 0 && pose.id < JointModel::cellCapacity && defined.test(pose.id),
                    "pose of a joint outside the last model sent");
            const double values[] = { pose.pos[0], pose.pos[1], pose.pos[2], pose.rot[0],
                                      pose.rot[1], pose.rot[2], pose.length };
            for (const double v : values)
                require(std::isfinite(v), "non-finite pose value");
        }
    }

    std::bitset<JointModel::cellCapacity> defined;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // start rebinds the reader to each new buffer, so one reader serves every input.
    static MoCapTextReader reader; // large tables: made once
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Checker checker;
    reader.start(&buffer);
    // Enough ticks for a few passes over a small input.
    for (int tick = 0; tick < 64; ++tick) {
        const MoCapTextReader::Outcome outcome = reader.readFrame(checker);
        // A parse or read failure ends this input, and it must come with an error text.
        if (outcome == MoCapTextReader::ParseFailed || outcome == MoCapTextReader::ReadFailed) {
            require(!reader.errorText().isEmpty(), "an error without a text");
            break;
        }
    }
    return 0;
}
