#pragma once

#include "CellRelay.h"
#include "Engine.h"
#include "JointPose.h"
#include "MemberPtr.h"
#include "Rotation.h"

namespace Media {

class BoolKnob;
class EnumKnob;
class FloatKnob;

// Moves skeleton poses between the tracking system's coordinates and studio
// coordinates by a rigid transform, in place on the pose cells that pass from
// "in" to "out": it copies no payload and owns no cells in normal use.
// Direction 1 ("old to new coordinates") maps p to R p + t, with
// R = Rz(pan) Rx(tilt) Ry(roll) and t the position; direction 0 applies the
// inverse, R^-1 (p - t). A cell goes on downstream carried by a cell of the
// outlet's link, and back upstream once nobody downstream holds it, also after
// the downstream link has ended.
//
// Lives in its factory's thread: hooks and knob changes (queued) run there,
// so the dirty flag needs no lock.
class RelocatorEngine : public Engine
{
    Q_OBJECT
public:
    // Records per cell, for cells the relocator is asked to make.
    static constexpr int cellCapacity = 240;

    RelocatorEngine(const QString &name, ResourcePtr factory);

    // Engine thread: moves the first `count` poses by the knobs' transform,
    // rebuilt first when a knob has changed.
    void relocate(JointPose *poses, int count);

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private slots:
    void onOffsetChanged();

private:
    void rebuildTransform();

    MemberPtr<Valve> in;
    MemberPtr<Valve> out;
    MemberPtr<BoolKnob> active;
    MemberPtr<EnumKnob> direction;
    MemberPtr<FloatKnob> posX;
    MemberPtr<FloatKnob> posY;
    MemberPtr<FloatKnob> posZ;
    MemberPtr<FloatKnob> pan;
    MemberPtr<FloatKnob> tilt;
    MemberPtr<FloatKnob> roll;
    CellRelay relay; // the cells out through "out"

    Rotation rotation; // its matrix is valid after each rebuild
    double translation[3] = { 0, 0, 0 };
    bool dirty = true;
};

} // namespace Media

MEDIA_DECLARE_PTR(RelocatorEngine)
