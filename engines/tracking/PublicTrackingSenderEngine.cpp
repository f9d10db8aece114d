/*
 * Turns camera-parameter cells from "in" into "KPZ01" UDP datagrams on the engine's thread. Each
 * cell is handled whole and then sent back upstream, whether it was sent or not. A shared buffer
 * holds one datagram's text at a time. A countdown decides which cells also carry a "CA" after
 * each record's "PA".
 */
#include "PublicTrackingSenderEngine.h"

#include "BoolKnob.h"
#include "CameraParameters.h"
#include "Cell.h"
#include "FloatKnob.h"
#include "Inlet.h"
#include "Kpz01Protocol.h"
#include "RecordCells.h"

MEDIA_REGISTER_PTR(PublicTrackingSenderEngine)

namespace Media {

PublicTrackingSenderEngine::PublicTrackingSenderEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , destination(QHostAddress::LocalHost, 0, 0)
{
    // The option knobs are made here, after `in` and the destination's knobs, so they come after
    // those.
    euler = new BoolKnob(QStringLiteral("euler"), false);
    studioToCamera = new BoolKnob(QStringLiteral("studioToCamera"), false);
    cameraYUp = new BoolKnob(QStringLiteral("camera_y_up"), false);
    studioYUp = new BoolKnob(QStringLiteral("studio_y_up"), false);
    fieldOfView = new BoolKnob(QStringLiteral("fieldOfView"), false);
    verticalFoV = new BoolKnob(QStringLiteral("verticalFoV"), false);
    ignoreBlank = new BoolKnob(QStringLiteral("ignoreBlank"), false);
    keepAspect = new BoolKnob(QStringLiteral("keepAspect"), false);
    shiftInPixels = new BoolKnob(QStringLiteral("shiftInPixels"), false);
    scaleShiftX = new FloatKnob(QStringLiteral("scaleShiftX"), 1.0);
    scaleShiftX->setChangeStep(0.05);
    scaleShiftY = new FloatKnob(QStringLiteral("scaleShiftY"), 1.0);
    scaleShiftY->setChangeStep(0.05);
    fakeFoV = new FloatKnob(QStringLiteral("fakeFoV"), 1.0);
    fakeFoV->setChangeStep(0.005);
    omitConstants = new BoolKnob(QStringLiteral("omitConstants"), false);
    onlyValid = new BoolKnob(QStringLiteral("onlyValid"), false);
    // Sized bufferSize. Every "PA" and "CA" text is written here, so a datagram must be sent
    // before the next one is written.
    buffer = new char[bufferSize];
    connect(destination.host(), &StringKnob::valueRequested, this,
            &PublicTrackingSenderEngine::onHostRequested);
    announce();
}

PublicTrackingSenderEngine::~PublicTrackingSenderEngine()
{
    delete[] buffer;
}

void PublicTrackingSenderEngine::onHostRequested(QString text)
{
    // The text of the "host" knob is handed to the destination. It decides what address it
    // resolves to.
    destination.requestHost(text);
}

void PublicTrackingSenderEngine::createCells(Valve *valve, int count)
{
    // One record per cell. Cells made upstream may hold more, and sendRecords reads up to their
    // capacity.
    RecordCells::create<CameraParameters>(valve, count, 1);
}

void PublicTrackingSenderEngine::cellReceived(Valve *valve)
{
    // Read once per call, so all cells of one delivery are treated alike. With no destination,
    // cells go straight back unsent.
    const bool hasDestination = destination.isSet();
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        if (hasDestination) {
            // Asked only when there is a destination, so cells that are not sent do not advance
            // the countdown.
            const bool withConstants = constantsDue();
            if (!sendRecords(Valve::cellOf(handle), withConstants))
                setEngineStatus(EngineError, QStringLiteral("Sending of UDP datagram failed!"));
        }
        valve->send(handle); // back upstream, sent or not
    }
}

bool PublicTrackingSenderEngine::constantsDue()
{
    if (omitConstants->value())
        return false;
    // The countdown starts at 0, so the first call gives -1 and returns true. The next 250 calls
    // count 249 down to 0 and return false. The 251st call reaches -1 again. While omitConstants
    // is on, the countdown keeps its value.
    if (--constantsCountdown >= 0)
        return false;
    constantsCountdown = constantsInterval;
    return true;
}

bool PublicTrackingSenderEngine::sendRecords(Cell *cell, bool withConstants)
{
    auto *records = static_cast<CameraParameters *>(cell->data);
    // The size comes from upstream and is clamped. For example, a size of 5 in a cell of capacity
    // 1 sends one record, and a negative size sends none.
    const int count = qBound(0, cell->size, cell->capacity);
    // Built once per cell, so a knob change takes effect from the next cell.
    const Kpz01Writer::WriteOptions options = writeOptions();
    for (int i = 0; i < count; ++i) {
        const CameraParameters &record = records[i];
        if (!record.valid && onlyValid->value())
            continue;
        // The cell's sequence number goes out as the record's counter.
        const int parameters
                = Kpz01Writer::writeParameters(record, options, buffer, bufferSize, cell->sequence);
        // The port offset is the record's index in the cell. A text of no length counts as a
        // failed send and ends the cell.
        if (!sendDatagram(parameters, i))
            return false;
        // A size that is no int has no "CA" text: the receiver keeps its
        // previous constants.
        const int constants
                = withConstants ? Kpz01Writer::writeConstants(record, buffer, bufferSize) : 0;
        // Written only after the "PA" has been sent, because it overwrites the same buffer.
        if (constants > 0 && !sendDatagram(constants, i))
            return false;
    }
    return true;
}

bool PublicTrackingSenderEngine::sendDatagram(int length, int portOffset)
{
    return length > 0 && destination.send(buffer, length, portOffset);
}

Kpz01Writer::WriteOptions PublicTrackingSenderEngine::writeOptions() const
{
    Kpz01Writer::WriteOptions options;
    options.flags = (euler->value() ? Kpz01::EulerFlag : 0)
                    | (studioToCamera->value() ? Kpz01::StudioToCameraFlag : 0)
                    | (cameraYUp->value() ? Kpz01::CameraYUpFlag : 0)
                    | (studioYUp->value() ? Kpz01::StudioYUpFlag : 0)
                    | (fieldOfView->value() ? Kpz01::FieldOfViewFlag : 0)
                    | (verticalFoV->value() ? Kpz01::VerticalFoVFlag : 0)
                    | (ignoreBlank->value() ? Kpz01::IgnoreBlankFlag : 0)
                    | (keepAspect->value() ? Kpz01::KeepAspectFlag : 0)
                    | (shiftInPixels->value() ? Kpz01::ShiftInPixelsFlag : 0);
    options.scaleShiftX = scaleShiftX->value();
    options.scaleShiftY = scaleShiftY->value();
    options.fakeFoV = fakeFoV->value();
    return options;
}

} // namespace Media
