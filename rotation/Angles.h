#pragma once

#include <cmath>

// Degrees are the unit of knobs, records and texts; radians that of the C
// library's trigonometry; Rotation takes (cos, sin) pairs.

inline constexpr double radiansPerDegree = 0.017453292519943295; // pi / 180
inline constexpr double degreesPerRadian = 57.29577951308232; // 180 / pi

constexpr double radiansFromDegrees(double degrees)
{
    return degrees * radiansPerDegree;
}

constexpr double degreesFromRadians(double radians)
{
    return radians * degreesPerRadian;
}

// Writes the (cos, sin) pair of an angle in degrees.
inline void setAnglePair(double *pair, double degrees)
{
    pair[0] = std::cos(radiansFromDegrees(degrees));
    pair[1] = std::sin(radiansFromDegrees(degrees));
}

// The angle of a (cos, sin) pair in degrees, in [-180, 180].
inline double degreesOfPair(const double *pair)
{
    return degreesFromRadians(std::atan2(pair[1], pair[0]));
}
