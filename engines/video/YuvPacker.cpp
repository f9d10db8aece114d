/*
 * Converts lines of RGB or 8-bit luma frames into packed two-pixel YUYV or UYVY groups. The
 * constructor folds the conversion tables into six tables of four-lane entries, laid out in the
 * output's byte order, and picks one line function; convert() then runs that function on each
 * line. For RGB, an output group is the sum of six entries, one per channel of each pixel of the
 * pair, shifted right by 17. Luma thus comes out per pixel, while Cb and Cr are the pair's
 * average.
 */
#include "YuvPacker.h"

#include "PixelFormat.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Output lanes of luma of the left pixel, Cb, luma of the right pixel, Cr.
struct LaneOrder
{
    int leftLuma, cb, rightLuma, cr;
};
constexpr LaneOrder yuyvOrder{ 0, 1, 2, 3 };
// UYVY puts Cb at byte 0 and the left luma at byte 1, giving U Y0 V Y1.
constexpr LaneOrder uyvyOrder{ 1, 0, 3, 2 };

// Luma bytes are copied unchanged and every chroma byte is 128; the tables are not used.
template<bool Uyvy>
void lumaLine(const unsigned char *s, unsigned char *d, int width, const YuvPacker &)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i chroma = _mm_set1_epi8(char(128));
    // Each round turns sixteen luma bytes into 32 output bytes, interleaving the low and high
    // halves with the 128s.
    for (; x + 16 <= width; x += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x));
        const __m128i low
                = Uyvy ? _mm_unpacklo_epi8(chroma, luma) : _mm_unpacklo_epi8(luma, chroma);
        const __m128i high
                = Uyvy ? _mm_unpackhi_epi8(chroma, luma) : _mm_unpackhi_epi8(luma, chroma);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * x), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * x + 16), high);
    }
#endif
    for (; x < width; ++x) {
        d[2 * x + (Uyvy ? 1 : 0)] = s[x];
        d[2 * x + (Uyvy ? 0 : 1)] = 128;
    }
}

} // namespace

// One line of pixel pairs: six lookups and one four-lane sum per pair.
template<int R, int G, int B, int Step>
void YuvPacker::rgbLine(const unsigned char *s, unsigned char *d, int width, const YuvPacker &p)
{
    const YuvPacker::Terms *r0 = p.termsOf(0, 0), *g0 = p.termsOf(0, 1), *b0 = p.termsOf(0, 2);
    const YuvPacker::Terms *r1 = p.termsOf(1, 0), *g1 = p.termsOf(1, 1), *b1 = p.termsOf(1, 2);
    // Only whole pairs are converted: a width of 7 gives 3 pairs and 12 output bytes.
    int pairs = width >> 1;
#ifdef __SSE2__
    auto pair = [&](const unsigned char *px) {
        auto at = [](const YuvPacker::Terms *table, int value) {
            return _mm_load_si128(reinterpret_cast<const __m128i *>(&table[value]));
        };
        const __m128i left
                = _mm_add_epi32(_mm_add_epi32(at(r0, px[R]), at(g0, px[G])), at(b0, px[B]));
        const __m128i right = _mm_add_epi32(
                _mm_add_epi32(at(r1, px[Step + R]), at(g1, px[Step + G])), at(b1, px[Step + B]));
        // The arithmetic shift floors like the tables' >> 16. With Cb sums of 3 and 4 (times
        // 65536) for the two pixels and offset 128, (7 * 65536 plus 128 << 17) >> 17 gives 131.
        return _mm_srai_epi32(_mm_add_epi32(left, right), 17);
    };
    // Both packs are exact for these values but for the limits to 0..255.
    for (; pairs >= 4; pairs -= 4, s += 8 * Step, d += 16) {
        const __m128i low = _mm_packs_epi32(pair(s), pair(s + 2 * Step));
        const __m128i high = _mm_packs_epi32(pair(s + 4 * Step), pair(s + 6 * Step));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_packus_epi16(low, high));
    }
    // The remaining pairs, up to three, go one at a time, four bytes each through memcpy.
    for (; pairs > 0; --pairs, s += 2 * Step, d += 4) {
        const __m128i words = _mm_packs_epi32(pair(s), _mm_setzero_si128());
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(d, &bytes, 4);
    }
#else
    for (; pairs > 0; --pairs, s += 2 * Step, d += 4) {
        for (int lane = 0; lane < 4; ++lane) {
            const int sum = r0[s[R]].lane[lane] + g0[s[G]].lane[lane] + b0[s[B]].lane[lane]
                            + r1[s[Step + R]].lane[lane] + g1[s[Step + G]].lane[lane]
                            + b1[s[Step + B]].lane[lane];
            // This is the same arithmetic without SSE2: a shift by 17, then a clamp to 0..255.
            d[lane] = (unsigned char)YuvConversionTables::clamp(sum >> 17);
        }
    }
#endif
}

YuvPacker::LineFunction YuvPacker::lineFor(int from, bool uyvy)
{
    switch (from) {
    case PixelFormat::RGB:
        return rgbLine<0, 1, 2, 3>;
    case PixelFormat::BGR:
        return rgbLine<2, 1, 0, 3>;
    case PixelFormat::RGBX:
        return rgbLine<0, 1, 2, 4>;
    case PixelFormat::BGRX:
        return rgbLine<2, 1, 0, 4>;
    default: // Y
        // supports() is the gate: any other `from` that reaches here gets a luma line.
        return uyvy ? lumaLine<true> : lumaLine<false>;
    }
}

bool YuvPacker::supports(int from, int to)
{
    // Only RGB through BGRX have an rgbLine instance, so XRGB, XBGR and Copy are refused, as is
    // any target other than the two packed formats.
    return (to == PixelFormat::YUYV || to == PixelFormat::UYVY)
           && ((from >= PixelFormat::RGB && from <= PixelFormat::BGRX) || from == PixelFormat::Y);
}

YuvPacker::YuvPacker(int from, int to, const YuvConversionTables &t)
    : line(lineFor(from, to == PixelFormat::UYVY))
    , terms(2 * 3 * 256)
{
    const LaneOrder order = to == PixelFormat::UYVY ? uyvyOrder : yuyvOrder;
    // Per channel: its luma, Cb and Cr tables; red's share of Cr is cbFromB.
    const std::int32_t *const channels[3][3] = { { t.yFromR, t.cbFromR, t.cbFromB },
                                                 { t.yFromG, t.cbFromG, t.crFromG },
                                                 { t.yFromB, t.cbFromB, t.crFromB } };
    for (int pixel = 0; pixel < 2; ++pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            // There are six tables of 256 entries, one per pixel of the pair and channel: left
            // red, green, blue, then right red, green, blue.
            Terms *table = &terms[(pixel * 3 + channel) * 256];
            for (int v = 0; v < 256; ++v) {
                Terms &entry = table[v];
                // Luma doubled: (2 * sum) >> 17 is sum >> 16 exactly.
                entry.lane[order.leftLuma] = pixel == 0 ? 2 * channels[channel][0][v] : 0;
                entry.lane[order.rightLuma] = pixel == 1 ? 2 * channels[channel][0][v] : 0;
                entry.lane[order.cb] = channels[channel][1][v];
                entry.lane[order.cr] = channels[channel][2][v];
                // The offsets go only into the left pixel's red entries, so each group's sum
                // includes them exactly once.
                if (pixel == 0 && channel == 0) {
                    // Exact: 255 << 17 on top of any sum of six entries stays inside 32 bits.
                    entry.lane[order.leftLuma] += t.lumaOffset << 17;
                    entry.lane[order.rightLuma] += t.lumaOffset << 17;
                    entry.lane[order.cb] += t.chromaOffset << 17;
                    entry.lane[order.cr] += t.chromaOffset << 17;
                }
            }
        }
    }
}

void YuvPacker::convert(const unsigned char *source, long long sourceStride,
                        unsigned char *destination, long long destinationStride, int width,
                        int height) const
{
    // Strides are in bytes and of type long long, so y * stride does not overflow int on large
    // frames.
    for (int y = 0; y < height; ++y)
        line(source + y * sourceStride, destination + y * destinationStride, width, *this);
}
