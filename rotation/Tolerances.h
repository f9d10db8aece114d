#pragma once

// Near-zero tests of the rotation conversions and of the lens projection.
// Compile-time constants, so that no static initialisation can see them unset.

// A magnitude at or below this counts as zero.
inline constexpr double absoluteTolerance = 0x1p-35; // 2.9103830456733704e-11

// A quantity counts as zero against a scale s (the largest magnitude involved,
// but at least 1) when its magnitude is at or below relativeTolerance * s.
inline constexpr double relativeTolerance = 0x1p-26; // 1.4901161193847656e-8
