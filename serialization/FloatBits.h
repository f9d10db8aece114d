#pragma once

#include <cstdint>

// IEEE 754 bit patterns of floats for the wire. On a machine whose floats
// are IEEE 754 (found once at start-up by probeFloatFormat) the native bits
// are copied; elsewhere the portable routines compute them. The portable
// routines cover normal numbers, zero, infinities and NaN, not subnormals.
namespace Serialization {

enum class FloatFormat { Native, Portable };

uint32_t floatToBits(float value);
uint64_t doubleToBits(double value);
float bitsToFloat(uint32_t bits);
double bitsToDouble(uint64_t bits);

uint32_t packFloat(float value);
uint64_t packDouble(double value);
float unpackFloat(uint32_t bits);
double unpackDouble(uint64_t bits);

// Decides both formats; runs during static initialisation.
void probeFloatFormat();
FloatFormat floatFormat();
FloatFormat doubleFormat();

} // namespace Serialization
