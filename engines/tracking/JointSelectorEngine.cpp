/*
 * Places cameras at skeleton joints. Each model cell from "model" rebuilds a table of joint
 * records indexed by id, whose names become the item list of the four joint knobs through
 * JointChoice. Each pose cell from "pose" is answered with one "param" cell holding a
 * CameraParameters record per camera, taken from the pose that matches that camera's joint and
 * skeleton knobs. Taken input cells are passed on with send once read.
 */
#include "JointSelectorEngine.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "EnumKnob.h"
#include "Inlet.h"
#include "JointChoice.h"
#include "JointPose.h"
#include "Outlet.h"
#include "RecordCells.h"
#include "Valve.h"

#include <QDebug>

MEDIA_REGISTER_PTR(JointSelectorEngine)

namespace Media {

namespace {

// The joints of the built-in default skeleton, ended by a null name.
const char *const DefaultJointNames[]
        = { "Nose",          "LeftEye",   "RightEye",   "LeftEar",   "RightEar",   "LeftShoulder",
            "RightShoulder", "LeftElbow", "RightElbow", "LeftWrist", "RightWrist", "LeftHip",
            "RightHip",      "LeftKnee",  "RightKnee",  "LeftAnkle", "RightAnkle", "LeftFoot",
            "RightFoot",     "Neck",      "Thorax",     "Pelvis",    nullptr };

const QString noJoint = QStringLiteral("--- NONE ---");

// The default list's items after the named joints: positions, not names.
QStringList placeholderNames()
{
    // There are 22 named joints here, so the count is 22.
    int named = 0;
    while (DefaultJointNames[named])
        ++named;
    QStringList names;
    // With cellCapacity 64, positions 22 to 63 become "joint22" to "joint63". In the default list
    // "joint22" then sits at knob position 23, which means joint id 22.
    for (int j = named; j < JointModel::cellCapacity; ++j)
        names << QStringLiteral("joint%1").arg(j);
    return names;
}

QStringList skeletonList()
{
    return { QStringLiteral("--- ANY ---"),   QStringLiteral("1 red"),
             QStringLiteral("2 green"),       QStringLiteral("3 blue"),
             QStringLiteral("4 cyan"),        QStringLiteral("5 magenta"),
             QStringLiteral("6 yellow"),      QStringLiteral("7 dark red"),
             QStringLiteral("8 dark green"),  QStringLiteral("9 dark blue"),
             QStringLiteral("10 dark cyan"),  QStringLiteral("11 dark magenta"),
             QStringLiteral("12 dark yellow") };
}

QString jointKnobName(int k)
{
    // Knob names count from 1, so camera 0 has "joint1". loadConfig and saveConfig find each
    // camera's configured value under this same name.
    return QStringLiteral("joint%1").arg(k + 1);
}

// The name up to its first NUL byte.
QString decodedName(const QByteArray &name)
{
    const int end = name.indexOf('\0');
    return QString::fromUtf8(name.constData(), end < 0 ? name.size() : end);
}

// The fields a chosen joint writes; zoom, focus and the projection are left.
void fillFromJoint(CameraParameters &record, const double *pos)
{
    // Each field written here gets a fixed value, so the record depends only on the joint's
    // position.
    record.hFoV = record.vFoV = 0;
    record.focalLength = 0;
    record.viewAxisOffset = 0;
    record.chipWidth = 9.6;
    record.chipHeight = 5.4;
    record.shiftX = record.shiftY = 0;
    record.k1 = record.k2 = record.k3 = 0;
    record.imageWidth = 1920;
    record.imageHeight = 1080;
    record.orientation.setIdentity();
    record.setPosition(pos[0], pos[1], pos[2]);
    record.pan = record.tilt = record.roll = 0;
    record.valid = 1;
    record.updateImageQuantities();
}

} // namespace

JointSelectorEngine::JointSelectorEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , modelIn(new Inlet(QStringLiteral("model")))
    , poseIn(new Inlet(QStringLiteral("pose")))
    , paramOut(new Outlet(QStringLiteral("param")))
{
    modelIn->properties.insert(QStringLiteral("type"), QStringLiteral("JointModel"));
    poseIn->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));
    const QStringList skeletons = skeletonList();
    const QStringList joints = defaultJointList();
    const QStringList placeholders = placeholderNames();
    for (int k = 0; k < cameraCount; ++k) {
        skel[k] = new EnumKnob(QStringLiteral("skel%1").arg(k + 1), 0, skeletons);
        joint[k] = new EnumKnob(jointKnobName(k), 0, joints);
        // With KeepPosition, a choice that is not held keeps its knob position across new lists
        // rather than its name.
        choice[k] = new JointChoice(joint[k].data(), JointChoice::KeepPosition, placeholders, this);
    }
    dump = new BoolKnob(QStringLiteral("dump"), false);
    dump->setPersistent(false);
    announce();
}

QStringList JointSelectorEngine::defaultJointList()
{
    QStringList list{ noJoint };
    for (int j = 0; DefaultJointNames[j]; ++j)
        list << QString::fromLatin1(DefaultJointNames[j]);
    return list + placeholderNames();
}

bool JointSelectorEngine::loadConfig(const QVariant &value)
{
    // The base applies the knob values first. Each JointChoice then sees the value saved for its
    // knob and may hold it by name while no list has it.
    if (!Engine::loadConfig(value))
        return false;
    const QVariantMap map = value.toMap();
    for (int k = 0; k < cameraCount; ++k)
        choice[k]->loadConfig(map.value(jointKnobName(k)));
    return true;
}

void JointSelectorEngine::saveConfig(QVariant &value) const
{
    // The base writes the knob values first; a held name then overwrites its knob's entry, so the
    // configured name is saved even though the knob shows another position.
    Engine::saveConfig(value);
    QVariantMap map = value.toMap();
    for (JointChoice *c : choice)
        c->saveConfig(map);
    value = map;
}

void JointSelectorEngine::createCells(Valve *valve, int count)
{
    // Cells are chosen by which valve this is, and the param outlet gets cells of cameraCount
    // records, one per camera.
    if (valve == modelIn.data())
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    else if (valve == poseIn.data())
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
    else if (valve == paramOut.data())
        RecordCells::create<CameraParameters>(valve, count, cameraCount);
}

void JointSelectorEngine::cellReceived(Valve *)
{
    // Returned "param" cells are free cells again by now.
    takeModels();
    // Models come first, so the knob positions already follow the newest list when poses in this
    // same call are matched.
    takePoses();
}

void JointSelectorEngine::takeModels()
{
    // Every queued model cell is drained, and the lists are rebuilt after each one; with several
    // queued, the last model's list is the one that remains.
    while (modelIn->cells.count() > 0) {
        ResourcePtr handle = modelIn->takeCell();
        takeModel(Valve::cellOf(handle));
        modelIn->send(handle);
        const QStringList list = jointList();
        for (JointChoice *c : choice)
            c->applyList(list);
    }
}

void JointSelectorEngine::takeModel(const Cell *cell)
{
    // A model replaces the whole table: modelCount restarts at 0 and ends as the highest accepted
    // id + 1.
    modelCount = 0;
    if (!cell->data)
        return;
    const auto *records = static_cast<const JointModel *>(cell->data);
    const int size = qBound(0, cell->size, cell->capacity);
    for (int n = 0; n < size; ++n) {
        const int id = records[n].id;
        if (id < 0 || id >= JointModel::cellCapacity)
            continue;
        model[id] = records[n];
        // Ids jumped over are marked empty. For example, records with ids 0 and 3 give modelCount
        // 4, with slots 1 and 2 set to emptyId.
        for (int gap = modelCount; gap < id; ++gap)
            model[gap].id = JointModel::emptyId;
        modelCount = qMax(modelCount, id + 1);
    }
}

QStringList JointSelectorEngine::jointList() const
{
    QStringList list{ noJoint };
    // Empty slots show as "Joint 1" and so on, so list item j+1 is always model slot j.
    for (int j = 0; j < modelCount; ++j)
        list << (model[j].id == JointModel::emptyId ? QStringLiteral("Joint %1").arg(j)
                                                    : decodedName(model[j].name));
    return list;
}

void JointSelectorEngine::takePoses()
{
    while (poseIn->cells.count() > 0) {
        ResourcePtr poses = poseIn->takeCell();
        // Without a free param cell, the pose cell is still passed on, and that frame gives no
        // camera output.
        if (Cell *cameras = paramOut->freeCell()) {
            fillCameras(Valve::cellOf(poses), cameras);
            paramOut->send(paramOut->takeCell());
        }
        poseIn->send(poses);
    }
}

void JointSelectorEngine::fillCameras(const Cell *poses, Cell *cameras)
{
    const int n = qBound(0, cameras->capacity, int(cameraCount));
    auto *records = static_cast<CameraParameters *>(cameras->data);
    for (int k = 0; k < n; ++k) {
        const bool found = fillCamera(k, poses);
        records[k] = camera[k];
        // Not found: the last known state of this camera, marked invalid,
        // never what the pooled cell held from another frame.
        if (!found)
            records[k].valid = 0;
    }
    // The param cell takes the pose cell's stamps, so its records carry the time of the pose they
    // came from.
    cameras->copyStamps(*poses);
    cameras->size = n;
}

bool JointSelectorEngine::fillCamera(int k, const Cell *poses)
{
    // Knob position 0 is "--- NONE ---", which gives j = -1; position p means joint id p-1.
    const int j = joint[k]->value() - 1;
    // A held name is not the joint at the knob's position.
    if (j < 0 || choice[k]->isHeld() || !poses->data)
        return false;
    // Skeleton position 0 is "--- ANY ---", so the first pose with joint id j matches whatever its
    // cluster is; s of 1 or more requires cluster s.
    const int s = skel[k]->value();
    const auto *records = static_cast<const JointPose *>(poses->data);
    const int size = qBound(0, poses->size, poses->capacity);
    for (int n = 0; n < size; ++n) {
        const JointPose &pose = records[n];
        if (pose.id != j || (s >= 1 && pose.cluster != s))
            continue;
        fillFromJoint(camera[k], pose.pos);
        if (dump->value())
            qDebug() << "skeleton:" << s << "/ joint:" << j << "->" << camera[k].position[0]
                     << camera[k].position[1] << camera[k].position[2];
        return true;
    }
    return false;
}

} // namespace Media
