/*
 * Makes and frees the record payloads of cells on joint valves. Both create and destroy pick the
 * record type from the valve's "type" property, so the property must not change between them for
 * each new[] to meet the matching delete[].
 */
#include "JointCells.h"

#include "Cell.h"
#include "JointModel.h"
#include "JointPose.h"
#include "Valve.h"

#include <QDebug>

namespace Media {

namespace {

enum class Kind { Model, Pose, Other };

Kind kindOf(const Valve *valve)
{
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
        // The count is ignored here, so such a valve gets no cells from this hook.
        qWarning() << "Valve" << valve->objectName() << "carries no joint records: no cells made";
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (kind == Kind::Model)
            new Cell(valve, new JointModel[JointModel::cellCapacity], JointModel::cellCapacity);
        else
            new Cell(valve, new JointPose[JointPose::cellCapacity], JointPose::cellCapacity);
    }
}

void destroy(Valve *valve, Cell *cell)
{
    switch (kindOf(valve)) {
    case Kind::Model:
        delete[] static_cast<JointModel *>(cell->data);
        break;
    case Kind::Pose:
        delete[] static_cast<JointPose *>(cell->data);
        break;
    // Nothing was allocated for such a valve, so only the cell's fields are reset.
    case Kind::Other:
        break;
    }
    cell->data = nullptr;
    cell->capacity = 0;
}

} // namespace JointCells

} // namespace Media
