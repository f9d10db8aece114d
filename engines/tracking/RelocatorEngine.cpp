/*
 * Applies a rigid transform to the positions of the JointPose cells passing from "in" to "out".
 * The transform is built from six offset knobs and a direction knob. Knob changes only set a dirty
 * flag, and the rotation matrix and translation are rebuilt lazily before the next cells are
 * moved. Cells are moved in place and handed to a CellRelay, which carries them downstream and
 * returns them upstream.
 */
#include "RelocatorEngine.h"

#include "Angles.h"
#include "BoolKnob.h"
#include "Cell.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "Inlet.h"
#include "Outlet.h"
#include "RecordCells.h"
#include "Valve.h"

#include <cmath>

MEDIA_REGISTER_PTR(RelocatorEngine)

namespace Media {

namespace {

// The change step of all six offset knobs.
constexpr double knobStep = 0.001;

// The values match the order of the direction knob's two labels.
enum Direction { NewToOld = 0, OldToNew = 1 };

FloatKnob *makeOffsetKnob(const char *name)
{
    auto *knob = new FloatKnob(QString::fromLatin1(name), 0);
    knob->setChangeStep(knobStep);
    return knob;
}

} // namespace

RelocatorEngine::RelocatorEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , out(new Outlet(QStringLiteral("out")))
    , active(new BoolKnob(QStringLiteral("active"), true))
    , direction(new EnumKnob(QStringLiteral("direction"), NewToOld,
                             { QStringLiteral("new to old coordinates"),
                               QStringLiteral("old to new coordinates") }))
    , posX(makeOffsetKnob("posX"))
    , posY(makeOffsetKnob("posY"))
    , posZ(makeOffsetKnob("posZ"))
    , pan(makeOffsetKnob("pan"))
    , tilt(makeOffsetKnob("tilt"))
    , roll(makeOffsetKnob("roll"))
    , relay(in.data())
{
    in->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));
    out->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));
    // Any change of direction or offset marks the transform stale. The active knob needs no
    // rebuild, so it is not connected.
    connect(direction.data(), &EnumKnob::valueChanged, this, &RelocatorEngine::onOffsetChanged);
    for (FloatKnob *knob :
         { posX.data(), posY.data(), posZ.data(), pan.data(), tilt.data(), roll.data() })
        connect(knob, &FloatKnob::valueChanged, this, &RelocatorEngine::onOffsetChanged);
    announce();
}

void RelocatorEngine::onOffsetChanged()
{
    dirty = true;
}

void RelocatorEngine::createCells(Valve *valve, int count)
{
    RecordCells::create<JointPose>(valve, count, cellCapacity);
}

void RelocatorEngine::rebuildTransform()
{
    // Euler angles are stored in pairs, in the order pan, tilt, roll.
    setAnglePair(rotation.euler, pan->value());
    setAnglePair(rotation.euler + 2, tilt->value());
    setAnglePair(rotation.euler + 4, roll->value());
    rotation.flags = Rotation::EulerValid;
    translation[0] = posX->value();
    translation[1] = posY->value();
    translation[2] = posZ->value();
    // For new to old, R is inverted and t becomes R^-1(-t), so p maps to R^-1 p - R^-1 t = R^-1(p
    // - t). For example, with no rotation and position (1, 0, 0), t becomes (-1, 0, 0) and (1, 2,
    // 3) maps to (0, 2, 3).
    if (direction->value() == NewToOld) {
        rotation.invert();
        const double minus[3] = { -translation[0], -translation[1], -translation[2] };
        const Rotation::Vector3 t = rotation.rotate(minus);
        for (int i = 0; i < 3; ++i)
            translation[i] = t[i];
    }
    // Each pose is then one matrix product and one sum.
    rotation.updateMatrix();
    dirty = false;
}

void RelocatorEngine::relocate(JointPose *poses, int count)
{
    if (dirty)
        rebuildTransform();
    // The matrix is read in row-major order. Only `pos` is changed; the other fields of the pose
    // are left as they are.
    const double *m = rotation.matrix;
    const double tx = translation[0], ty = translation[1], tz = translation[2];
    for (int n = 0; n < count; ++n) {
        double *p = poses[n].pos;
        const double x = p[0], y = p[1], z = p[2];
        p[0] = m[0] * x + m[1] * y + m[2] * z + tx;
        p[1] = m[3] * x + m[4] * y + m[5] * z + ty;
        p[2] = m[6] * x + m[7] * y + m[8] * z + tz;
    }
}

void RelocatorEngine::cellReceived(Valve *valve)
{
    // Back from downstream: upstream once nobody there holds it.
    if (valve == out.data()) {
        // The relay decides when the cell goes upstream again.
        relay.takeBack(valve);
        return;
    }
    // No partner to go to: upstream at once.
    if (out->partner.isNull()) {
        // Cells go back unmoved and uncounted by the relay.
        while (in->cells.count() > 0) {
            ResourcePtr cell = in->takeCell();
            in->send(cell);
        }
        return;
    }
    // Rebuilt once for the whole delivery, so relocate does not have to check again for each cell.
    if (dirty)
        rebuildTransform();
    while (in->cells.count() > 0) {
        ResourcePtr handle = in->takeCell();
        Cell *cell = Valve::cellOf(handle);
        // The size comes from upstream: never past the records the cell has.
        const int count = qBound(0, cell->size, cell->capacity);
        // Delivered again while a carrier of it is out: already moved, and
        // read downstream; it goes on as it is.
        if (active->value() && cell->data && !relay.isPayloadOut(cell->data))
            relocate(static_cast<JointPose *>(cell->data), count);
        // The relay carries the cell whether or not it was moved.
        relay.pass(handle, out.data());
    }
}

} // namespace Media
