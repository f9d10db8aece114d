/*
 * Receives joint models and poses on two inlets, copies them into the skeleton tables and paints
 * them on a canvas widget whose events come back as slots. cellReceived drains both inlets,
 * handing each cell straight back upstream, and extendFrame moves the frame's deadline. The update
 * timer runs only while the engine is switched on. It draws a frame once its deadline passes and
 * clears the poses when no frame has followed within clearMs. Every camera knob change resets the
 * camera and repaints, and mouse and wheel input reach those knobs through the navigation.
 */
#include "OrvantoViewerEngine.h"

#include "Cell.h"
#include "Inlet.h"
#include "OrvantoViewerWidget.h"
#include "RecordCells.h"
#include "Valve.h"
#include "ViewerPainter.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <algorithm>

MEDIA_REGISTER_PTR(OrvantoViewerEngine)

using namespace Media;

const double OrvantoViewerEngine::extentX = 10;
const double OrvantoViewerEngine::extentY = 10;
const double OrvantoViewerEngine::extentZ = 3;
const double OrvantoViewerEngine::maxView = 20;

namespace {

const QString jointKnob = QStringLiteral("joint");

constexpr int updateIntervalMs = 2;
// A frame is drawn once its cells have stopped arriving for this long...
constexpr qint64 quietMs = 4;
// ... or this long after its first cell, so that cells arriving closer than
// the quiet time still give 25 frames a second instead of a frozen display.
constexpr qint64 maxFrameMs = 40;
// The skeletons disappear when no frame has followed for this long.
constexpr qint64 clearMs = 1000;

// The records a cell holds; never more than the cell has room for.
int recordCount(const Cell *cell)
{
    // A null data pointer gives 0; size 7 with capacity 5 gives 5; a negative size gives 0.
    return cell->data ? qBound(0, cell->size, cell->capacity) : 0;
}

} // namespace

OrvantoViewerEngine::OrvantoViewerEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , model(new Inlet(QStringLiteral("model")))
    , pose(new Inlet(QStringLiteral("pose")))
{
    model->properties.insert(QStringLiteral("type"), QStringLiteral("JointModel"));
    pose->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));

    // A widget pointer has no meaning in a later run, so the canvas is kept out of the saved
    // configuration.
    canvasKnob = new PointerKnob(QStringLiteral("canvas"), nullptr);
    canvasKnob->setPersistent(false);
    const auto floatKnob
            = [](const char *knobName, double value, double min, double max, double step) {
                  auto *knob = new FloatKnob(QString::fromLatin1(knobName), value);
                  knob->setMinValue(min)->setMaxValue(max)->setChangeStep(step);
                  return knob;
              };
    // Each position step is 2% of the half-extent: posX runs from -10 to 10 in steps of 0.2.
    posX = floatKnob("posX", 0, -extentX, extentX, 0.02 * extentX);
    posY = floatKnob("posY", 0, -extentY, extentY, 0.02 * extentY);
    // Starts at 1.5 m, in the middle of 0 to 3, with a step of 0.03.
    posZ = floatKnob("posZ", 0.5 * extentZ, 0, extentZ, 0.01 * extentZ);
    pan = floatKnob("pan", 30, -180, 180, 1);
    tilt = floatKnob("tilt", -30, -90, 90, 1);
    // Starts at 11, with a range of 2 to 20 and a step of 0.2.
    view = floatKnob("view", 0.55 * maxView, 0.1 * maxView, maxView, 0.01 * maxView);
    joint = new EnumKnob(jointKnob, 0, tables.jointItems());
    joint->setLocalEnumList(tables.jointItems());
    jointChoice = new JointChoice(joint.data(), JointChoice::KeepName, {}, this);

    for (FloatKnob *knob :
         { posX.data(), posY.data(), posZ.data(), pan.data(), tilt.data(), view.data() })
        connect(knob, &FloatKnob::valueChanged, this, &OrvantoViewerEngine::onCameraChanged);
    connect(canvasKnob.data(), &PointerKnob::valueRequested, this,
            &OrvantoViewerEngine::onCanvasRequested);

    QElapsedTimer started;
    started.start();
    // The lambda owns its copy of the started timer, so the clock counts milliseconds from
    // construction.
    clock = [started] { return started.elapsed(); };

    // Sets the camera from the knobs' start values, since no change has arrived yet.
    onCameraChanged();
    updateTimer = std::make_unique<QTimer>(this);
    updateTimer->setInterval(updateIntervalMs);
    connect(updateTimer.get(), &QTimer::timeout, this, &OrvantoViewerEngine::onUpdateTimer);
    announce();
}

OrvantoViewerEngine::~OrvantoViewerEngine() = default;

void OrvantoViewerEngine::setClock(Clock c)
{
    clock = std::move(c);
}

void OrvantoViewerEngine::createCells(Valve *valve, int count)
{
    // Only the model inlet gets JointModel cells; any other valve gets JointPose cells.
    if (valve == model.data())
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    else
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
}

// While off, the timer is stopped, so no frame is drawn and no poses are cleared.
bool OrvantoViewerEngine::switching(bool on)
{
    if (on)
        updateTimer->start();
    else
        updateTimer->stop();
    return true;
}

bool OrvantoViewerEngine::loadConfig(const QVariant &value)
{
    // The joint is left untouched when the base rejects the value.
    if (!Engine::loadConfig(value))
        return false;
    // The choice takes the saved joint by name, so a joint that no model has yet is not lost.
    jointChoice->loadConfig(value.toMap().value(jointKnob));
    return true;
}

void OrvantoViewerEngine::saveConfig(QVariant &value) const
{
    Engine::saveConfig(value);
    // toMap returns a copy: the choice's entry is added to it, and the whole map is written back.
    QVariantMap map = value.toMap();
    jointChoice->saveConfig(map);
    value = map;
}

void OrvantoViewerEngine::removing()
{
    if (canvas)
        canvas->disconnect(this);
    for (FloatKnob *knob :
         { posX.data(), posY.data(), posZ.data(), pan.data(), tilt.data(), view.data() })
        knob->disconnect(this);
    canvasKnob->disconnect(this);
}

void OrvantoViewerEngine::cellReceived(Valve *)
{
    // With both inlets empty, the frame and its deadline stay as they are.
    if (model->cells.count() == 0 && pose->cells.count() == 0)
        return;
    extendFrame();
    while (receiveModel(model.data())) { }
    while (receivePose(pose.data())) { }
}

void OrvantoViewerEngine::extendFrame()
{
    const qint64 now = clock();
    // The first cell of a frame clears the last frame's poses, so a frame shows only its own.
    // Clearing displayed also stops the timer's clearing branch.
    if (!frameStarted) {
        tables.clearPoses();
        frameStarted = true;
        displayed = false;
        frameStart = now;
    }
    // First cell at 100 gives a deadline of 104. Cells every 3 ms keep pushing it to now + 4 until
    // frameStart + 40 = 140 caps it.
    deadline = std::min(now + quietMs, frameStart + maxFrameMs);
}

bool OrvantoViewerEngine::receiveModel(Valve *valve)
{
    ResourcePtr handle = valve->takeCell();
    if (handle.isNull())
        return false;
    const Cell *cell = Valve::cellOf(handle);
    tables.storeModel(static_cast<const JointModel *>(cell->data), recordCount(cell));
    // The records are already copied into the tables, so the cell can go back.
    valve->send(handle); // back upstream at once
    updateJointKnob();
    return true;
}

bool OrvantoViewerEngine::receivePose(Valve *valve)
{
    ResourcePtr handle = valve->takeCell();
    if (handle.isNull())
        return false;
    const Cell *cell = Valve::cellOf(handle);
    tables.storePose(static_cast<const JointPose *>(cell->data), recordCount(cell));
    valve->send(handle); // back upstream, stored or not
    return true;
}

// Reselects the joint by name; a joint that is gone selects none rather than
// whichever joint now holds its index.
void OrvantoViewerEngine::updateJointKnob()
{
    jointChoice->applyList(tables.jointItems());
}

void OrvantoViewerEngine::onUpdateTimer()
{
    const qint64 now = clock();
    // The comparison is strict: with a deadline of 104, a tick at 104 does nothing and a tick at
    // 106 draws.
    if (frameStarted && now > deadline) {
        frameStarted = false;
        displayed = true;
        // The frame stays shown for clearMs, so with no new frame, the tick after now + 1000
        // clears it.
        deadline = now + clearMs;
        repaint();
    } else if (displayed && now > deadline) {
        // The blank scene is drawn once, and displayed stays false until the next frame is drawn.
        displayed = false;
        tables.clearPoses();
        repaint();
    }
}

void OrvantoViewerEngine::repaint()
{
    if (canvas)
        canvas->update();
}

void OrvantoViewerEngine::onCanvasRequested(void *holder)
{
    // Any earlier canvas goes first, so a null holder just removes it.
    delete canvas.data();
    if (holder)
        bindCanvas(static_cast<QWidget *>(holder));
    canvasKnob->setValue(holder);
}

void OrvantoViewerEngine::bindCanvas(QWidget *holder)
{
    canvas = new OrvantoViewerWidget(holder);
    connect(canvas, &OrvantoViewerWidget::paintRequested, this,
            &OrvantoViewerEngine::onPaintRequested);
    connect(canvas, &OrvantoViewerWidget::mousePressed, this, &OrvantoViewerEngine::onMousePressed);
    connect(canvas, &OrvantoViewerWidget::mouseMoved, this, &OrvantoViewerEngine::onMouseMoved);
    connect(canvas, &OrvantoViewerWidget::mouseReleased, this,
            &OrvantoViewerEngine::onMouseReleased);
    connect(canvas, &OrvantoViewerWidget::wheelMoved, this, &OrvantoViewerEngine::onWheelMoved);
}

void OrvantoViewerEngine::onCameraChanged()
{
    camera.set({ posX->value(), posY->value(), posZ->value() }, pan->value(), tilt->value());
    repaint();
}

void OrvantoViewerEngine::onPaintRequested()
{
    if (!canvas)
        return;
    QPainter painter(canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    ViewerPainter scene(painter, camera, canvas->size(), view->value());
    scene.drawGround({ extentX, extentY, extentZ });
    const QColor text = canvas->palette().color(QPalette::Text);
    for (int s = 0; s < tables.poseSets(); ++s)
        scene.drawSkeleton(tables, tables.poseSet(s), joint->value() - 1, text);
}

void OrvantoViewerEngine::onMousePressed(QPointF position, Qt::MouseButton)
{
    navigation.press(position);
}

void OrvantoViewerEngine::onMouseReleased(QPointF, Qt::MouseButton)
{
    navigation.release();
}

void OrvantoViewerEngine::onMouseMoved(QPointF position, Qt::MouseButtons buttons)
{
    const ViewerNavigation::Knobs knobs
            = { posX.data(), posY.data(), posZ.data(), pan.data(), tilt.data(), view.data() };
    // The camera is reset only when the move reports a change.
    if (navigation.move(position, buttons, camera, knobs))
        onCameraChanged();
}

void OrvantoViewerEngine::onWheelMoved(qreal steps)
{
    // The view knob's change signal reaches onCameraChanged, which repaints.
    ViewerNavigation::zoom(steps, *view);
}
