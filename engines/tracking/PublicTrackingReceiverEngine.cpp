#include "PublicTrackingReceiverEngine.h"

#include "AbstractTimer.h"
#include "CameraParameters.h"
#include "Cell.h"
#include "Inlet.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <QTimer>

MEDIA_REGISTER_PTR(PublicTrackingReceiverEngine)

namespace Media {

namespace {

const char *const parametersRefused = "Invalid parameters datagram!";
const char *const constantsRefused = "Invalid constants datagram!";

} // namespace

PublicTrackingReceiverEngine::PublicTrackingReceiverEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , out(new Outlet(QStringLiteral("out")))
    , statusIntervalEnd(std::make_unique<QTimer>(this))
{
    out->properties.insert(QStringLiteral("type"), QStringLiteral("camera parameters"));
    statusIntervalEnd->setSingleShot(true);
    connect(statusIntervalEnd.get(), &QTimer::timeout, this,
            &PublicTrackingReceiverEngine::closeStatusInterval);
    announce();
}

PublicTrackingReceiverEngine::~PublicTrackingReceiverEngine() = default;

void PublicTrackingReceiverEngine::createCells(Valve *valve, int count)
{
    if (valve == out.data())
        RecordCells::create<CameraParameters>(valve, count, 1);
    else
        RecordCells::create<char>(valve, count, datagramCapacity);
}

bool PublicTrackingReceiverEngine::logStatusChange(int code)
{
    // Removed, only the switch-off's line can follow; the clock may have gone
    // with the factory, and no interval may end after the engine.
    if (isRemoved)
        return true;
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

// Each refusal is a kind of its own: a peer whose "PA" and "CA" are both bad
// changes the state it shows.
const char *PublicTrackingReceiverEngine::statusKind(int code) const
{
    return code > EngineOn ? refusal : "reading again";
}

void PublicTrackingReceiverEngine::refuse(const char *text)
{
    // The base logs changes of the code only; one of the text alone is a
    // change of state all the same.
    const bool textOnly = status == EngineError && statusText != QLatin1String(text);
    refusal = text;
    setEngineStatus(EngineError, QString::fromLatin1(text));
    if (textOnly && logStatusChange(EngineError))
        warnStatus();
}

qint64 PublicTrackingReceiverEngine::nowMs() const
{
    return qint64(timer->toMilliseconds(timer->now()));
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
    const char kind = Kpz01Reader::readFrame(static_cast<const char *>(cell->data), cell->size,
                                             cell->capacity, text);
    if (kind == 'P') {
        readParameters(cell);
    } else if (kind == 'C') {
        if (reader.parseConstants(text.data()))
            endAlarm();
        else
            refuse(constantsRefused);
    }
}

void PublicTrackingReceiverEngine::readParameters(const Cell *input)
{
    Cell *cell = out->freeCell();
    if (!cell)
        return; // nobody to take the record: dropped
    auto *record = static_cast<CameraParameters *>(cell->data);
    int counter = 0;
    if (!reader.parseParameters(text.data(), *record, &counter)) {
        refuse(parametersRefused);
        return;
    }
    cell->stamp(input->timestamp, counter, 0);
    cell->size = 1;
    out->send(out->takeCell());
    endAlarm();
}

} // namespace Media
