#include "Kpz01Reader.h"

#include "Angles.h"
#include "CLocaleScope.h"
#include "CameraParameters.h"
#include "Kpz01Protocol.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

using namespace Kpz01;

namespace {

// Eight significant digits ("%.7e") keep a sent rotation matrix orthonormal
// to about 1e-7; anything further off is no rotation.
constexpr double rotationTolerance = 1e-5;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads the whitespace-separated fields of a datagram's text one at a time.
// A field is one whole number in the form its conversion reads: characters
// sticking to the number ("1920.5" for an integer, "1.5junk") refuse it.
// Every conversion checks its range, and a non-finite real is refused: such
// values would reach the trigonometry and the FreeD encoding of later engines.
// Must run in the C locale.
class FieldReader
{
public:
    explicit FieldReader(const char *text)
        : position(text)
    { }

    bool real(double *out)
    {
        const char *field = start();
        if (!field)
            return false;
        char *end = nullptr;
        const double value = std::strtod(field, &end);
        if (end != position || !std::isfinite(value))
            return false;
        *out = value;
        return true;
    }

    // Hexadecimal, an optional "0x" prefix, 0 to 2^32 - 1.
    bool flags(unsigned *out)
    {
        unsigned long long value = 0;
        if (!unsignedField(16, &value) || value > std::numeric_limits<std::uint32_t>::max())
            return false;
        *out = unsigned(value);
        return true;
    }

    // Decimal, octal or hexadecimal as C reads them, within the int range.
    bool integer(int *out)
    {
        long long value = 0;
        if (!signedField(0, &value) || value < std::numeric_limits<int>::min()
            || value > std::numeric_limits<int>::max())
            return false;
        *out = int(value);
        return true;
    }

    // Any 64-bit decimal, signed or not; the low 32 bits are the counter, so
    // "-1" and "4294967295" both give -1.
    bool counter(int *out)
    {
        const char *field = position;
        while (isBlank(*field))
            ++field;
        std::uint64_t bits = 0;
        if (*field == '-') {
            long long value = 0;
            if (!signedField(10, &value))
                return false;
            bits = std::uint64_t(value);
        } else {
            unsigned long long value = 0;
            if (!unsignedField(10, &value))
                return false;
            bits = value;
        }
        *out = std::int32_t(std::uint32_t(bits));
        return true;
    }

    // Only blanks up to the zero byte.
    bool atEnd()
    {
        while (isBlank(*position))
            ++position;
        return *position == '\0';
    }

private:
    bool unsignedField(int base, unsigned long long *out)
    {
        const char *field = start();
        if (!field || *field == '-')
            return false;
        char *end = nullptr;
        errno = 0;
        *out = std::strtoull(field, &end, base);
        return end == position && errno == 0;
    }

    bool signedField(int base, long long *out)
    {
        const char *field = start();
        if (!field)
            return false;
        char *end = nullptr;
        errno = 0;
        *out = std::strtoll(field, &end, base);
        return end == position && errno == 0;
    }

    // The start of the next field, passed: the position is then its end.
    // Null when there is none.
    const char *start()
    {
        while (isBlank(*position))
            ++position;
        const char *field = position;
        return Kpz01Reader::skipTextFields(position, 1) ? field : nullptr;
    }

    const char *position;
};

bool allFinite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Finite fields can still give infinite derived quantities (a position near
// the largest double turned into the projection frame, a shift in pixels on a
// huge chip); such a record would reach the trigonometry of later engines.
bool derivedFinite(const CameraParameters &r)
{
    return allFinite({ r.focalLength, r.hFoV, r.vFoV, r.shiftX, r.shiftY,
                       r.projectionTranslation[0], r.projectionTranslation[1],
                       r.projectionTranslation[2], r.principalPointX, r.principalPointY,
                       r.mmPerPixelX, r.mmPerPixelY, r.pixelsPerMmX, r.pixelsPerMmY });
}

// The rotation matrix (row-major) and position that the sender turned and
// wrote under the given flags, from its twelve numbers: undoes, in reverse
// order, the inversion to studio -> camera, the studio's y-up turn and the
// camera's y-up turn. False when the nine numbers are no rotation.
bool poseFromMatrixForm(const double *numbers, unsigned flags, double *r, double *p)
{
    const double *t = numbers + 9;
    // The numbers come column by column.
    double m[9];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            m[row * 3 + column] = numbers[column * 3 + row];
    }
    if (flags & Kpz01::StudioToCameraFlag) {
        // Sent: M^T and -M^T * p, so R = M^T and p = -R * t.
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                r[row * 3 + column] = m[column * 3 + row];
        }
        for (int row = 0; row < 3; ++row)
            p[row] = -(r[row * 3] * t[0] + r[row * 3 + 1] * t[1] + r[row * 3 + 2] * t[2]);
    } else {
        std::memcpy(r, m, sizeof m);
        std::memcpy(p, t, 3 * sizeof(double));
    }
    if (flags & Kpz01::StudioYUpFlag) {
        // Sent: rows (0, 2, -1) and p = (x, z, -y).
        for (int column = 0; column < 3; ++column) {
            const double row1 = r[3 + column];
            r[3 + column] = -r[6 + column];
            r[6 + column] = row1;
        }
        const double sentY = p[1];
        p[1] = -p[2];
        p[2] = sentY;
    }
    if (flags & Kpz01::CameraYUpFlag) {
        // Sent: columns (0, 2, -1).
        for (int row = 0; row < 3; ++row) {
            const double column1 = r[row * 3 + 1];
            r[row * 3 + 1] = -r[row * 3 + 2];
            r[row * 3 + 2] = column1;
        }
    }
    double determinant = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6])
                         + r[2] * (r[3] * r[7] - r[4] * r[6]);
    if (!(std::fabs(determinant - 1) < rotationTolerance))
        return false;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double dot = r[i] * r[j] + r[3 + i] * r[3 + j] + r[6 + i] * r[6 + j];
            if (!(std::fabs(dot - (i == j ? 1 : 0)) < rotationTolerance))
                return false;
        }
    }
    return true;
}

// Orientation, angles and position of a record from a rotation matrix that
// is orthonormal within the tolerance: it is made exactly orthonormal through
// a unit quaternion before the angles are derived.
void setPoseFromMatrix(CameraParameters &record, const double *r, const double *p)
{
    Rotation &orientation = record.orientation;
    std::memcpy(orientation.matrix, r, sizeof orientation.matrix);
    orientation.flags = Rotation::MatrixValid;
    orientation.updateQuaternion();
    double *q = orientation.quaternion;
    const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        q[i] /= norm;
    orientation.flags = Rotation::QuaternionValid;
    orientation.updateMatrix();
    orientation.updateEuler();
    record.pan = degreesOfPair(orientation.euler);
    record.tilt = degreesOfPair(orientation.euler + 2);
    record.roll = degreesOfPair(orientation.euler + 4);
    record.setPosition(p[0], p[1], p[2]);
}

void setLens(CameraParameters &record, double lens, unsigned flags, double halfChipWidth,
             double halfChipHeight)
{
    if (!(flags & Kpz01::FieldOfViewFlag)) {
        record.focalLength = lens;
        record.hFoV = degreesFromRadians(2 * std::atan(halfChipWidth / lens));
        record.vFoV = degreesFromRadians(2 * std::atan(halfChipHeight / lens));
    } else {
        const double t = std::tan(radiansFromDegrees(lens) * 0.5);
        if (flags & Kpz01::VerticalFoVFlag) {
            record.vFoV = lens;
            record.focalLength = halfChipHeight / t;
            record.hFoV = degreesFromRadians(2 * std::atan((halfChipWidth / halfChipHeight) * t));
        } else {
            record.hFoV = lens;
            record.focalLength = halfChipWidth / t;
            record.vFoV = degreesFromRadians(2 * std::atan((halfChipHeight / halfChipWidth) * t));
        }
    }
}

// Sizes that every record's derived quantities can be computed from: a chip
// too small to be halved or to give a finite pixels per mm would leave every
// later "PA" refused.
bool usableConstants(int imageWidth, int imageHeight, double chipWidth, double chipHeight)
{
    return imageWidth > 0 && imageHeight > 0 && 0.5 * chipWidth > 0 && 0.5 * chipHeight > 0
           && allFinite({ imageWidth / chipWidth, imageHeight / chipHeight });
}

} // namespace

char Kpz01Reader::readFrame(const char *bytes, int size, int capacity, std::vector<char> &text)
{
    size = std::min(size, capacity);
    if (size < headerSize + 1 || !bytes || std::memcmp(bytes, tag, sizeof tag) != 0
        || (bytes[6] != 'P' && bytes[6] != 'C') || bytes[7] != 'A')
        return 0;
    // A datagram without its final zero byte is read all the same, unless it
    // fills its cell: then it may be the cut start of a longer one (the UDP
    // receiver cuts to its cells), and the empty text stands for it.
    int length = size - headerSize;
    if (bytes[size - 1] != '\0' && size >= capacity)
        length = 0;
    text.resize(size_t(length) + 1);
    std::memcpy(text.data(), bytes + headerSize, size_t(length));
    text[size_t(length)] = '\0';
    return bytes[6];
}

bool Kpz01Reader::skipTextFields(const char *&position, int n)
{
    for (int i = 0; i < n; ++i) {
        while (isBlank(*position))
            ++position;
        if (*position == '\0')
            return false;
        while (*position != '\0' && !isBlank(*position))
            ++position;
    }
    return true;
}

bool Kpz01Reader::parseParameters(const char *text, CameraParameters &record, int *counter) const
{
    const CLocaleScope cLocale;
    FieldReader fields(text);
    unsigned flags = 0;
    if (!fields.flags(&flags))
        return false;
    const bool angles = flags & Kpz01::EulerFlag;
    double pose[12];
    for (int i = 0; i < (angles ? 6 : 12); ++i) {
        if (!fields.real(pose + i))
            return false;
    }
    double groupB[7];
    for (double &value : groupB) {
        if (!fields.real(&value))
            return false;
    }
    int sentCounter = 0;
    if (!fields.counter(&sentCounter) || !fields.atEnd())
        return false;

    // Everything is computed into a copy, so that a refused datagram leaves
    // the record as it was.
    CameraParameters parsed = record;
    if (angles) {
        if (flags & Kpz01::StudioYUpFlag)
            parsed.setPosition(pose[0], -pose[2], pose[1]);
        else
            parsed.setPosition(pose[0], pose[1], pose[2]);
        parsed.pan = pose[3];
        parsed.tilt = pose[4];
        parsed.roll = pose[5];
        parsed.setOrientationFromAngles();
    } else {
        double r[9], p[3];
        if (!poseFromMatrixForm(pose, flags, r, p))
            return false;
        setPoseFromMatrix(parsed, r, p);
    }
    parsed.updateProjection();
    parsed.shiftX = groupB[1];
    parsed.shiftY = groupB[2];
    parsed.k1 = groupB[3];
    parsed.k2 = groupB[4];
    parsed.k3 = groupB[5];
    setLens(parsed, groupB[0], flags, halfChipWidth, halfChipHeight);
    if (flags & Kpz01::ShiftInPixelsFlag) {
        parsed.shiftY = (halfChipHeight / halfImageHeight) * parsed.shiftY;
        parsed.shiftX = (halfChipWidth / halfImageWidth) * parsed.shiftX;
    }
    parsed.imageWidth = imageWidth;
    parsed.imageHeight = imageHeight;
    parsed.chipWidth = chipWidth;
    parsed.chipHeight = chipHeight;
    parsed.updateImageQuantities();
    if (!derivedFinite(parsed))
        return false;
    // A parsed pose describes a tracked camera; downstream senders that send
    // only valid records depend on it.
    parsed.valid = 1;
    record = parsed;
    *counter = sentCounter;
    return true;
}

bool Kpz01Reader::parseConstants(const char *text)
{
    const CLocaleScope cLocale;
    FieldReader fields(text);
    int integers[6];
    for (int &value : integers) {
        if (!fields.integer(&value))
            return false;
    }
    double reals[4];
    for (double &value : reals) {
        if (!fields.real(&value))
            return false;
    }
    if (!fields.atEnd() || !usableConstants(integers[0], integers[1], reals[0], reals[1]))
        return false;
    imageWidth = integers[0];
    imageHeight = integers[1];
    chipWidth = reals[0];
    chipHeight = reals[1];
    halfImageWidth = 0.5 * imageWidth;
    halfImageHeight = 0.5 * imageHeight;
    halfChipWidth = 0.5 * chipWidth;
    halfChipHeight = 0.5 * chipHeight;
    return true;
}
