#pragma once

#include <cstdint>

// Names and numbers of the object-tracking protocol, shared by its writer and
// its reader. A message is one MessagePack map in one UDP datagram:
//
//   definition: "protocol" "Veldmark/Objects/Definition", "version" [1, 0],
//               "objects" [{"id", "name", "parent"}, ...]
//   tracking:   "protocol" "Veldmark/Objects/Tracking", "version" [1, 0],
//               "counter", "options" {"pan_axis", "tilt_axis", "length_exp"},
//               "cluster", "objects" [{"id", "pos" [3], "rot" [3]?, "length"?}, ...]
//
// Writers emit the keys in the order above; readers find them in any order.
namespace ObjectTrackingProtocol {

constexpr const char *definitionProtocol = "Veldmark/Objects/Definition";
constexpr const char *trackingProtocol = "Veldmark/Objects/Tracking";
// Indexed by message kind.
enum Kind { Definition = 0, Tracking = 1 };
constexpr const char *protocols[] = { definitionProtocol, trackingProtocol };
constexpr int protocolCount = 2;

constexpr std::uint64_t versionMajor = 1;
constexpr std::uint64_t versionMinor = 0;

namespace Key {
constexpr const char *protocol = "protocol";
constexpr const char *version = "version";
constexpr const char *objects = "objects";
constexpr const char *counter = "counter";
constexpr const char *options = "options";
constexpr const char *cluster = "cluster";
// In "options".
constexpr const char *panAxis = "pan_axis";
constexpr const char *tiltAxis = "tilt_axis";
constexpr const char *lengthExp = "length_exp";
// In each object map.
constexpr const char *id = "id";
constexpr const char *name = "name";
constexpr const char *parent = "parent";
constexpr const char *pos = "pos";
constexpr const char *rot = "rot";
constexpr const char *length = "length";
} // namespace Key

// "pos" and "rot" hold this many numbers.
constexpr int vectorSize = 3;

// Axis texts of "pan_axis" and "tilt_axis"; an axis is named by its index in
// this list.
constexpr const char *axisTexts[] = { "x", "y", "z", "-x", "-y", "-z" };
constexpr int axisCount = 6;
constexpr int defaultPanIndex = 2; // "z"
constexpr int defaultTiltIndex = 0; // "x"

// "length_exp": the decimal exponent of the positions' unit.
constexpr int metres = 0;
constexpr int decimetres = -1;
constexpr int centimetres = -2;
constexpr int millimetres = -3;
constexpr int defaultLengthExp = metres;
// 10^38 already scales the smallest normal float past the largest: a larger
// exponent cannot describe any unit, so a message carrying one is malformed.
constexpr int maxLengthExp = 38;
constexpr bool isLengthExpInRange(std::int64_t exp)
{
    return exp >= -maxLengthExp && exp <= maxLengthExp;
}

// Signed axis number of an axis index: x = 1, y = 2, z = 3, -x = -1, -y = -2,
// -z = -3.
constexpr int axisNumber(int index)
{
    return index < 3 ? index + 1 : 2 - index;
}

// Pan and tilt on one axis would put two coordinates in one slot.
constexpr bool axesAreDistinct(int panIndex, int tiltIndex)
{
    return axisNumber(panIndex) != axisNumber(tiltIndex)
           && axisNumber(panIndex) != -axisNumber(tiltIndex);
}

// The signed number of the third axis, chosen so that the mapping
// (x, y, z) -> slots (tilt, third, pan) is a proper rotation.
constexpr int thirdAxisNumber(int panNumber, int tiltNumber)
{
    const int p = panNumber < 0 ? -panNumber : panNumber;
    const int t = tiltNumber < 0 ? -tiltNumber : tiltNumber;
    const bool flip = ((panNumber < 0) != (tiltNumber < 0)) != (p > t);
    const int lo = p < t ? p : t;
    const int hi = p < t ? t : p;
    const int c = lo != 1 ? 1 : (hi == 2 ? 3 : -2);
    return flip ? -c : c;
}

// "counter" and "cluster" are signed 32-bit numbers sent as UInt, widened
// with their sign: -1 goes out as 2^64 - 1.
constexpr std::uint64_t widen(std::int32_t value)
{
    return std::uint64_t(std::int64_t(value));
}

} // namespace ObjectTrackingProtocol
