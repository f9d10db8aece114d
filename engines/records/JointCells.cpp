/*
 * Makes record cells on a valve, choosing the record type from the valve's "type" property. A
 * valve of any other type gets a warning and no cells.
 */
#include "JointCells.h"

#include "JointModel.h"
#include "JointPose.h"
#include "RecordCells.h"
#include "Valve.h"

#include <QDebug>

namespace Media {

namespace {

enum class Kind { Model, Pose, Other };

Kind kindOf(const Valve *valve)
{
    // A missing property converts to an empty string and so counts as Other.
    const QString type = valve->properties.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("JointModel"))
        return Kind::Model;
    if (type == QLatin1String("JointPose"))
        return Kind::Pose;
    return Kind::Other;
}

} // namespace

namespace JointCells {

void create(Valve *valve, int count)
{
    const Kind kind = kindOf(valve);
    if (kind == Kind::Other) {
        qWarning() << "Valve" << valve->objectName() << "carries no joint records: no cells made";
        return;
    }
    if (kind == Kind::Model)
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    else
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
}

} // namespace JointCells

} // namespace Media
