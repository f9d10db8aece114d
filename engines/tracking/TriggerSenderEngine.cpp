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

constexpr qint64 nanosecondsPerSecond = 1000000000;

qint64 wallClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Rounded to the nearest nanosecond, halves upwards, in integers: whole
// seconds and the remaining ticks apart, so that nothing overflows short of
// centuries.
qint64 ticksToNanoseconds(qint64 ticks, int ticksPerSecond)
{
    if (ticksPerSecond == nanosecondsPerSecond)
        return ticks;
    qint64 seconds = ticks / ticksPerSecond;
    qint64 rest = ticks % ticksPerSecond;
    if (rest < 0) {
        --seconds;
        rest += ticksPerSecond;
    }
    const qint64 fraction
            = (2 * rest * nanosecondsPerSecond + ticksPerSecond) / (2 * qint64(ticksPerSecond));
    return seconds * nanosecondsPerSecond + fraction;
}

} // namespace

TriggerSenderEngine::TriggerSenderEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
{
    in = new Inlet(QStringLiteral("in"));
    out = new Outlet(QStringLiteral("out"));
    delay = new IntKnob(QStringLiteral("delay"), 0);
    dumpAge = new BoolKnob(QStringLiteral("dumpAge"), false);
    dumpAge->setPersistent(false);
    connect(delay.data(), &IntKnob::valueRequested, this, &TriggerSenderEngine::onDelayRequested);
    announce();
}

qint64 TriggerSenderEngine::delayInTicks(int microseconds, int ticksPerSecond)
{
    return qint64(microseconds) * ticksPerSecond / 1000000;
}

qint64 TriggerSenderEngine::ageNanoseconds(qint64 now, qint64 timestamp, qint64 delayTicks,
                                           int ticksPerSecond)
{
    const qint64 ticks = (timestamp == 0 ? 0 : now - timestamp) + delayTicks;
    return ticksToNanoseconds(ticks, ticksPerSecond);
}

void TriggerSenderEngine::onDelayRequested(int us)
{
    delay->setValue(us);
    delayTicks = delayInTicks(us, timer->ticksPerSecond);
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
        ResourcePtr text = out->takeCell();
        if (!text.isNull()) {
            const Cell *frame = Valve::cellOf(input);
            Cell *cell = Valve::cellOf(text);
            const qint64 wallClock = wallClockNanoseconds();
            const qint64 age = ageNanoseconds(timer->now(), frame->timestamp, delayTicks,
                                              timer->ticksPerSecond);
            const int written = std::snprintf(static_cast<char *>(cell->data), cell->capacity,
                                              "%lli", static_cast<long long>(wallClock - age));
            cell->size = qMin(written + 1, cell->capacity);
            cell->copyStamps(*frame);
            out->send(text); // the text goes on
            if (dumpAge->value())
                qDebug() << "Frame is" << age / 1000.0 << "us old";
        }
        in->send(input); // the frame goes back, with or without a text
    }
}

} // namespace Media
