/*
 * Turns each camera record that arrives on the inlet into a fixed-size FreeD message, sends it to
 * the destination, then passes the cell on. Angles and positions become 24-bit fixed-point fields.
 * Zoom and focus each go through an encoder axis with a range, a clamp margin and a freeze band.
 * The three knobs of an axis keep each other consistent through their slots, and every change
 * recomputes the axis's normalised clamp, freeze and scale. Encoder state is kept per record
 * index, so each position in a cell has its own hysteresis.
 */
#include "FreeD_SenderEngine.h"

#include "BoolKnob.h"
#include "Cell.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "RecordCells.h"
#include "StringKnob.h"
#include "Valve.h"

#include <cmath>

MEDIA_REGISTER_PTR(FreeD_SenderEngine)

namespace Media {

namespace {

constexpr std::uint8_t messageType = 0xD1;
constexpr double angleUnitsPerDegree = 32768;
constexpr double positionUnitsPerMetre = 64000; // 1/64 mm
constexpr double fieldModulus = 16777216; // 2^24
constexpr int maxRange = 65535;
constexpr int minRange = 64;
constexpr int maxMargin = 1024;
constexpr int rangeStep = 100;
// A range keeps at least this many counts per count of clamp or freeze.
constexpr int countsPerMargin = 64;

IntKnob *makeIntKnob(const QString &name, int value, int minimum, int maximum, int step = 1)
{
    auto *knob = new IntKnob(name, value);
    knob->setMinValue(minimum)->setMaxValue(maximum)->setChangeStep(step);
    return knob;
}

// Rounded with halves up, then reduced to the 24-bit field, all in double:
// any value from outside (NaN, 1e300) gives a defined field, and values in
// range give their low 24 bits in two's complement. NaN and infinities give 0.
std::uint32_t field24(double value)
{
    // For example, -1.4 gives floor(-0.9) = -1, which becomes 16777215 below; 2.5 gives 3.
    double reduced = std::fmod(std::floor(value + 0.5), fieldModulus);
    // fmod of an infinity is NaN and NaN passes through, so this one check covers both.
    if (!std::isfinite(reduced))
        return 0;
    if (reduced < 0)
        reduced += fieldModulus;
    return std::uint32_t(reduced);
}

void putField(std::uint8_t *at, double value)
{
    const std::uint32_t v = field24(value);
    // The high byte goes first.
    at[0] = std::uint8_t(v >> 16);
    at[1] = std::uint8_t(v >> 8);
    at[2] = std::uint8_t(v);
}

} // namespace

FreeD_SenderEngine::FreeD_SenderEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , destination(QHostAddress(), 0, 0)
    , cameraID(makeIntKnob(QStringLiteral("cameraID"), 0, 0, 255))
    , zoom(makeAxis("zoom"))
    , focus(makeAxis("focus"))
    , onlyValid(new BoolKnob(QStringLiteral("onlyValid"), false))
{
    connect(destination.host(), &StringKnob::valueRequested, this,
            &FreeD_SenderEngine::onHostRequested);
    connectAxis(zoom, &FreeD_SenderEngine::onZoomRangeChanged,
                &FreeD_SenderEngine::onZoomClampChanged, &FreeD_SenderEngine::onZoomFreezeChanged);
    connectAxis(focus, &FreeD_SenderEngine::onFocusRangeChanged,
                &FreeD_SenderEngine::onFocusClampChanged,
                &FreeD_SenderEngine::onFocusFreezeChanged);
    // Computes the scaling once for the defaults: range 65535 with clamp 0 gives scale 65535.
    updateLensScaling();
    announce();
}

FreeD_SenderEngine::Axis FreeD_SenderEngine::makeAxis(const char *prefix)
{
    const QString name = QString::fromLatin1(prefix);
    // The knobs are made in the order listed.
    return Axis{ makeIntKnob(name + QStringLiteral("Range"), maxRange, minRange, maxRange,
                             rangeStep),
                 makeIntKnob(name + QStringLiteral("Clamp"), 0, 0, maxMargin),
                 makeIntKnob(name + QStringLiteral("Freeze"), 0, 0, maxMargin) };
}

void FreeD_SenderEngine::connectAxis(const Axis &axis, AxisSlot onRange, AxisSlot onClamp,
                                     AxisSlot onFreeze)
{
    connect(axis.range.data(), &IntKnob::valueChanged, this, onRange);
    connect(axis.clamp.data(), &IntKnob::valueChanged, this, onClamp);
    connect(axis.freeze.data(), &IntKnob::valueChanged, this, onFreeze);
}

void FreeD_SenderEngine::createCells(Valve *valve, int count)
{
    // One record per cell.
    RecordCells::create<CameraParameters>(valve, count, 1);
}

void FreeD_SenderEngine::onHostRequested(QString text)
{
    destination.requestHost(text);
}

void FreeD_SenderEngine::onZoomRangeChanged(int range)
{
    rangeChanged(zoom, range);
}

void FreeD_SenderEngine::onZoomClampChanged(int clamp)
{
    clampChanged(zoom, clamp);
}

void FreeD_SenderEngine::onZoomFreezeChanged(int freeze)
{
    freezeChanged(zoom, freeze);
}

void FreeD_SenderEngine::onFocusRangeChanged(int range)
{
    rangeChanged(focus, range);
}

void FreeD_SenderEngine::onFocusClampChanged(int clamp)
{
    clampChanged(focus, clamp);
}

void FreeD_SenderEngine::onFocusFreezeChanged(int freeze)
{
    freezeChanged(focus, freeze);
}

// The three rules keep freeze <= clamp <= range / 64. setValue runs the
// sibling's slot at once, in this thread.
void FreeD_SenderEngine::rangeChanged(Axis &axis, int range)
{
    // For example, range 6400 allows at most 100: a clamp of 150 drops to 100. The nested slot
    // calls then find their rules already met.
    const int most = range / countsPerMargin;
    if (axis.clamp->value() > most)
        axis.clamp->setValue(most);
    if (axis.freeze->value() > most)
        axis.freeze->setValue(most);
    updateLensScaling();
}

void FreeD_SenderEngine::clampChanged(Axis &axis, int clamp)
{
    if (axis.freeze->value() > clamp)
        axis.freeze->setValue(clamp);
    // For example, clamp 200 raises a smaller range to 12800.
    if (axis.range->value() < clamp * countsPerMargin)
        axis.range->setValue(clamp * countsPerMargin);
    updateLensScaling();
}

void FreeD_SenderEngine::freezeChanged(Axis &axis, int freeze)
{
    if (axis.clamp->value() < freeze)
        axis.clamp->setValue(freeze);
    if (axis.range->value() < freeze * countsPerMargin)
        axis.range->setValue(freeze * countsPerMargin);
    updateLensScaling();
}

void FreeD_SenderEngine::updateLensScaling()
{
    updateScaling(zoom);
    updateScaling(focus);
}

void FreeD_SenderEngine::updateScaling(Axis &axis)
{
    const double range = axis.range->value();
    // For example, range 6400 and clamp 100 give clampNorm 0.015625 and scale 6606.45, so state
    // 0.5 encodes to 3200, half the range.
    axis.clampNorm = axis.clamp->value() / range;
    axis.freezeNorm = axis.freeze->value() / range;
    axis.scale = range / (1 - 2 * axis.clampNorm);
}

int FreeD_SenderEngine::lensEncoderValue(double value, double &state, int range, double scale,
                                         double clampNorm, double freezeNorm)
{
    // The state trails the value by freezeNorm once it leaves the band.
    if (std::fabs(value - state) > freezeNorm)
        state = value > state ? value - freezeNorm : value + freezeNorm;
    // For example, with freezeNorm 0.01 and state 0.5, a value of 0.505 leaves the state alone,
    // while 0.52 moves it to 0.51.
    if (state <= clampNorm)
        return 0;
    if (state >= 1 - clampNorm)
        return range;
    // Strictly inside the margins: from 0 to the range, safe to convert.
    return int(std::floor((state - clampNorm) * scale + 0.5));
}

int FreeD_SenderEngine::encoderValue(double value, double &state, const Axis &axis)
{
    return lensEncoderValue(value, state, axis.range->value(), axis.scale, axis.clampNorm,
                            axis.freezeNorm);
}

int FreeD_SenderEngine::buildFreeDMessage(const CameraParameters &record, int index)
{
    // Grows so that each record index has its own zoom and focus state from cell to cell.
    if (index >= int(lensStates.size()))
        lensStates.resize(size_t(index) + 1);
    LensState &lens = lensStates[size_t(index)];
    // The point sent lies viewAxisOffset metres along the view from
    // `position`. Without an offset nothing is taken off, whatever the
    // orientation holds (a rotation of NaN would spoil the position).
    Rotation::Vector3 d = { 0, 0, 0 };
    // A zero offset leaves d at zero.
    if (record.viewAxisOffset != 0) {
        Rotation orientation = record.orientation;
        const double alongView[3] = { 0, record.viewAxisOffset, 0 };
        d = orientation.rotate(alongView);
    }
    std::uint8_t *b = buffer;
    b[0] = messageType;
    // Always 0 to 255, by the knob's bounds.
    b[1] = std::uint8_t(cameraID->value());
    // Pan is negated before scaling: 10 degrees gives -327680, stored as 16449536.
    putField(b + 2, -record.pan * angleUnitsPerDegree);
    putField(b + 5, record.tilt * angleUnitsPerDegree);
    putField(b + 8, record.roll * angleUnitsPerDegree);
    // Positions fill bytes 11, 14 and 17: 1.5 m gives 96000.
    for (int axis = 0; axis < 3; ++axis)
        putField(b + 11 + 3 * axis, (record.position[axis] - d[axis]) * positionUnitsPerMetre);
    putField(b + 20, encoderValue(record.zoom, lens.zoom, zoom));
    putField(b + 23, encoderValue(record.focus, lens.focus, focus));
    b[26] = b[27] = 0;
    std::uint8_t sum = 0;
    // Sums every byte but the last, modulo 256.
    for (int i = 0; i < messageSize - 1; ++i)
        sum = std::uint8_t(sum + b[i]);
    // Makes the sum of all bytes, checksum included, equal 0x40 modulo 256.
    b[28] = std::uint8_t(0x40 - sum);
    return messageSize;
}

void FreeD_SenderEngine::cellReceived(Valve *valve)
{
    // Read once per call, so a destination set during the loop takes effect from the next call.
    const bool canSend = destination.isSet();
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        if (canSend)
            sendRecords(Valve::cellOf(handle));
        // Each cell is passed on whether or not its records were sent.
        valve->send(handle);
    }
}

void FreeD_SenderEngine::sendRecords(const Cell *cell)
{
    if (!cell->data)
        return;
    const auto *records = static_cast<const CameraParameters *>(cell->data);
    // A negative size sends nothing, and a size above capacity sends only the first capacity
    // records.
    const int count = qBound(0, cell->size, cell->capacity);
    for (int i = 0; i < count; ++i) {
        // With onlyValid set, records whose valid field is 0 are skipped but still keep their
        // index.
        if (onlyValid->value() && records[i].valid == 0)
            continue;
        // The index picks the lens state and is passed to send alongside the message.
        const int size = buildFreeDMessage(records[i], i);
        // A failed send changes nothing.
        destination.send(reinterpret_cast<const char *>(buffer), size, i);
    }
}

} // namespace Media
