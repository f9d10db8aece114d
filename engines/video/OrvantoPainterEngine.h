#pragma once

#include "CameraParameters.h"
#include "Engine.h"
#include "MemberPtr.h"
#include "SkeletonTables.h"

#include <QTimer>

#include <memory>

class PainterCommandList;

namespace Media {

class BoolKnob;
class IntKnob;

// Turns tracked skeletons into drawing programs for video frames: for every
// trigger cell it projects each posed joint through the camera and its lens
// and writes a list of bones and joint boxes for the painter, numbered with
// the trigger's sequence minus "delay".
//
// Lives in its factory's thread. Models, poses and the camera are copied out
// of their cells, which go back at once; a pose set collects the skeletons
// that arrive until 4 ms pass without one.
class OrvantoPainterEngine : public Engine
{
    Q_OBJECT
public:
    OrvantoPainterEngine(const QString &name, ResourcePtr factory);
    ~OrvantoPainterEngine() override;

public slots:
    void onUpdateTimer();

protected:
    // Starts and stops the timer that ends a pose set.
    bool switching(bool on) override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private:
    void startPoseFrame();
    void takeModels();
    void takePoses();
    void takeCameras();
    void answerTriggers();
    void buildOverlay(PainterCommandList &list);
    void addSkeleton(PainterCommandList &list, const SkeletonTables::PoseSet &set, double limit);

    MemberPtr<Valve> model;
    MemberPtr<Valve> pose;
    MemberPtr<Valve> cameraIn;
    MemberPtr<Valve> trigger;
    MemberPtr<Valve> painterOut;
    MemberPtr<IntKnob> delay;
    MemberPtr<BoolKnob> dumpCam;
    CameraParameters camera;
    SkeletonTables skeletons;
    bool active = false; // a pose set is being collected
    qint64 deadline = 0; // engine-clock ticks
    std::unique_ptr<QTimer> updateTimer; // a child, so that removal stops it
};

} // namespace Media

MEDIA_DECLARE_PTR(OrvantoPainterEngine)
