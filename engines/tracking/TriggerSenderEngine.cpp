/*
 * For each frame cell on the inlet, writes into a free outlet cell the wall-clock nanoseconds at
 * which that frame was taken, as decimal text, copies the frame's stamps to it and sends it on,
 * then returns the frame upstream. The frame's age comes from engine-clock ticks between its stamp
 * and now, plus delayTicks, which onDelayRequested keeps in step with the delay knob. Outlet cells
 * that come back are only left free again.
 */
#include "TriggerSenderEngine.h"

#include "AbstractTimer.h"
#include "Cell.h"
#include "Inlet.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <QDebug>

#include <chrono>
#include <cstdio>

MEDIA_REGISTER_PTR(TriggerSenderEngine)

namespace Media {

namespace {

qint64 wallClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

TriggerSenderEngine::TriggerSenderEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , out(new Outlet(QStringLiteral("out")))
{
    delay = new IntKnob(QStringLiteral("delay"), 0);
    dumpAge = new BoolKnob(QStringLiteral("dumpAge"), false);
    dumpAge->setPersistent(false);
    connect(delay.data(), &IntKnob::valueRequested, this, &TriggerSenderEngine::onDelayRequested);
    announce();
}

qint64 TriggerSenderEngine::ageNanoseconds(qint64 now, qint64 timestamp) const
{
    // Worked case: now 1000, stamp 400 and delayTicks 50 give 650 ticks, which the timer turns
    // into nanoseconds.
    const qint64 ticks = (timestamp == 0 ? 0 : now - timestamp) + delayTicks;
    return timer->toNanoseconds(ticks);
}

void TriggerSenderEngine::onDelayRequested(int us)
{
    delay->setValue(us);
    // Converted once here, so each frame only adds a tick count.
    delayTicks = timer->ticksForMicroseconds(us);
}

void TriggerSenderEngine::createCells(Valve *valve, int count)
{
    if (valve != out.data())
        return;
    RecordCells::create<char>(valve, count, textCapacity);
}

void TriggerSenderEngine::cellReceived(Valve *valve)
{
    if (valve == out.data())
        return; // a sent text came back: free again
    while (in->cells.count() > 0) {
        ResourcePtr input = in->takeCell();
        if (Cell *cell = out->freeCell()) {
            const Cell *frame = Valve::cellOf(input);
            const qint64 wallClock = wallClockNanoseconds();
            const qint64 age = ageNanoseconds(timer->now(), frame->timestamp);
            // snprintf cuts the text to the cell's capacity and returns the length it would have
            // written.
            const int written = std::snprintf(static_cast<char *>(cell->data), cell->capacity,
                                              "%lli", static_cast<long long>(wallClock - age));
            // The size counts the terminating zero; when the text was cut, written + 1 exceeds the
            // capacity, so the size becomes the whole cell.
            cell->size = qMin(written + 1, cell->capacity);
            cell->copyStamps(*frame);
            out->send(out->takeCell()); // the text goes on
            if (dumpAge->value())
                qDebug() << "Frame is" << age / 1000.0 << "us old";
        }
        // The frame goes back even when no outlet cell was free, so the source never loses frames
        // to this engine.
        in->send(input); // the frame goes back, with or without a text
    }
}

} // namespace Media
