/*
 * Starts both shared table sets as BT.601, computed at compile time. initExplicit() replaces a set
 * only after largestEntry() has bounded, in double arithmetic, every entry that init() would
 * compute.
 */
#include "YuvConversionTables.h"

#include <cmath>

namespace {

constexpr YuvConversionTables bt601 = standardYuvTables(false);

// Six entries are summed per chroma value: each must stay below 2^31 / 8.
constexpr double entryLimit = double(1 << 28);

bool usable(double divisor)
{
    return std::isfinite(divisor) && divisor != 0;
}

// The largest magnitude any entry of `init` can take, computed in double, so
// that no conversion to 32 bits is attempted out of range.
double largestEntry(double kb, double kr, int lumaRange, int lumaOffset, int chromaRange,
                    int chromaOffset, int fullScale)
{
    const double kg = 1 - kb - kr;
    const double f = 255 * 65536.0;
    const double sY = double(lumaRange) / fullScale, sC = double(chromaRange) / fullScale;
    // This is the largest |v - offset| over v in 0..255: an offset of 16 gives 239, and an offset
    // of 128 gives 128.
    const double l = std::max(std::abs(double(lumaOffset)), std::abs(255.0 - lumaOffset)) * 65536;
    const double c
            = std::max(std::abs(double(chromaOffset)), std::abs(255.0 - chromaOffset)) * 65536;
    // These are the same formulas as init() with the signs dropped. For BT.601 the largest is
    // rgbFromY's, about 1.8e7, far below 2^28 (about 2.7e8).
    const double values[] = { kr * f * sY,
                              kg * f * sY,
                              kb * f * sY,
                              kr / (2 * (1 - kb)) * f * sC,
                              kg / (2 * (1 - kb)) * f * sC,
                              0.5 * f * sC,
                              kg / (2 * (1 - kr)) * f * sC,
                              kb / (2 * (1 - kr)) * f * sC,
                              l * fullScale / lumaRange,
                              2 * (1 - kr) * c * fullScale / chromaRange,
                              2 * (1 - kb) * c * fullScale / chromaRange,
                              kb / kg * 2 * (1 - kb) * c * fullScale / chromaRange,
                              kr / kg * 2 * (1 - kr) * c * fullScale / chromaRange };
    double largest = 0;
    for (double v : values) {
        // Returning HUGE_VAL makes a NaN refuse, since NaN >= entryLimit is false and would
        // otherwise pass.
        if (!std::isfinite(v))
            return HUGE_VAL;
        largest = std::max(largest, std::abs(v));
    }
    return largest;
}

} // namespace

// Each set is a separate copy of BT.601 that its own initExplicit() call may replace.
YuvConversionTables painterYuvTables = bt601;
YuvConversionTables converterYuvTables = bt601;

bool YuvConversionTables::initExplicit(double kb, double kr, int lumaRange, int lumaOffset,
                                       int chromaRange, int chromaOffset, int fullScale)
{
    const double kg = 1 - kb - kr;
    // Every divisor in init() is checked here: kg for the green-from-chroma terms, 1 - kb and 1 -
    // kr for the chroma terms, and the three integer ranges.
    if (!std::isfinite(kb) || !std::isfinite(kr) || !usable(kg) || !usable(1 - kb)
        || !usable(1 - kr) || lumaRange == 0 || chromaRange == 0 || fullScale == 0)
        return false;
    // The offsets are 8-bit levels added to every converted value.
    if (lumaOffset < 0 || lumaOffset > 255 || chromaOffset < 0 || chromaOffset > 255)
        return false;
    if (largestEntry(kb, kr, lumaRange, lumaOffset, chromaRange, chromaOffset, fullScale)
        >= entryLimit)
        return false;
    init(kb, kr, lumaRange, lumaOffset, chromaRange, chromaOffset, fullScale);
    return true;
}
