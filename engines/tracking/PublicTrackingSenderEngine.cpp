#include "PublicTrackingSenderEngine.h"

#include "BoolKnob.h"
#include "CLocaleScope.h"
#include "CameraParameters.h"
#include "Cell.h"
#include "FloatKnob.h"
#include "HostAddress.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "RecordCells.h"
#include "StringKnob.h"

#include <QUdpSocket>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Media {

namespace {

constexpr char parametersHeader[8] = { 'K', 'P', 'Z', '0', '1', '\0', 'P', 'A' };
constexpr char constantsHeader[8] = { 'K', 'P', 'Z', '0', '1', '\0', 'C', 'A' };
constexpr int headerSize = 8;
constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;
constexpr double fakeFoVThreshold = 0.001;

// Appends formatted items to a datagram's text; a text that would not fit
// fails instead of being cut.
class TextWriter
{
public:
    TextWriter(char *text, int size)
        : text(text)
        , size(size)
    { }

    bool add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (failed)
            return false;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + length, size_t(size - length), format, args);
        va_end(args);
        if (n < 0 || n >= size - length)
            failed = true;
        else
            length += n;
        return !failed;
    }

    // The datagram length: header, text and its zero byte; 0 on failure.
    int datagramLength() const { return failed ? 0 : headerSize + length + 1; }

private:
    char *text;
    int size;
    int length = 0;
    bool failed = false;
};

// Nearest int, halves toward positive infinity; false for NaN and values
// outside the int range, whose conversion would be undefined.
bool roundToInt(double value, int *out)
{
    const double rounded = std::floor(value + 0.5);
    if (!(rounded >= std::numeric_limits<int>::min() && rounded <= std::numeric_limits<int>::max()))
        return false;
    *out = int(rounded);
    return true;
}

// Writes the tag and kind; false when the buffer cannot hold them and a zero
// byte.
bool startDatagram(char *buffer, int size, const char *header)
{
    if (size < headerSize + 1)
        return false;
    std::memcpy(buffer, header, headerSize);
    return true;
}

} // namespace

PublicTrackingSenderEngine::PublicTrackingSenderEngine(const QString &name, Ptr<Factory> factory)
    : Engine(name, factory)
{
    new Inlet(QStringLiteral("in"));
    host = new StringKnob(QStringLiteral("host"), QString());
    port = new IntKnob(QStringLiteral("port"), 0);
    port->setMinValue(0)->setMaxValue(65535);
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
    socket = new QUdpSocket;
    destination = QHostAddress(QHostAddress::LocalHost);
    buffer = new char[bufferSize];
    connect(host.data(), SIGNAL(valueRequested(QString)), this, SLOT(onHostRequested(QString)));
    announce();
}

PublicTrackingSenderEngine::~PublicTrackingSenderEngine()
{
    delete[] buffer;
    delete socket;
}

void PublicTrackingSenderEngine::remove()
{
    Engine::remove();
    for (Ptr<BoolKnob> *knob :
         { &euler, &studioToCamera, &cameraYUp, &studioYUp, &fieldOfView, &verticalFoV,
           &ignoreBlank, &keepAspect, &shiftInPixels, &omitConstants, &onlyValid })
        knob->reset();
    for (Ptr<FloatKnob> *knob : { &scaleShiftX, &scaleShiftY, &fakeFoV })
        knob->reset();
    host.reset();
    port.reset();
}

void PublicTrackingSenderEngine::onHostRequested(QString text)
{
    QHostAddress address;
    if (parseHostAddress(text, &address)) {
        destination = address;
        host->setValue(text);
    } else {
        host->emitAll();
    }
}

void PublicTrackingSenderEngine::createCells(Valve *valve, int count)
{
    RecordCells::create<CameraParameters>(valve, count, 1);
}

void PublicTrackingSenderEngine::cellReceived(Valve *valve)
{
    const bool hasDestination = !destination.isNull() && port->value() > 0;
    while (valve->cells.count() > 0) {
        ResourcePtr handle;
        valve->cells.popFront(handle);
        if (hasDestination) {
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
    if (--constantsCountdown >= 0)
        return false;
    constantsCountdown = constantsInterval;
    return true;
}

bool PublicTrackingSenderEngine::sendRecords(Cell *cell, bool withConstants)
{
    auto *records = static_cast<CameraParameters *>(cell->data);
    const int count = qBound(0, cell->size, cell->capacity);
    for (int i = 0; i < count; ++i) {
        const CameraParameters &record = records[i];
        if (!record.valid && onlyValid->value())
            continue;
        const quint16 destinationPort = quint16((port->value() + i) % 65536);
        if (!sendDatagram(writeParameters(record, buffer, bufferSize, cell->sequence),
                          destinationPort))
            return false;
        // A size that is no int has no "CA" text: the receiver keeps its
        // previous constants.
        const int constants = withConstants ? writeConstants(record, buffer, bufferSize) : 0;
        if (constants > 0 && !sendDatagram(constants, destinationPort))
            return false;
    }
    return true;
}

bool PublicTrackingSenderEngine::sendDatagram(int length, quint16 destinationPort)
{
    if (length <= 0)
        return false;
    return socket->writeDatagram(buffer, length, destination, destinationPort) == length;
}

int PublicTrackingSenderEngine::flags() const
{
    return (euler->value() ? EulerFlag : 0) | (studioToCamera->value() ? StudioToCameraFlag : 0)
           | (cameraYUp->value() ? CameraYUpFlag : 0) | (studioYUp->value() ? StudioYUpFlag : 0)
           | (fieldOfView->value() ? FieldOfViewFlag : 0)
           | (verticalFoV->value() ? VerticalFoVFlag : 0)
           | (ignoreBlank->value() ? IgnoreBlankFlag : 0)
           | (keepAspect->value() ? KeepAspectFlag : 0)
           | (shiftInPixels->value() ? ShiftInPixelsFlag : 0);
}

double PublicTrackingSenderEngine::lensValue(const CameraParameters &record) const
{
    const double factor = fakeFoV->value();
    const bool scaled = std::fabs(factor - 1) >= fakeFoVThreshold;
    if (!fieldOfView->value())
        return scaled ? record.focalLength / factor : record.focalLength;
    const double angle = verticalFoV->value() ? record.vFoV : record.hFoV;
    if (!scaled)
        return angle;
    return 2 * std::atan(std::tan(angle * radiansPerDegree * 0.5) * factor) * degreesPerRadian;
}

int PublicTrackingSenderEngine::writeParameters(const CameraParameters &record, char *buffer,
                                                int size, int counter) const
{
    if (!startDatagram(buffer, size, parametersHeader))
        return 0;
    const CLocaleScope cLocale;
    TextWriter text(buffer + headerSize, size - headerSize - 1);
    text.add("%X", flags());
    double x = record.position[0], y = record.position[1], z = record.position[2];
    if (euler->value()) {
        if (studioYUp->value()) {
            const double up = z;
            z = -y;
            y = up;
        }
        text.add(" %g %g %g %g %g %g", x, y, z, record.pan, record.tilt, record.roll);
    } else {
        Rotation orientation = record.orientation;
        orientation.updateMatrix();
        double r[9];
        std::memcpy(r, orientation.matrix, sizeof r);
        if (cameraYUp->value()) {
            // R * Rx(+90): the camera's up axis becomes its y axis.
            for (int row = 0; row < 3; ++row) {
                const double column1 = r[row * 3 + 1];
                r[row * 3 + 1] = r[row * 3 + 2];
                r[row * 3 + 2] = -column1;
            }
        }
        if (studioYUp->value()) {
            // Rx(-90) * R, and the position turned the same way.
            for (int column = 0; column < 3; ++column) {
                const double row1 = r[3 + column];
                r[3 + column] = r[6 + column];
                r[6 + column] = -row1;
            }
            const double up = z;
            z = -y;
            y = up;
        }
        if (!studioToCamera->value()) {
            text.add(" %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e", r[0], r[3],
                     r[6], r[1], r[4], r[7], r[2], r[5], r[8], x, y, z);
        } else {
            // The inverse transform: R transposed, and -R^T * p.
            text.add(" %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e", r[0], r[1],
                     r[2], r[3], r[4], r[5], r[6], r[7], r[8], -(r[0] * x + r[3] * y + r[6] * z),
                     -(r[1] * x + r[4] * y + r[7] * z), -(r[2] * x + r[5] * y + r[8] * z));
        }
    }
    double shiftX = record.shiftX, shiftY = record.shiftY;
    if (shiftInPixels->value()) {
        shiftX *= record.imageWidth / record.chipWidth;
        shiftY *= record.imageHeight / record.chipHeight;
    }
    const bool division = record.hasDivisionModel();
    // "%li" of a long: the counter is a signed 32-bit number and is written so.
    text.add(" %g %e %e %e %e %g 0 %li", lensValue(record), shiftX * scaleShiftX->value(),
             scaleShiftY->value() * shiftY, division ? -record.k1 : record.k1,
             division ? 0.0 : record.k2, record.k3, static_cast<long>(counter));
    return text.datagramLength();
}

int PublicTrackingSenderEngine::writeConstants(const CameraParameters &record, char *buffer,
                                               int size) const
{
    int width = 0, height = 0;
    if (!startDatagram(buffer, size, constantsHeader) || !roundToInt(record.imageWidth, &width)
        || !roundToInt(record.imageHeight, &height))
        return 0;
    const CLocaleScope cLocale;
    TextWriter text(buffer + headerSize, size - headerSize - 1);
    text.add("%i %i %i %i %i %i %g %g %g %g", width, height, 0, 0, 0, 0, record.chipWidth,
             record.chipHeight, record.chipWidth, record.chipHeight);
    return text.datagramLength();
}

} // namespace Media
