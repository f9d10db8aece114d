#pragma once

#include "YuvConversionTables.h"

// Frames of "RGB", "BGR", "RGBX", "BGRX" or "Y" pixels packed into "YUYV" or
// "UYVY" with the converter's tables. Formats are PixelFormat positions. An
// odd width's last RGB pixel has no pair and is not written; from "Y" every
// pixel is (its luma, chroma 128).
class YuvPacker
{
public:
    static bool supports(int from, int to);

    // `from` and `to` must be a supported pair.
    YuvPacker(int from, int to, const YuvConversionTables &tables = converterYuvTables);

    // Strides in bytes; the caller has checked that both frames hold `height`
    // lines of `width` pixels.
    void convert(const unsigned char *source, long long sourceStride, unsigned char *destination,
                 long long destinationStride, int width, int height) const;

    using LineFunction
            = void (*)(const unsigned char *, unsigned char *, int, const YuvConversionTables &);

private:
    LineFunction line;
    const YuvConversionTables *tables;
};
