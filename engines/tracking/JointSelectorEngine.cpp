#include "JointSelectorEngine.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "EnumKnob.h"
#include "Inlet.h"
#include "JointPose.h"
#include "Outlet.h"
#include "RecordCells.h"
#include "Valve.h"

#include <QDebug>

namespace Media {

namespace {

const int selectorPtrTypeId
        = qRegisterMetaType<Ptr<JointSelectorEngine>>("Media::Ptr<JointSelectorEngine>");

// The joints of the built-in default skeleton, ended by a null name.
const char *const DefaultJointNames[]
        = { "Nose",          "LeftEye",   "RightEye",   "LeftEar",   "RightEar",   "LeftShoulder",
            "RightShoulder", "LeftElbow", "RightElbow", "LeftWrist", "RightWrist", "LeftHip",
            "RightHip",      "LeftKnee",  "RightKnee",  "LeftAnkle", "RightAnkle", "LeftFoot",
            "RightFoot",     "Neck",      "Thorax",     "Pelvis",    nullptr };

const QString noJoint = QStringLiteral("--- NONE ---");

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

JointSelectorEngine::JointSelectorEngine(QString name, Ptr<Factory> factory)
    : Engine(name, factory)
    , modelIn(new Inlet(QStringLiteral("model")))
    , poseIn(new Inlet(QStringLiteral("pose")))
    , paramOut(new Outlet(QStringLiteral("param")))
{
    modelIn->properties.insert(QStringLiteral("type"), QStringLiteral("JointModel"));
    poseIn->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));
    const QStringList skeletons = skeletonList();
    const QStringList joints = defaultJointList();
    for (int k = 0; k < cameraCount; ++k) {
        skel[k] = new EnumKnob(QStringLiteral("skel%1").arg(k + 1), 0, skeletons);
        joint[k] = new EnumKnob(jointKnobName(k), 0, joints);
        // Until the first model, a choice is a name of the default list.
        connect(joint[k], &EnumKnob::valueChanged, this, [this, k] {
            if (!modelSeen)
                heldName[k] = joint[k]->string();
        });
    }
    dump = new BoolKnob(QStringLiteral("dump"), false);
    dump->setPersistent(false);
    announce();
}

QStringList JointSelectorEngine::defaultJointList()
{
    QStringList list{ noJoint };
    int j = 0;
    for (; DefaultJointNames[j]; ++j)
        list << QString::fromLatin1(DefaultJointNames[j]);
    for (; j < JointModel::cellCapacity; ++j)
        list << QStringLiteral("joint%1").arg(j);
    return list;
}

bool JointSelectorEngine::loadConfig(const QVariant &value)
{
    if (!Engine::loadConfig(value))
        return false;
    if (modelSeen)
        return true;
    // Names of a real model are not in the default list: hold them for the
    // first model instead of losing them.
    const QVariantMap map = value.toMap();
    for (int k = 0; k < cameraCount; ++k) {
        const QVariant name = map.value(jointKnobName(k));
        if (name.userType() == QMetaType::QString)
            heldName[k] = name.toString();
    }
    return true;
}

void JointSelectorEngine::saveConfig(QVariant &value) const
{
    Engine::saveConfig(value);
    if (modelSeen)
        return;
    QVariantMap map = value.toMap();
    for (int k = 0; k < cameraCount; ++k) {
        if (!heldName[k].isEmpty())
            map.insert(jointKnobName(k), heldName[k]);
    }
    value = map;
}

void JointSelectorEngine::createCells(Valve *valve, int count)
{
    if (valve == modelIn)
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    else if (valve == poseIn)
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
    else if (valve == paramOut)
        RecordCells::create<CameraParameters>(valve, count, cameraCount);
}

void JointSelectorEngine::destroyCell(Valve *, Cell *cell)
{
    RecordCells::destroy(cell);
}

void JointSelectorEngine::cellReceived(Valve *)
{
    // Returned "param" cells are free cells again by now.
    takeModels();
    takePoses();
}

void JointSelectorEngine::takeModels()
{
    while (modelIn->cells.count() > 0) {
        ResourcePtr handle;
        modelIn->cells.popFront(handle);
        takeModel(Valve::cellOf(handle));
        modelIn->send(handle);
        applyJointList(jointList());
    }
}

void JointSelectorEngine::takeModel(const Cell *cell)
{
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
        for (int gap = modelCount; gap < id; ++gap)
            model[gap].id = JointModel::emptyId;
        modelCount = qMax(modelCount, id + 1);
    }
}

QStringList JointSelectorEngine::jointList() const
{
    QStringList list{ noJoint };
    for (int j = 0; j < modelCount; ++j)
        list << (model[j].id == JointModel::emptyId ? QStringLiteral("Joint %1").arg(j)
                                                    : decodedName(model[j].name));
    return list;
}

void JointSelectorEngine::applyJointList(const QStringList &list)
{
    const bool first = !modelSeen;
    modelSeen = true;
    for (int k = 0; k < cameraCount; ++k) {
        int position = joint[k]->value();
        // A name held from before the first model is looked up in its list;
        // a name it lacks chooses no joint rather than another one.
        if (first && !heldName[k].isEmpty())
            position = qMax(0, list.indexOf(heldName[k]));
        heldName[k].clear();
        joint[k]->setEnumList(list);
        joint[k]->setLocalEnumList(list);
        joint[k]->setValue(position);
    }
}

void JointSelectorEngine::takePoses()
{
    while (poseIn->cells.count() > 0) {
        ResourcePtr poses;
        poseIn->cells.popFront(poses);
        ResourcePtr cameras;
        if (!paramOut->partner.isNull())
            paramOut->cells.popFront(cameras);
        if (!cameras.isNull()) {
            fillCameras(Valve::cellOf(poses), Valve::cellOf(cameras));
            paramOut->send(cameras);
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
    cameras->timestamp = poses->timestamp;
    cameras->sequence = poses->sequence;
    cameras->tag = poses->tag;
    cameras->size = n;
}

bool JointSelectorEngine::fillCamera(int k, const Cell *poses)
{
    const int j = joint[k]->value() - 1;
    if (j < 0 || !poses->data)
        return false;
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
