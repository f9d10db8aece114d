#pragma once

#include "Engine.h"
#include "EnumKnob.h"
#include "FloatKnob.h"
#include "JointChoice.h"
#include "MemberPtr.h"
#include "OrvantoViewerWidget.h"
#include "PointerKnob.h"
#include "SkeletonTables.h"
#include "ViewerCamera.h"
#include "ViewerNavigation.h"

#include <QPointer>

#include <functional>
#include <memory>

class QTimer;

// Shows the tracked skeletons. Lives in the main factory, in the GUI thread,
// with its knobs, timer and canvas.
//
// Life: made with its inlets "model" and "pose" and its knobs; linked to fresh
// outlets of the two scatter engines; given its canvas when the panel form
// binds "canvas"; switched on (the update timer runs); receiving: each cell is
// copied and handed back at once, and a frame is drawn once cells have
// stopped arriving for 4 ms (or 40 ms after its first cell); switched off;
// removed with the main factory. A saved "joint" is held by name until a
// model that has it arrives.
class OrvantoViewerEngine : public Media::Engine
{
    Q_OBJECT
public:
    // The studio extent the knobs, the grid and the axes cover, in metres.
    static const double extentX;
    static const double extentY;
    static const double extentZ;
    static const double maxView;

    // Milliseconds on a monotonic clock.
    using Clock = std::function<qint64()>;

    OrvantoViewerEngine(const QString &name, Media::ResourcePtr factory);
    ~OrvantoViewerEngine() override;

    void createCells(Media::Valve *valve, int count) override;
    void cellReceived(Media::Valve *valve) override;
    bool loadConfig(const QVariant &value) override;
    void saveConfig(QVariant &value) const override;

    // Replaces the monotonic clock of the frame deadlines (tests).
    void setClock(Clock clock);
    OrvantoViewerWidget *canvasWidget() const { return canvas; }
    const SkeletonTables &skeletons() const { return tables; }
    bool isFrameShown() const { return displayed; }

public slots:
    void onCanvasRequested(void *holder);
    void onCameraChanged();
    void onPaintRequested();
    void onMousePressed(QPointF position, Qt::MouseButton button);
    void onMouseMoved(QPointF position, Qt::MouseButtons buttons);
    void onMouseReleased(QPointF position, Qt::MouseButton button);
    void onWheelMoved(qreal steps);
    void onUpdateTimer();

protected:
    bool switching(bool on) override;
    // Cuts the connections of the canvas and the knobs to this engine.
    void removing() override;

private:
    bool receiveModel(Media::Valve *inlet);
    bool receivePose(Media::Valve *inlet);
    void bindCanvas(QWidget *holder);
    void updateJointKnob();
    void extendFrame();
    void repaint();

    // Held until removal, which cuts every connection that could reach them.
    Media::MemberPtr<Media::Valve> model;
    Media::MemberPtr<Media::Valve> pose;
    Media::MemberPtr<Media::PointerKnob> canvasKnob;
    Media::MemberPtr<Media::FloatKnob> posX;
    Media::MemberPtr<Media::FloatKnob> posY;
    Media::MemberPtr<Media::FloatKnob> posZ;
    Media::MemberPtr<Media::FloatKnob> pan;
    Media::MemberPtr<Media::FloatKnob> tilt;
    Media::MemberPtr<Media::FloatKnob> view;
    Media::MemberPtr<Media::EnumKnob> joint;
    Media::JointChoice *jointChoice; // child of this engine

    SkeletonTables tables;
    ViewerCamera camera;
    // Null once the form that holds the canvas is deleted.
    QPointer<OrvantoViewerWidget> canvas;
    std::unique_ptr<QTimer> updateTimer; // a child, so that removal stops it
    Clock clock;

    // Frame cycle, in clock milliseconds.
    bool frameStarted = false;
    bool displayed = false;
    qint64 frameStart = 0;
    qint64 deadline = 0;

    ViewerNavigation navigation;
};

MEDIA_DECLARE_PTR_OF(OrvantoViewerEngine)
