#pragma once

#include <cstdint>

// Fixed-point (16 fraction bits) tables from 8-bit RGB to studio-range YCbCr
// and back. A pixel converts as offset + (sum of three entries >> 16), the
// shift arithmetic (towards minus infinity) and the result limited to 0..255:
//   Y  = lumaOffset   + ((yFromR[R]  + yFromG[G]  + yFromB[B])  >> 16)
//   Cb = chromaOffset + ((cbFromR[R] + cbFromG[G] + cbFromB[B]) >> 16)
//   Cr = chromaOffset + ((cbFromB[R] + crFromG[G] + crFromB[B]) >> 16)
// Red's share of Cr equals blue's share of Cb, so cbFromB serves for both.
// The floor shifts are the format's definition: keep them.
struct YuvConversionTables
{
    std::int32_t lumaOffset = 0;
    std::int32_t chromaOffset = 0;
    std::int32_t yFromR[256] = {};
    std::int32_t yFromG[256] = {};
    std::int32_t yFromB[256] = {};
    std::int32_t cbFromR[256] = {};
    std::int32_t cbFromG[256] = {};
    std::int32_t cbFromB[256] = {};
    std::int32_t crFromG[256] = {};
    std::int32_t crFromB[256] = {};
    std::int32_t rgbFromY[256] = {};
    std::int32_t rFromCr[256] = {};
    std::int32_t gFromCb[256] = {};
    std::int32_t gFromCr[256] = {};
    std::int32_t bFromCb[256] = {};

    // BT.601 (false) or BT.709 (true), studio ranges 219 and 224.
    constexpr void initStandard(bool bt709)
    {
        init(bt709 ? 0.0722 : 0.114, bt709 ? 0.2126 : 0.299, 219, 16, 224, 128, 255);
    }
    // Refuses, leaving the tables as they were, coefficients that divide by
    // zero, give a non-finite value or entries whose sums could leave 32 bits,
    // and offsets outside 0..255.
    bool initExplicit(double kb, double kr, int lumaRange, int lumaOffset, int chromaRange,
                      int chromaOffset, int fullScale);

    // Y, Cb and Cr of one pixel.
    int luma(int r, int g, int b) const
    {
        return clamp(lumaOffset + ((yFromR[r] + yFromG[g] + yFromB[b]) >> 16));
    }
    int cb(int r, int g, int b) const
    {
        return clamp(chromaOffset + ((cbFromR[r] + cbFromG[g] + cbFromB[b]) >> 16));
    }
    int cr(int r, int g, int b) const
    {
        return clamp(chromaOffset + ((cbFromB[r] + crFromG[g] + crFromB[b]) >> 16));
    }
    static int clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

private:
    // Halves away from zero.
    static constexpr std::int32_t nearest(double x)
    {
        return x >= 0 ? std::int32_t(x + 0.5) : std::int32_t(x - 0.5);
    }
    constexpr void init(double kb, double kr, int lumaRange, int lumaOffsetValue, int chromaRange,
                        int chromaOffsetValue, int fullScale)
    {
        const double kg = 1 - kb - kr;
        const double sY = double(lumaRange) / fullScale;
        const double sC = double(chromaRange) / fullScale;
        lumaOffset = lumaOffsetValue;
        chromaOffset = chromaOffsetValue;
        for (int v = 0; v < 256; ++v) {
            const double f = v * 65536.0;
            yFromR[v] = nearest(kr * f * sY);
            yFromG[v] = nearest(kg * f * sY);
            yFromB[v] = nearest(kb * f * sY);
            cbFromR[v] = nearest(-kr / (2 * (1 - kb)) * f * sC);
            cbFromG[v] = nearest(-kg / (2 * (1 - kb)) * f * sC);
            cbFromB[v] = nearest(0.5 * f * sC);
            crFromG[v] = nearest(-kg / (2 * (1 - kr)) * f * sC);
            crFromB[v] = nearest(-kb / (2 * (1 - kr)) * f * sC);
            const double l = (double(v) - lumaOffsetValue) * 65536;
            const double c = (double(v) - chromaOffsetValue) * 65536;
            rgbFromY[v] = nearest(l * fullScale / lumaRange);
            rFromCr[v] = nearest(2 * (1 - kr) * c * fullScale / chromaRange);
            bFromCb[v] = nearest(2 * (1 - kb) * c * fullScale / chromaRange);
            gFromCb[v] = nearest(-kb / kg * 2 * (1 - kb) * c * fullScale / chromaRange);
            gFromCr[v] = nearest(-kr / kg * 2 * (1 - kr) * c * fullScale / chromaRange);
        }
    }
    friend constexpr YuvConversionTables standardYuvTables(bool bt709);
};

constexpr YuvConversionTables standardYuvTables(bool bt709)
{
    YuvConversionTables tables;
    tables.initStandard(bt709);
    return tables;
}

// Filled with BT.601 at compile time, so nothing can read them unfilled.
extern YuvConversionTables painterYuvTables;
extern YuvConversionTables converterYuvTables;
