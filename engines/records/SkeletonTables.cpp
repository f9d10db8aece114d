/*
 * Copies skeleton models and pose cells into fixed tables of 64 joints, indexed by joint id. Each
 * table's count is one past the highest id stored, and skipped positions below the count are
 * marked as gaps with emptyId or noId. boneOf walks the model's parent chain up to a joint that
 * the given pose set holds.
 */
#include "SkeletonTables.h"

#include <QtGlobal>

#include <cstring>

namespace {

// Fills the positions from `count` up to `id` - 1 as gaps and moves the count
// past `id`; a record with a smaller id lands inside what is already counted.
template<class Record>
void extendTo(Record *records, int &count, std::int32_t id, std::int32_t gapId)
{
    // For example, with count 2, id 5 marks positions 2 to 4 as gaps and sets the count to 6. A
    // later id 3 leaves the count at 6 and overwrites the gap.
    for (int i = count; i < id; ++i)
        records[i].id = gapId;
    if (id >= count)
        count = id + 1;
}

} // namespace

SkeletonTables::SkeletonTables()
{
    for (int i = 0; i < maxJoints; ++i)
        table[i].id = i;
    for (PoseSet &set : sets) {
        for (int i = 0; i < maxJoints; ++i)
            set.joints[i].id = i;
    }
}

void SkeletonTables::storeModel(const JointModel *records, int count)
{
    // Old joints beyond the new count stay in the table but are never read.
    modelCount = 0;
    for (int r = 0; r < count; ++r) {
        const JointModel &record = records[r];
        if (!inRange(record.id))
            continue;
        extendTo(table.data(), modelCount, record.id, JointModel::emptyId);
        table[record.id] = record;
    }
}

QStringList SkeletonTables::jointItems() const
{
    QStringList items{ QStringLiteral("--- NONE ---") };
    for (int i = 0; i < modelCount; ++i) {
        // A gap still gets an item, so item i + 1 always stands for table position i.
        if (table[i].id == JointModel::emptyId) {
            items.append(QStringLiteral("Joint %1").arg(i));
            continue;
        }
        const QByteArray &name = table[i].name;
        // The name is cut at its first NUL.
        const int end = name.indexOf('\0');
        items.append(QString::fromUtf8(end < 0 ? name : name.left(end)));
    }
    return items;
}

bool SkeletonTables::storePose(const JointPose *records, int count, bool replace)
{
    if (count < 1 || records[0].cluster == JointPose::noCluster)
        return false;
    // Without replace the search starts at poseSetCount, so it always appends. With replace it
    // stops at that skeleton's set, or at poseSetCount to append.
    int index = replace ? 0 : poseSetCount;
    while (index < poseSetCount && sets[index].skeleton != records[0].cluster)
        ++index;
    // This is only reached when appending to a frame that already holds 12 sets.
    if (index == maxPoseSets)
        return false;
    poseSetCount = qMax(poseSetCount, index + 1);
    PoseSet &set = sets[index];
    set.skeleton = records[0].cluster;
    set.count = 0;
    for (int r = 0; r < count; ++r) {
        const JointPose &record = records[r];
        if (!inRange(record.id))
            continue;
        extendTo(set.joints.data(), set.count, record.id, JointPose::noId);
        JointPose &stored = set.joints[record.id];
        stored.cluster = record.cluster;
        stored.id = record.id;
        stored.flag = record.flag;
        std::memcpy(stored.pos, record.pos, sizeof stored.pos);
        std::memcpy(stored.rot, record.rot, sizeof stored.rot);
        stored.length = record.length;
    }
    return true;
}

bool SkeletonTables::hasModelJoint(int index) const
{
    return index >= 0 && index < modelCount && table[index].id != JointModel::emptyId;
}

bool SkeletonTables::hasPoseJoint(const PoseSet &set, int index) const
{
    return index >= 0 && index < set.count && set.joints[index].id != JointPose::noId;
}

SkeletonTables::Bone SkeletonTables::boneOf(const PoseSet &set, int joint) const
{
    if (!hasModelJoint(joint))
        return {};
    std::int32_t a = table[joint].parent;
    for (int step = 0; step < maxParentSteps; ++step) {
        if (!hasModelJoint(a))
            return {}; // the root, an unset parent, an index out of range or a gap
        // At step 0, a is the direct parent. For example, if joint 5's parent 4 is absent from the
        // pose and 4's parent 2 is present, the result is {2, false}.
        if (hasPoseJoint(set, a))
            return { a, step == 0 };
        a = table[a].parent;
    }
    return {}; // a parent cycle
}
