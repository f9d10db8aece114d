#include "PublicTrackingReceiverEngine.h"

#include "AbstractTimer.h"
#include "CameraParameters.h"
#include "Cell.h"
#include "Inlet.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <QTimer>

namespace Media {

namespace {

// The status log's kinds of line.
const char *statusKind(int code)
{
    return code > EngineOn ? "refused" : "reading again";
}

} // namespace

PublicTrackingReceiverEngine::PublicTrackingReceiverEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , statusIntervalEnd(new QTimer(this))
{
    in = new Inlet(QStringLiteral("in"));
    out = new Outlet(QStringLiteral("out"));
    out->properties.insert(QStringLiteral("type"), QStringLiteral("camera parameters"));
    statusIntervalEnd->setSingleShot(true);
    connect(statusIntervalEnd, &QTimer::timeout, this,
            &PublicTrackingReceiverEngine::closeStatusInterval);
    announce();
}

PublicTrackingReceiverEngine::~PublicTrackingReceiverEngine() = default;

void PublicTrackingReceiverEngine::remove()
{
    const Ptr<Engine> self(this);
    Engine::remove();
    in.reset();
    out.reset();
}

void PublicTrackingReceiverEngine::createCells(Valve *valve, int count)
{
    if (valve == out.data())
        RecordCells::create<CameraParameters>(valve, count, 1);
    else
        RecordCells::create<char>(valve, count, datagramCapacity);
}

bool PublicTrackingReceiverEngine::logStatusChange(int code)
{
    const qint64 now = nowMs();
    if (!statusLog.allow(statusKind(code), now)) {
        // Without a line at the interval's end the log could go on showing
        // a state long left.
        if (!statusIntervalEnd->isActive())
            statusIntervalEnd->start(int(statusLog.remaining(now)));
        return false;
    }
    statusIntervalEnd->stop();
    loggedCode = code;
    loggedText = statusText; // already the new text
    return true;
}

qint64 PublicTrackingReceiverEngine::nowMs() const
{
    return qint64(double(timer->now()) * timer->secondsPerTick * 1000);
}

void PublicTrackingReceiverEngine::closeStatusInterval()
{
    const qint64 now = nowMs();
    // The engine clock need not run with the timer's.
    if (const qint64 left = statusLog.remaining(now)) {
        statusIntervalEnd->start(int(left));
        return;
    }
    if (status == loggedCode && statusText == loggedText)
        return;
    statusLog.pass(statusKind(status), now);
    loggedCode = status;
    loggedText = statusText;
    warnStatus();
}

void PublicTrackingReceiverEngine::cellReceived(Valve *valve)
{
    if (valve == out.data())
        return; // a record cell back from downstream: free again
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        readDatagram(Valve::cellOf(handle));
        valve->send(handle); // back upstream on every path
    }
}

void PublicTrackingReceiverEngine::readDatagram(const Cell *cell)
{
    const char kind = Kpz01Text::readFrame(static_cast<const char *>(cell->data), cell->size,
                                           cell->capacity, text);
    if (kind == 'P') {
        readParameters(cell);
    } else if (kind == 'C') {
        if (reader.parseConstants(text.data())) {
            if (status > EngineOn)
                setEngineStatus(EngineOn);
        } else {
            setEngineStatus(EngineError, QStringLiteral("Invalid constants datagram!"));
        }
    }
}

void PublicTrackingReceiverEngine::readParameters(const Cell *input)
{
    if (out->partner.isNull() || out->cells.count() == 0)
        return; // nobody to take the record: dropped
    Cell *cell = Valve::cellOf(out->cells.at(0));
    auto *record = static_cast<CameraParameters *>(cell->data);
    int counter = 0;
    if (!reader.parseParameters(text.data(), *record, &counter)) {
        setEngineStatus(EngineError, QStringLiteral("Invalid parameters datagram!"));
        return;
    }
    cell->timestamp = input->timestamp;
    cell->sequence = counter;
    cell->tag = 0;
    cell->size = 1;
    ResourcePtr handle = out->takeCell();
    out->send(handle);
    if (status > EngineOn)
        setEngineStatus(EngineOn);
}

} // namespace Media
