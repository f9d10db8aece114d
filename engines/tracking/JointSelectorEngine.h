#pragma once

#include "CameraParameters.h"
#include "Engine.h"
#include "JointModel.h"
#include "MemberPtr.h"

#include <QString>
#include <QStringList>

namespace Media {

class BoolKnob;
class EnumKnob;
class JointChoice;

// Turns skeleton poses into camera records: for each pose cell it sends one
// cell of up to four CameraParameters records, record k placed at the joint
// chosen by the knobs skel(k+1) and joint(k+1). It follows the skeleton model
// so that the joints can be chosen by name.
//
// Joint knobs keep their position when a new model arrives. A joint name from
// the configuration, or chosen before any model from the built-in default
// list, is held by name until a model that has it arrives (see JointChoice);
// meanwhile that camera's record goes out invalid. The default list's
// placeholders ("joint30") stand for positions and keep them.
//
// Lives in its factory's thread: hooks, knob changes and configuration run
// there.
class JointSelectorEngine : public Engine
{
    Q_OBJECT
public:
    static constexpr int cameraCount = 4;

    JointSelectorEngine(const QString &name, ResourcePtr factory);

    // The joint list before any model arrives.
    static QStringList defaultJointList();

    bool loadConfig(const QVariant &value) override;
    void saveConfig(QVariant &value) const override;

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private:
    void takeModels();
    void takeModel(const Cell *cell);
    QStringList jointList() const;
    void takePoses();
    void fillCameras(const Cell *poses, Cell *cameras);
    bool fillCamera(int k, const Cell *poses);

    MemberPtr<Valve> modelIn;
    MemberPtr<Valve> poseIn;
    MemberPtr<Valve> paramOut;
    MemberPtr<EnumKnob> skel[cameraCount];
    MemberPtr<EnumKnob> joint[cameraCount];
    JointChoice *choice[cameraCount]; // children of this engine
    MemberPtr<BoolKnob> dump;

    JointModel model[JointModel::cellCapacity];
    int modelCount = 0;
    // The record last filled for each camera; its state is sent, invalid,
    // while the joint is not found.
    CameraParameters camera[cameraCount];
};

} // namespace Media

MEDIA_DECLARE_PTR(JointSelectorEngine)
