#pragma once

#include "YuvConversionTables.h"

#include <cstdint>
#include <vector>

// Frames of "RGB", "BGR", "RGBX", "BGRX" or "Y" pixels packed into "YUYV" or
// "UYVY" with the converter's tables. Formats are PixelFormat positions. An
// odd width's last RGB pixel has no pair and is not written; from "Y" every
// pixel is (its luma, chroma 128).
//
// A pixel pair's four output bytes come from six lookups, one per channel of
// each pixel, into tables made from the YCbCr tables at construction: each
// entry holds that channel's terms of all four bytes, luma doubled, so that
// one four-lane sum shifted by 17 gives luma and the pair's chroma average
// with the very sums and floor shifts of the YCbCr tables. The offsets ride
// in the left pixel's red entries, shifted up by 17.
class YuvPacker
{
public:
    static bool supports(int from, int to);

    // `from` and `to` must be a supported pair; `tables` are read here only.
    YuvPacker(int from, int to, const YuvConversionTables &tables = converterYuvTables);

    // Strides in bytes; the caller has checked that both frames hold `height`
    // lines of `width` pixels.
    void convert(const unsigned char *source, long long sourceStride, unsigned char *destination,
                 long long destinationStride, int width, int height) const;

private:
    // The four byte terms of one channel value, in output byte order.
    struct alignas(16) Terms
    {
        std::int32_t lane[4];
    };
    using LineFunction = void (*)(const unsigned char *, unsigned char *, int, const YuvPacker &);

    template<int R, int G, int B, int Step>
    static void rgbLine(const unsigned char *s, unsigned char *d, int width, const YuvPacker &p);
    static LineFunction lineFor(int from, bool uyvy);

    // Left pixel's red, green and blue, then the right pixel's; 256 each.
    const Terms *termsOf(int pixel, int channel) const
    {
        return &terms[(pixel * 3 + channel) * 256];
    }

    LineFunction line;
    std::vector<Terms> terms;
};
