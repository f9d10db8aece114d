#include "OrvantoViewerEngine.h"

#include "Cell.h"
#include "Inlet.h"
#include "OrvantoViewerWidget.h"
#include "RecordCells.h"
#include "Valve.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Media;

const double OrvantoViewerEngine::extentX = 10;
const double OrvantoViewerEngine::extentY = 10;
const double OrvantoViewerEngine::extentZ = 3;
const double OrvantoViewerEngine::maxView = 20;

namespace {

const int viewerPtrTypeId
        = qRegisterMetaType<Ptr<OrvantoViewerEngine>>("Media::Ptr<OrvantoViewerEngine>");

const QString jointKnob = QStringLiteral("joint");

constexpr int updateIntervalMs = 2;
// A frame is drawn once its cells have stopped arriving for this long...
constexpr qint64 quietMs = 4;
// ... or this long after its first cell, so that cells arriving closer than
// the quiet time still give 25 frames a second instead of a frozen display.
constexpr qint64 maxFrameMs = 40;
// The skeletons disappear when no frame has followed for this long.
constexpr qint64 clearMs = 1000;

// A point this far off the canvas is not drawn: NaN, infinities and huge
// coordinates from the network would otherwise reach the painter and its dash
// stroker.
constexpr double maxScreenCoordinate = 1e5;

constexpr int bonePenWidth = 2;
constexpr double dotDiameter = 6;
constexpr double selectedDotDiameter = 12;

QColor skeletonColour(std::int32_t skeleton)
{
    static const Qt::GlobalColor colours[]
            = { Qt::red,      Qt::green,    Qt::blue,        Qt::cyan,
                Qt::magenta,  Qt::yellow,   Qt::darkRed,     Qt::darkGreen,
                Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow };
    if (skeleton >= 1 && skeleton <= 12)
        return colours[skeleton - 1];
    return Qt::white;
}

bool drawable(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) < maxScreenCoordinate
           && std::abs(p.y()) < maxScreenCoordinate;
}

// The records a cell holds; never more than the cell has room for.
int recordCount(const Cell *cell)
{
    return cell->data ? qBound(0, cell->size, cell->capacity) : 0;
}

} // namespace

OrvantoViewerEngine::OrvantoViewerEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
{
    model = new Inlet(QStringLiteral("model"));
    model->properties.insert(QStringLiteral("type"), QStringLiteral("JointModel"));
    pose = new Inlet(QStringLiteral("pose"));
    pose->properties.insert(QStringLiteral("type"), QStringLiteral("JointPose"));

    canvasKnob = new PointerKnob(QStringLiteral("canvas"), nullptr);
    canvasKnob->setPersistent(false);
    const auto floatKnob
            = [](const char *knobName, double value, double min, double max, double step) {
                  auto *knob = new FloatKnob(QString::fromLatin1(knobName), value);
                  knob->setMinValue(min)->setMaxValue(max)->setChangeStep(step);
                  return knob;
              };
    posX = floatKnob("posX", 0, -extentX, extentX, 0.02 * extentX);
    posY = floatKnob("posY", 0, -extentY, extentY, 0.02 * extentY);
    posZ = floatKnob("posZ", 0.5 * extentZ, 0, extentZ, 0.01 * extentZ);
    pan = floatKnob("pan", 30, -180, 180, 1);
    tilt = floatKnob("tilt", -30, -90, 90, 1);
    view = floatKnob("view", 0.55 * maxView, 0.1 * maxView, maxView, 0.01 * maxView);
    joint = new EnumKnob(jointKnob, 0, tables.jointItems());
    joint->setLocalEnumList(tables.jointItems());
    jointChoice = new JointChoice(joint.data(), JointChoice::KeepName, {}, this);

    for (const Ptr<FloatKnob> &knob : { posX, posY, posZ, pan, tilt, view })
        connect(knob.data(), &FloatKnob::valueChanged, this, &OrvantoViewerEngine::onCameraChanged);
    connect(canvasKnob.data(), &PointerKnob::valueRequested, this,
            &OrvantoViewerEngine::onCanvasRequested);

    QElapsedTimer started;
    started.start();
    clock = [started] { return started.elapsed(); };

    onCameraChanged();
    updateTimer = new QTimer(this);
    updateTimer->setInterval(updateIntervalMs);
    connect(updateTimer, &QTimer::timeout, this, &OrvantoViewerEngine::onUpdateTimer);
    announce();
}

OrvantoViewerEngine::~OrvantoViewerEngine() = default;

void OrvantoViewerEngine::setClock(Clock c)
{
    clock = std::move(c);
}

void OrvantoViewerEngine::createCells(Valve *valve, int count)
{
    if (valve == model.data())
        RecordCells::create<JointModel>(valve, count, JointModel::cellCapacity);
    else
        RecordCells::create<JointPose>(valve, count, JointPose::cellCapacity);
}

void OrvantoViewerEngine::switchEngineOnOff(bool on)
{
    if (on)
        updateTimer->start();
    else
        updateTimer->stop();
    Engine::switchEngineOnOff(on);
}

bool OrvantoViewerEngine::loadConfig(const QVariant &value)
{
    if (!Engine::loadConfig(value))
        return false;
    jointChoice->loadConfig(value.toMap().value(jointKnob));
    return true;
}

void OrvantoViewerEngine::saveConfig(QVariant &value) const
{
    Engine::saveConfig(value);
    QVariantMap map = value.toMap();
    jointChoice->saveConfig(map);
    value = map;
}

void OrvantoViewerEngine::remove()
{
    const Ptr<Engine> self(this);
    if (isRemoved)
        return;
    updateTimer->stop();
    if (canvas)
        canvas->disconnect(this);
    for (const Ptr<FloatKnob> &knob : { posX, posY, posZ, pan, tilt, view })
        knob->disconnect(this);
    canvasKnob->disconnect(this);
    Engine::remove();
    model.reset();
    pose.reset();
    canvasKnob.reset();
    posX.reset();
    posY.reset();
    posZ.reset();
    pan.reset();
    tilt.reset();
    view.reset();
    joint.reset();
}

void OrvantoViewerEngine::cellReceived(Valve *)
{
    if (model->cells.count() == 0 && pose->cells.count() == 0)
        return;
    extendFrame();
    while (receiveModel(model.data())) { }
    while (receivePose(pose.data())) { }
}

void OrvantoViewerEngine::extendFrame()
{
    const qint64 now = clock();
    if (!frameStarted) {
        tables.clearPoses();
        frameStarted = true;
        displayed = false;
        frameStart = now;
    }
    deadline = std::min(now + quietMs, frameStart + maxFrameMs);
}

bool OrvantoViewerEngine::receiveModel(Valve *valve)
{
    ResourcePtr handle = valve->takeCell();
    if (handle.isNull())
        return false;
    const Cell *cell = Valve::cellOf(handle);
    tables.storeModel(static_cast<const JointModel *>(cell->data), recordCount(cell));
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
    if (frameStarted && now > deadline) {
        frameStarted = false;
        displayed = true;
        deadline = now + clearMs;
        repaint();
    } else if (displayed && now > deadline) {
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
    const QSizeF size = canvas->size();
    const double width = view->value();
    QPainter painter(canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    drawGround(painter, size, width);
    for (int s = 0; s < tables.poseSets(); ++s)
        drawSkeleton(painter, tables.poseSet(s), size, width);
}

void OrvantoViewerEngine::drawGround(QPainter &painter, const QSizeF &size, double width)
{
    const auto line = [&](const ViewerCamera::Vector3 &a, const ViewerCamera::Vector3 &b) {
        painter.drawLine(camera.project(a.data(), size, width),
                         camera.project(b.data(), size, width));
    };
    painter.setPen(Qt::gray);
    const int m = qRound(extentX);
    const int n = qRound(extentY);
    for (int i = -m; i <= m; ++i)
        line({ double(i), -extentY, 0 }, { double(i), extentY, 0 });
    for (int j = -n; j <= n; ++j)
        line({ -extentX, double(j), 0 }, { extentX, double(j), 0 });
    painter.setPen(Qt::darkRed);
    line({ 0, 0, 0 }, { extentX, 0, 0 });
    painter.setPen(Qt::darkGreen);
    line({ 0, 0, 0 }, { 0, extentY, 0 });
    painter.setPen(Qt::darkBlue);
    line({ 0, 0, 0 }, { 0, 0, extentZ });
}

void OrvantoViewerEngine::drawSkeleton(QPainter &painter, const SkeletonTables::PoseSet &set,
                                       const QSizeF &size, double width)
{
    const QColor text = canvas->palette().color(QPalette::Text);
    const QColor colour = skeletonColour(set.skeleton);
    const QPen solid(QBrush(colour), bonePenWidth, Qt::SolidLine);
    const QPen dotted(QBrush(colour), bonePenWidth, Qt::DotLine);
    for (int j = 0; j < set.count; ++j) {
        if (!tables.hasPoseJoint(set, j))
            continue;
        const QPointF p = camera.project(set.joints[j].pos, size, width);
        if (!drawable(p))
            continue;
        const SkeletonTables::Bone bone = tables.boneOf(set, j);
        if (bone.joint >= 0) {
            const QPointF q = camera.project(set.joints[bone.joint].pos, size, width);
            if (drawable(q)) {
                painter.setPen(bone.direct ? solid : dotted);
                painter.drawLine(p, q);
            }
        }
        const double diameter
                = joint->value() == set.joints[j].id + 1 ? selectedDotDiameter : dotDiameter;
        painter.setPen(text);
        painter.setBrush(text);
        painter.drawEllipse(p, diameter / 2, diameter / 2);
        painter.setBrush(Qt::NoBrush);
    }
}

void OrvantoViewerEngine::onMousePressed(QPointF position, Qt::MouseButton)
{
    dragging = true;
    lastPosition = position;
}

void OrvantoViewerEngine::onMouseReleased(QPointF, Qt::MouseButton)
{
    dragging = false;
}

void OrvantoViewerEngine::onMouseMoved(QPointF position, Qt::MouseButtons buttons)
{
    if (!dragging)
        return;
    const QPointF delta = position - lastPosition;
    if (buttons & Qt::LeftButton)
        turn(delta);
    else if (buttons & Qt::RightButton)
        shift(delta);
    lastPosition = position;
    onCameraChanged();
}

void OrvantoViewerEngine::turn(const QPointF &delta)
{
    double p = pan->value() - delta.x() * 360;
    if (p < -180)
        p += 360;
    else if (p >= 180)
        p -= 360;
    pan->setValue(p);
    tilt->setValue(qBound(-90.0, tilt->value() + delta.y() * 180, 90.0));
}

void OrvantoViewerEngine::shift(const QPointF &delta)
{
    const ViewerCamera::Vector3 right = camera.right();
    const ViewerCamera::Vector3 up = camera.up();
    const ViewerCamera::Vector3 p = camera.position();
    const double w = view->value();
    double moved[3];
    for (int i = 0; i < 3; ++i)
        moved[i] = p[i] - w * (delta.x() * right[i] + delta.y() * up[i]);
    posX->requestValue(qBound(-extentX, moved[0], extentX));
    posY->requestValue(qBound(-extentY, moved[1], extentY));
    posZ->requestValue(qBound(0.0, moved[2], extentZ));
}

void OrvantoViewerEngine::onWheelMoved(qreal steps)
{
    view->requestValue(qBound(0.1 * maxView, view->value() - steps * 0.05 * maxView, maxView));
}
