#include "YuvPacker.h"

#include "PixelFormat.h"

namespace {

// One line of pixel pairs into Y0 U Y1 V (YUYV) or U Y0 V Y1 (UYVY); chroma
// is the pair's average, by the shift of 17.
template<int R, int G, int B, int Step, bool Uyvy>
void rgbLine(const unsigned char *s, unsigned char *d, int width, const YuvConversionTables &t)
{
    const int pairs = width >> 1;
    for (int i = 0; i < pairs; ++i, s += 2 * Step, d += 4) {
        const int r0 = s[R], g0 = s[G], b0 = s[B];
        const int r1 = s[Step + R], g1 = s[Step + G], b1 = s[Step + B];
        const int y0 = t.luma(r0, g0, b0), y1 = t.luma(r1, g1, b1);
        const int u
                = YuvConversionTables::clamp(t.chromaOffset
                                             + ((t.cbFromR[r0] + t.cbFromG[g0] + t.cbFromB[b0]
                                                 + t.cbFromR[r1] + t.cbFromG[g1] + t.cbFromB[b1])
                                                >> 17));
        const int v
                = YuvConversionTables::clamp(t.chromaOffset
                                             + ((t.cbFromB[r0] + t.crFromG[g0] + t.crFromB[b0]
                                                 + t.cbFromB[r1] + t.crFromG[g1] + t.crFromB[b1])
                                                >> 17));
        d[Uyvy ? 1 : 0] = (unsigned char)y0;
        d[Uyvy ? 0 : 1] = (unsigned char)u;
        d[Uyvy ? 3 : 2] = (unsigned char)y1;
        d[Uyvy ? 2 : 3] = (unsigned char)v;
    }
}

template<bool Uyvy>
void lumaLine(const unsigned char *s, unsigned char *d, int width, const YuvConversionTables &)
{
    for (int x = 0; x < width; ++x) {
        d[2 * x + (Uyvy ? 1 : 0)] = s[x];
        d[2 * x + (Uyvy ? 0 : 1)] = 128;
    }
}

template<bool Uyvy>
YuvPacker::LineFunction lineFor(int format)
{
    switch (format) {
    case PixelFormat::RGB:
        return rgbLine<0, 1, 2, 3, Uyvy>;
    case PixelFormat::BGR:
        return rgbLine<2, 1, 0, 3, Uyvy>;
    case PixelFormat::RGBX:
        return rgbLine<0, 1, 2, 4, Uyvy>;
    case PixelFormat::BGRX:
        return rgbLine<2, 1, 0, 4, Uyvy>;
    default: // Y
        return lumaLine<Uyvy>;
    }
}

} // namespace

bool YuvPacker::supports(int from, int to)
{
    return (to == PixelFormat::YUYV || to == PixelFormat::UYVY)
           && ((from >= PixelFormat::RGB && from <= PixelFormat::BGRX) || from == PixelFormat::Y);
}

YuvPacker::YuvPacker(int from, int to, const YuvConversionTables &tables)
    : line(to == PixelFormat::UYVY ? lineFor<true>(from) : lineFor<false>(from))
    , tables(&tables)
{ }

void YuvPacker::convert(const unsigned char *source, long long sourceStride,
                        unsigned char *destination, long long destinationStride, int width,
                        int height) const
{
    for (int y = 0; y < height; ++y)
        line(source + y * sourceStride, destination + y * destinationStride, width, *tables);
}
