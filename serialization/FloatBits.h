#pragma once

#include <cstdint>
#include <cstring>

// IEEE 754 bit patterns of floats for the wire. On a machine whose floats
// are IEEE 754 (found once at start-up by probeFloatFormat) the native bits
// are copied; elsewhere the portable routines compute them. The portable
// routines cover normal numbers, zero, infinities and NaN, not subnormals.
namespace Serialization {

enum class FloatFormat { Native, Portable };

uint32_t packFloat(float value);
uint64_t packDouble(double value);
float unpackFloat(uint32_t bits);
double unpackDouble(uint64_t bits);

// Decides both formats; runs during static initialisation.
void probeFloatFormat();

// The formats probeFloatFormat found, read inline on every conversion.
struct FloatBitsState
{
    static FloatFormat floatFormat;
    static FloatFormat doubleFormat;
};

inline FloatFormat floatFormat()
{
    return FloatBitsState::floatFormat;
}

inline FloatFormat doubleFormat()
{
    return FloatBitsState::doubleFormat;
}

template<typename To, typename From>
To copyBits(From from)
{
    static_assert(sizeof(To) == sizeof(From), "same width");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

inline uint32_t floatToBits(float value)
{
    return floatFormat() == FloatFormat::Native ? copyBits<uint32_t>(value) : packFloat(value);
}

inline uint64_t doubleToBits(double value)
{
    return doubleFormat() == FloatFormat::Native ? copyBits<uint64_t>(value) : packDouble(value);
}

inline float bitsToFloat(uint32_t bits)
{
    return floatFormat() == FloatFormat::Native ? copyBits<float>(bits) : unpackFloat(bits);
}

inline double bitsToDouble(uint64_t bits)
{
    return doubleFormat() == FloatFormat::Native ? copyBits<double>(bits) : unpackDouble(bits);
}

} // namespace Serialization
