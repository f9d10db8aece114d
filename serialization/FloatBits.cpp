/*
 * Converts floats and doubles to and from IEEE 754 bit patterns by arithmetic, and at start-up
 * decides for each type whether the machine's own bits already match. A static probe object runs
 * probeFloatFormat during this file's dynamic initialisation. Until then both formats hold their
 * constant-initialised Portable value, so early conversions take the arithmetic path. Layout
 * derives the field masks and exponent bias from the two field widths.
 */
#include "FloatBits.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace Serialization {

namespace {

const struct Probe
{
    Probe() { probeFloatFormat(); }
} probe;

// One layout of IEEE 754 binary formats: mantissa width and exponent bias.
template<typename Value, typename Bits, int MantissaBits, int ExponentBits>
struct Layout
{
    static constexpr int Bias = (1 << (ExponentBits - 1)) - 2; // frexp's m is in [0.5, 1)
    static constexpr Bits SignBit = Bits(1) << (MantissaBits + ExponentBits);
    static constexpr Bits MantissaMask = (Bits(1) << MantissaBits) - 1;
    static constexpr Bits ExponentMax = (Bits(1) << ExponentBits) - 1;
    static constexpr Bits Infinity = ExponentMax << MantissaBits;

    static Bits pack(Value x)
    {
        // A NaN packs as every bit below the sign set, whatever its sign or payload.
        if (std::isnan(x))
            return SignBit - 1;
        const bool negative = x < 0;
        const Value magnitude = negative ? -x : x;
        if (magnitude > std::numeric_limits<Value>::max())
            return negative ? (SignBit | Infinity) : Infinity;
        // Zero of either sign packs as all bits clear.
        if (magnitude == 0)
            return 0;
        int e = 0;
        const Value m = std::frexp(magnitude, &e);
        // Example for 1.5 as a float: frexp gives m = 0.75 and e = 1. m scaled by 2^24 is
        // 0xC00000, the mask drops the leading bit to leave 0x400000, and the exponent 1 + 126 =
        // 127 makes 0x3FC00000.
        const Bits mantissa = Bits(std::ldexp(m, MantissaBits + 1)) & MantissaMask;
        const Bits exponent = Bits(e + Bias) << MantissaBits;
        return (negative ? SignBit : 0) | exponent | mantissa;
    }

    static Value unpack(Bits b)
    {
        const Bits mantissa = b & MantissaMask;
        const Bits exponent = (b >> MantissaBits) & ExponentMax;
        if (mantissa == 0 && exponent == 0)
            return 0;
        Value value;
        if (exponent == ExponentMax)
            value = mantissa ? std::numeric_limits<Value>::quiet_NaN()
                             : std::numeric_limits<Value>::infinity();
        else
            value = std::ldexp(Value(mantissa | (Bits(1) << MantissaBits)),
                               int(exponent) - (Bias + 1 + MantissaBits));
        return (b & SignBit) ? -value : value;
    }
};

using FloatLayout = Layout<float, uint32_t, 23, 8>;
using DoubleLayout = Layout<double, uint64_t, 52, 11>;

template<typename Value, typename Bits>
bool nativeMatches(Bits (*pack)(Value))
{
    // Native bits are used only if every probe value, a negative and zero among them, gives the
    // same bits from memcpy as from pack.
    for (const double probeValue : { 1.0, 1.5, 1.75, 3.75, 255.75, -3.75, 0.0 }) {
        if (copyBits<Bits>(Value(probeValue)) != pack(Value(probeValue)))
            return false;
    }
    return true;
}

} // namespace

FloatFormat FloatBitsState::floatFormat = FloatFormat::Portable;
FloatFormat FloatBitsState::doubleFormat = FloatFormat::Portable;

uint32_t packFloat(float value)
{
    return FloatLayout::pack(value);
}

uint64_t packDouble(double value)
{
    return DoubleLayout::pack(value);
}

float unpackFloat(uint32_t bits)
{
    return FloatLayout::unpack(bits);
}

double unpackDouble(uint64_t bits)
{
    return DoubleLayout::unpack(bits);
}

void probeFloatFormat()
{
    FloatBitsState::floatFormat = nativeMatches<float, uint32_t>(packFloat) ? FloatFormat::Native
                                                                            : FloatFormat::Portable;
    FloatBitsState::doubleFormat = nativeMatches<double, uint64_t>(packDouble)
                                           ? FloatFormat::Native
                                           : FloatFormat::Portable;
}

} // namespace Serialization
