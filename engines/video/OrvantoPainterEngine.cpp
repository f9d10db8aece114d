/*
 * Builds painter command lists that draw tracked skeletons over video frames. cellReceived drains
 * the model, pose and camera inlets into SkeletonTables and the camera copy, returning each cell
 * at once. It then answers every trigger cell by filling a free outlet cell with bones and joint
 * boxes projected through projectThroughLens. A pose set stays open while model or pose cells keep
 * arriving; the timer closes it once the deadline passes, and the next arrival clears the old
 * poses.
 */
#include "OrvantoPainterEngine.h"

#include "AbstractTimer.h"
#include "BoolKnob.h"
#include "Cell.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "LensProjection.h"
#include "Outlet.h"
#include "PainterCommandList.h"
#include "RecordCells.h"
#include "Valve.h"

#include <QDebug>

MEDIA_REGISTER_PTR(OrvantoPainterEngine)

namespace Media {

namespace {

// Capacity of each painter command cell, in QVariant items.
constexpr int listItems = 8000;
using P = PainterCommand;

// Palette entry of a skeleton: ids 1 to 6 at full level, 7 to 12 at half
// (bit 0 red, bit 1 green, bit 2 blue), every other id grey.
int paletteIndex(int skeleton)
{
    // Sums the weights whose bit is set. The weights 9, 3 and 1 match the canvas palette index
    // 9·red + 3·green + blue, so skeleton 3 (bits 011) gives 18 + 6 = 24: red and green at level
    // 2, no blue.
    auto mix = [](int bits, int red, int green, int blue) {
        return red * (bits & 1) + green * (bits >> 1 & 1) + blue * (bits >> 2 & 1);
    };
    if (skeleton >= 1 && skeleton <= 6)
        return mix(skeleton, 18, 6, 2);
    if (skeleton >= 7 && skeleton <= 12)
        return mix(skeleton - 6, 9, 3, 1);
    return 13;
}

template<class T>
T *recordsOf(const ResourcePtr &handle)
{
    // Reinterprets the cell's data as records of T, the type that createCells gave that valve.
    return static_cast<T *>(Valve::cellOf(handle)->data);
}

} // namespace

OrvantoPainterEngine::OrvantoPainterEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , model(new Inlet(QStringLiteral("model")))
    , pose(new Inlet(QStringLiteral("pose")))
    , cameraIn(new Inlet(QStringLiteral("cam param in")))
    , trigger(new Inlet(QStringLiteral("trigger")))
    , painterOut(new Outlet(QStringLiteral("painter out")))
    , updateTimer(std::make_unique<QTimer>(this))
{
    // Polled every 2 ms, the 4 ms deadline set by startPoseFrame ends a set at most about 2 ms
    // late.
    updateTimer->setInterval(2);
    connect(updateTimer.get(), &QTimer::timeout, this, &OrvantoPainterEngine::onUpdateTimer);
    model->properties.insert(QStringLiteral("type"), QStringLiteral("JointModel"));
    pose->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));
    delay = new IntKnob(QStringLiteral("delay"), 0);
    // Subtracted from each trigger's sequence when a list is stamped.
    delay->setMinValue(0)->setMaxValue(24);
    dumpCam = new BoolKnob(QStringLiteral("dumpCam"), false);
    dumpCam->setPersistent(false);
    announce();
}

OrvantoPainterEngine::~OrvantoPainterEngine() = default;

void OrvantoPainterEngine::createCells(Valve *valve, int count)
{
    if (valve == model.data())
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    else if (valve == pose.data())
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
    else if (valve == cameraIn.data())
        RecordCells::create<CameraParameters>(valve, count, 1);
    else if (valve == painterOut.data())
        RecordCells::create<QVariant>(valve, count, listItems);
}

bool OrvantoPainterEngine::switching(bool on)
{
    if (on)
        updateTimer->start();
    else
        updateTimer->stop();
    return true;
}

void OrvantoPainterEngine::onUpdateTimer()
{
    // Only ends the set; the stored poses are cleared by the next startPoseFrame.
    if (active && deadline < timer->now())
        active = false;
}

void OrvantoPainterEngine::cellReceived(Valve *valve)
{
    if (valve == painterOut.data())
        return; // free list cells wait on the outlet
    // Opened before the poses are taken, so the first pose after a gap clears the previous set
    // instead of joining it.
    if (model->cells.count() > 0 || pose->cells.count() > 0)
        startPoseFrame();
    takeModels();
    takePoses();
    takeCameras();
    answerTriggers();
}

void OrvantoPainterEngine::startPoseFrame()
{
    if (!active)
        skeletons.clearPoses();
    active = true;
    // Every model or pose arrival pushes the deadline 4 ms further out.
    deadline = timer->now() + qint64(timer->ticksFor(0.004));
}

void OrvantoPainterEngine::takeModels()
{
    ResourcePtr cell;
    while (model->cells.count() > 0) {
        cell = model->takeCell();
        const Cell *c = Valve::cellOf(cell);
        // The record count is bounded to 0..capacity before it is stored.
        skeletons.storeModel(recordsOf<JointModel>(cell), qBound(0, c->size, c->capacity));
        model->send(cell); // back to its source
    }
}

void OrvantoPainterEngine::takePoses()
{
    ResourcePtr cell;
    while (pose->cells.count() > 0) {
        cell = pose->takeCell();
        const Cell *c = Valve::cellOf(cell);
        // A skeleton seen again replaces its poses, so a pose stream without
        // the 4 ms gap still shows the newest ones.
        skeletons.storePose(recordsOf<JointPose>(cell), qBound(0, c->size, c->capacity), true);
        pose->send(cell); // back to its source, stored or not
    }
}

void OrvantoPainterEngine::takeCameras()
{
    ResourcePtr cell;
    while (cameraIn->cells.count() > 0) {
        cell = cameraIn->takeCell();
        // A cell with no room for a record leaves the previous camera in place.
        if (Valve::cellOf(cell)->capacity >= 1)
            camera = *recordsOf<CameraParameters>(cell);
        if (dumpCam->value())
            qDebug() << "Camera position:" << camera.position[0] << camera.position[1]
                     << camera.position[2] << "  orientation:" << camera.pan << camera.tilt
                     << camera.roll << "  chip size: " << camera.chipWidth << camera.chipHeight;
        cameraIn->send(cell);
    }
}

void OrvantoPainterEngine::answerTriggers()
{
    ResourcePtr cell;
    while (trigger->cells.count() > 0) {
        cell = trigger->takeCell();
        if (Cell *l = painterOut->freeCell()) {
            const Cell *t = Valve::cellOf(cell);
            // Subtracted as unsigned, so it wraps instead of overflowing: sequence 3 with delay 5
            // gives -2.
            l->stamp(t->timestamp, int(quint32(t->sequence) - quint32(delay->value())), t->tag);
            PainterCommandList commands(static_cast<QVariant *>(l->data), l->capacity);
            buildOverlay(commands);
            l->size = commands.finish();
            painterOut->send(painterOut->takeCell()); // on to the painter
        }
        trigger->send(cell); // back to its source; without a free list the frame gets none
    }
}

void OrvantoPainterEngine::buildOverlay(PainterCommandList &list)
{
    // Computed once per list, since it depends only on the camera.
    const double limit = squaredRadiusLimit(camera);
    list.append(P::PushPoint);
    for (int i = 0; i < skeletons.poseSets(); ++i)
        addSkeleton(list, skeletons.poseSet(i), limit);
    list.append(P::PushPoint);
}

void OrvantoPainterEngine::addSkeleton(PainterCommandList &list, const SkeletonTables::PoseSet &set,
                                       double limit)
{
    const int colour = paletteIndex(set.skeleton);
    list.append(P::SetPaletteColor, { colour });
    for (int i = 0; i < set.count; ++i) {
        // A joint the pose set does not carry starts no bone and gets no box.
        if (!skeletons.hasPoseJoint(set, i))
            continue;
        const LensProjection p = projectThroughLens(set.joints[i].pos, camera, limit);
        const SkeletonTables::Bone bone = skeletons.boneOf(set, i);
        // A bone is drawn only when both of its ends fall inside the image.
        if (bone.joint >= 0 && p.inside) {
            const LensProjection a = projectThroughLens(set.joints[bone.joint].pos, camera, limit);
            if (a.inside) {
                list.append(P::MoveTo, { p.x, p.y });
                list.append(P::LineTo, { a.x, a.y });
            }
        }
        // Boxes need only a finite position; the canvas drops any box that leaves the frame.
        if (!p.positioned)
            continue;
        // Four squares centred on the joint: half-widths 4 and 3 in palette entry 26 (all channels
        // at 254 on the canvas), then 2 and 1 in the skeleton's colour.
        list.append(P::SetPaletteColor, { 26 });
        for (int half = 4; half >= 1; --half) {
            if (half == 2)
                list.append(P::SetPaletteColor, { colour });
            list.append(P::MoveTo, { p.x - half, p.y - half });
            list.append(P::RectangleBy, { 2.0 * half, 2.0 * half });
        }
    }
}

} // namespace Media
