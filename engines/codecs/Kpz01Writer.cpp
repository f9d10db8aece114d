#include "Kpz01Writer.h"

#include "Angles.h"
#include "CLocaleScope.h"
#include "CameraParameters.h"
#include "Kpz01Protocol.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace Kpz01;

namespace {

constexpr double fakeFoVThreshold = 0.001;

// Appends formatted items to a datagram's text; a text that would not fit
// fails instead of being cut. The text's zero byte is the datagram's last.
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

// Writes the tag and the kind ("PA" or "CA"); false when the buffer cannot
// hold them and a zero byte.
bool startDatagram(char *buffer, int size, const char *kind)
{
    if (size < headerSize + 1)
        return false;
    std::memcpy(buffer, tag, sizeof tag);
    std::memcpy(buffer + sizeof tag, kind, headerSize - sizeof tag);
    return true;
}

// Group A in angle form: the position, turned when the studio's y is up,
// and the three angles. The camera's y up plays no part here.
void addAngleForm(TextWriter &text, const CameraParameters &record, int flags)
{
    double x = record.position[0], y = record.position[1], z = record.position[2];
    if (flags & Kpz01::StudioYUpFlag) {
        const double up = z;
        z = -y;
        y = up;
    }
    text.add(" %g %g %g %g %g %g", x, y, z, record.pan, record.tilt, record.roll);
}

// Group A in matrix form: the rotation column by column and the position,
// turned as the flags say.
void addMatrixForm(TextWriter &text, const CameraParameters &record, int flags)
{
    double x = record.position[0], y = record.position[1], z = record.position[2];
    Rotation orientation = record.orientation;
    orientation.updateMatrix();
    double r[9];
    std::memcpy(r, orientation.matrix, sizeof r);
    if (flags & Kpz01::CameraYUpFlag) {
        // R * Rx(+90): the camera's up axis becomes its y axis.
        for (int row = 0; row < 3; ++row) {
            const double column1 = r[row * 3 + 1];
            r[row * 3 + 1] = r[row * 3 + 2];
            r[row * 3 + 2] = -column1;
        }
    }
    if (flags & Kpz01::StudioYUpFlag) {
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
    if (!(flags & Kpz01::StudioToCameraFlag)) {
        text.add(" %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e", r[0], r[3], r[6],
                 r[1], r[4], r[7], r[2], r[5], r[8], x, y, z);
    } else {
        // The inverse transform: R transposed, and -R^T * p.
        text.add(" %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e %.7e", r[0], r[1], r[2],
                 r[3], r[4], r[5], r[6], r[7], r[8], -(r[0] * x + r[3] * y + r[6] * z),
                 -(r[1] * x + r[4] * y + r[7] * z), -(r[2] * x + r[5] * y + r[8] * z));
    }
}

double lensValue(const CameraParameters &record, const Kpz01Writer::WriteOptions &options)
{
    const double factor = options.fakeFoV;
    const bool scaled = std::fabs(factor - 1) >= fakeFoVThreshold;
    if (!(options.flags & Kpz01::FieldOfViewFlag))
        return scaled ? record.focalLength / factor : record.focalLength;
    const double angle = options.flags & Kpz01::VerticalFoVFlag ? record.vFoV : record.hFoV;
    if (!scaled)
        return angle;
    return degreesFromRadians(2 * std::atan(std::tan(radiansFromDegrees(angle) * 0.5) * factor));
}

// Group B: lens value, centre shift, lens terms, 0 and the counter.
void addLensGroup(TextWriter &text, const CameraParameters &record,
                  const Kpz01Writer::WriteOptions &options, int counter)
{
    double shiftX = record.shiftX, shiftY = record.shiftY;
    if (options.flags & Kpz01::ShiftInPixelsFlag) {
        shiftX *= record.imageWidth / record.chipWidth;
        shiftY *= record.imageHeight / record.chipHeight;
    }
    const bool division = record.hasDivisionModel();
    // "%li" of a long: the counter is a signed 32-bit number and is written so.
    text.add(" %g %e %e %e %e %g 0 %li", lensValue(record, options), shiftX * options.scaleShiftX,
             options.scaleShiftY * shiftY, division ? -record.k1 : record.k1,
             division ? 0.0 : record.k2, record.k3, static_cast<long>(counter));
}

} // namespace

int Kpz01Writer::writeParameters(const CameraParameters &record, const WriteOptions &options,
                                 char *buffer, int size, int counter)
{
    if (!startDatagram(buffer, size, "PA"))
        return 0;
    const CLocaleScope cLocale;
    TextWriter text(buffer + headerSize, size - headerSize);
    text.add("%X", options.flags);
    if (options.flags & Kpz01::EulerFlag)
        addAngleForm(text, record, options.flags);
    else
        addMatrixForm(text, record, options.flags);
    addLensGroup(text, record, options, counter);
    return text.datagramLength();
}

int Kpz01Writer::writeConstants(const CameraParameters &record, char *buffer, int size)
{
    int width = 0, height = 0;
    if (!startDatagram(buffer, size, "CA") || !roundToInt(record.imageWidth, &width)
        || !roundToInt(record.imageHeight, &height))
        return 0;
    const CLocaleScope cLocale;
    TextWriter text(buffer + headerSize, size - headerSize);
    text.add("%i %i %i %i %i %i %g %g %g %g", width, height, 0, 0, 0, 0, record.chipWidth,
             record.chipHeight, record.chipWidth, record.chipHeight);
    return text.datagramLength();
}
