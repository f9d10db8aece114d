#include "DeinterlacerEngine.h"

#include "AbstractTimer.h"
#include "BoolKnob.h"
#include "Cell.h"
#include "Inlet.h"
#include "Outlet.h"
#include "Valve.h"

#include <QDebug>

#include <cmath>

MEDIA_REGISTER_PTR(DeinterlacerEngine)

namespace Media {

DeinterlacerEngine::DeinterlacerEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , out(new Outlet(QStringLiteral("out")))
    , periodEstimate(std::trunc(timer->ticksFor(0.04)))
{
    pendingFrames.reserve(30);
    freeFields.reserve(60);
    invertFields = new BoolKnob(QStringLiteral("invertFields"), false);
    announce();
    dueTimer = std::make_unique<QTimer>(this);
    dueTimer->setSingleShot(true);
    dueTimer->setTimerType(Qt::PreciseTimer);
    connect(dueTimer.get(), &QTimer::timeout, this, &DeinterlacerEngine::onTimeout);
}

DeinterlacerEngine::~DeinterlacerEngine() = default;

void DeinterlacerEngine::toBeLinked(Valve *valve)
{
    if (valve != in.data())
        return;
    in->properties = in->partner->properties;
    layout = FrameLayout::fromProperties(in->properties);
    QVariantMap fields = in->properties;
    fields.insert(QStringLiteral("height"), layout.height / 2);
    fields.insert(QStringLiteral("bytesPerLine"),
                  qint64(layout.bytesPerLine) * 2 <= INT_MAX ? layout.bytesPerLine * 2 : 0);
    out->properties = fields;
    layoutProblem = layout.problem();
    if (!layoutProblem.isEmpty())
        setEngineStatus(EngineWarning, QStringLiteral("Frames not split: ") + layoutProblem);
    else
        endAlarm();
}

void DeinterlacerEngine::createCells(Valve *valve, int count)
{
    if (valve != out.data())
        return;
    for (int i = 0; i < count; ++i)
        new Cell(valve, nullptr, 0); // laid over a frame while in use
}

// A field dies only once its link has ended; one still viewing a frame counts
// as back, since nobody can read through it any more.
void DeinterlacerEngine::destroyCell(Valve *, Cell *cell)
{
    fieldBack(cell);
    cell->data = nullptr; // the bytes are the frame's
    cell->capacity = 0;
}

void DeinterlacerEngine::cellReceived(Valve *)
{
    ResourcePtr cell;
    while (out->cells.count() > 0) {
        cell = out->takeCell();
        fieldReturned(cell);
    }
    while (in->cells.count() > 0) {
        cell = in->takeCell();
        frameArrived(cell);
    }
}

void DeinterlacerEngine::fieldReturned(const ResourcePtr &field)
{
    fieldBack(Valve::cellOf(field));
    freeFields.push(field);
}

// The frame the field was laid over, once its other field is back too, goes
// to its source: decided from the record made when the field was set up, so
// it holds across an unlink of the outlet and a removal.
void DeinterlacerEngine::fieldBack(const Cell *field)
{
    for (auto it = pendingFrames.begin(); it != pendingFrames.end(); ++it) {
        const int j = it->fields[0] == field ? 0 : it->fields[1] == field ? 1 : -1;
        if (j < 0 || !(it->out & (1 << j)))
            continue;
        it->out &= ~(1 << j);
        if (it->out == 0) {
            const ResourcePtr frame = it->frame;
            pendingFrames.erase(it);
            releaseFrame(frame); // both fields back
        }
        return;
    }
}

// Sends a frame back to its source, or lets it go when that link has ended
// (after removal the inlet is gone with it).
void DeinterlacerEngine::releaseFrame(const ResourcePtr &frame)
{
    if (in && in->partner && !Valve::cellOf(frame)->isGone())
        in->send(frame);
}

void DeinterlacerEngine::frameArrived(const ResourcePtr &frame)
{
    const qint64 halfTicks = halfPeriod(Valve::cellOf(frame)->timestamp);
    dueTime = timer->now() + halfTicks;
    if (!layoutProblem.isEmpty() || !layout.covers(Valve::cellOf(frame))) {
        in->send(frame); // back untouched
        return;
    }
    if (freeFields.count() < 2) {
        in->send(frame);
        qDebug() << "Deinterlacer dropped frame";
        return;
    }
    split(frame, halfTicks);
}

// Half the smoothed frame period, in whole ticks (halves upwards). Samples
// that are not a plausible period (clock steps, missing stamps) are ignored.
qint64 DeinterlacerEngine::halfPeriod(qint64 timestamp)
{
    if (firstFrame) {
        firstFrame = false;
    } else {
        const qint64 sample = timestamp - lastTimestamp;
        if (sample > 0 && sample <= timer->ticksPerSecond)
            periodEstimate += 0.1 * (double(sample) - periodEstimate);
    }
    lastTimestamp = timestamp;
    return qint64(std::floor(periodEstimate / 2 + 0.5));
}

void DeinterlacerEngine::split(const ResourcePtr &frame, qint64 halfTicks)
{
    const Cell *source = Valve::cellOf(frame);
    PendingFrame pending{ frame, { nullptr, nullptr }, 3 };
    ResourcePtr fields[2];
    for (int j = 0; j < 2; ++j) {
        freeFields.popFront(fields[j]);
        setUpField(Valve::cellOf(fields[j]), source, j, halfTicks);
        pending.fields[j] = Valve::cellOf(fields[j]);
    }
    Valve::cellOf(frame)->size = 0;
    pendingFrames.push_back(pending);
    // The previous frame's second field leaves before this frame's first.
    sendHeldField();
    out->send(fields[0]);
    heldField = fields[1];
    scheduleHeldField();
}

void DeinterlacerEngine::setUpField(Cell *field, const Cell *frame, int j, qint64 halfTicks) const
{
    const bool oddLines = (j == 1) != invertFields->value();
    const int offset = oddLines ? layout.bytesPerLine : 0;
    const int frameBytes = qMin(frame->capacity, layout.size);
    field->data = static_cast<char *>(frame->data) + offset;
    field->capacity = frameBytes - offset; // what is left of the frame after the offset
    field->size = field->capacity;
    field->stamp(frame->timestamp + (j == 1 ? halfTicks : 0),
                 int(2u * quint32(frame->sequence) + quint32(j)), 0);
    field->properties = frame->properties;
    field->properties.insert(QStringLiteral("topField"), !oddLines);
}

void DeinterlacerEngine::sendHeldField()
{
    if (heldField.isNull())
        return;
    const ResourcePtr field = heldField;
    heldField.reset();
    dueTimer->stop();
    out->send(field);
}

void DeinterlacerEngine::scheduleHeldField()
{
    const qint64 wait = dueTime - timer->now();
    const double ms = timer->toMilliseconds(qMax<qint64>(wait, 0));
    dueTimer->start(int(qMin(std::ceil(ms), 1000.0)));
}

void DeinterlacerEngine::onTimeout()
{
    if (heldField.isNull())
        return;
    if (timer->now() >= dueTime)
        sendHeldField();
    else
        scheduleHeldField();
}

bool DeinterlacerEngine::switching(bool on)
{
    if (on) {
        ResourcePtr field;
        while (out->cells.count() > 0) {
            field = out->takeCell();
            freeFields.push(field);
        }
        firstFrame = true;
    } else {
        dueTimer->stop();
        sendHeldField();
    }
    return true;
}

// The inlet's frames whose fields are all in this engine go back now; those
// with a field downstream stay held until it returns.
void DeinterlacerEngine::returnFramesWithNothingOut()
{
    if (!heldField.isNull()) {
        const ResourcePtr field = heldField;
        heldField.reset();
        dueTimer->stop();
        fieldReturned(field);
    }
}

void DeinterlacerEngine::toBeUnlinked(Valve *valve)
{
    if (valve == in.data()) {
        returnFramesWithNothingOut();
        return;
    }
    // A consumer may still read fields of this link: their frames stay until
    // each field has come back or died (destroyCell).
    dueTimer->stop();
    heldField.reset();
    freeFields.clear();
}

} // namespace Media
