// Every conversion of the image converter at 1920 x 1080 against libyuv and
// libswscale (accurate rounding and fast) in the same run, each peer only
// when it was found at build time. libyuv has no direct path from 3-byte RGB
// or from "RGBX": each line goes to its 4-byte form first, then to packed
// YCbCr. Prints frames per second, the rate ratios and how many bytes of each
// peer's frame differ from ours (they round differently).
#include "PixelFormat.h"
#include "RatioReporter.h"
#include "YuvPacker.h"

#include <benchmark/benchmark.h>

#ifdef ORV_HAVE_LIBYUV
#include <libyuv.h>
#endif
#ifdef ORV_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
// Each of these 5 sources is paired with each of the 2 targets in main, which gives 10 conversions
// and one benchmark row per conversion for ours and for each peer.
constexpr int Sources[] = { PixelFormat::RGB, PixelFormat::BGR, PixelFormat::RGBX,
                            PixelFormat::BGRX, PixelFormat::Y };
// Both targets are packed 4:2:2 at 2 bytes per pixel, so every output frame is Width * 2 bytes per
// line and 1920 * 1080 * 2 = 4147200 bytes in all.
constexpr int Targets[] = { PixelFormat::YUYV, PixelFormat::UYVY };

using Frame = std::vector<unsigned char>;
// Converts the source frame of `from` into a packed frame.
using Conversion = std::function<void(const Frame &, Frame &)>;

// The generator is seeded with the format value, so every call for the same format yields the same
// bytes; main depends on this when it rebuilds the input after the timed runs to compare outputs.
Frame sourceFrame(int from)
{
    Frame frame(size_t(Width) * Height * PixelFormat::bytesPerPixel(from));
    std::mt19937 random(from);
    for (unsigned char &byte : frame)
        byte = (unsigned char)(random() >> 24);
    return frame;
}

std::string conversionName(int from, int to)
{
    return PixelFormat::names().at(from).toStdString() + ">"
           + PixelFormat::names().at(to).toStdString();
}

Conversion ours(int from, int to)
{
    // The packer is held by shared_ptr so the returned std::function can be copied into each
    // benchmark while all copies share one packer.
    auto packer = std::make_shared<YuvPacker>(from, to);
    const int stride = Width * PixelFormat::bytesPerPixel(from);
    return [packer, stride](const Frame &in, Frame &out) {
        // Both strides are tight: Width * bytes per pixel in, and Width * 2 out.
        packer->convert(in.data(), stride, out.data(), Width * 2, Width, Height);
    };
}

#ifdef ORV_HAVE_LIBYUV
using ToArgb = int (*)(const uint8_t *, int, uint8_t *, int, int, int);

// Builds a libyuv path for one conversion; chroma for the grey source is supplied, BGRX goes
// straight to the packer, and the other sources are widened one line at a time.
Conversion libyuvPeer(int from, int to)
{
    const bool uyvy = to == PixelFormat::UYVY;
    const auto pack = uyvy ? libyuv::ARGBToUYVY : libyuv::ARGBToYUY2;
    if (from == PixelFormat::Y) {
        const auto planar = uyvy ? libyuv::I422ToUYVY : libyuv::I422ToYUY2;
        // One line of Width / 2 mid-range chroma bytes; passing stride 0 for both U and V makes
        // every output row reuse this same line.
        auto neutral = std::make_shared<Frame>(Width / 2, 128);
        return [planar, neutral](const Frame &in, Frame &out) {
            planar(in.data(), Width, neutral->data(), 0, neutral->data(), 0, out.data(), Width * 2,
                   Width, Height);
        };
    }
    // libyuv's ARGB lies in memory as B, G, R, A, so a BGRX frame already has that layout and
    // needs no first step.
    if (from == PixelFormat::BGRX) {
        return [pack](const Frame &in, Frame &out) {
            pack(in.data(), Width * 4, out.data(), Width * 2, Width, Height);
        };
    }
    // Byte order R, G, B is libyuv's RAW and B, G, R is its RGB24. RGBX falls through to ABGR,
    // which is the only source left here besides RGB and BGR.
    const ToArgb toArgb = from == PixelFormat::RGB   ? libyuv::RAWToARGB
                          : from == PixelFormat::BGR ? libyuv::RGB24ToARGB
                                                     : libyuv::ABGRToARGB;
    const int stride = Width * PixelFormat::bytesPerPixel(from);
    // A 4-byte scratch line shared by every copy of the returned function; each source line is
    // widened into it and packed before the next line overwrites it.
    auto line = std::make_shared<Frame>(Width * 4);
    return [pack, toArgb, stride, line](const Frame &in, Frame &out) {
        for (int y = 0; y < Height; ++y) {
            // Height 1 converts one line, so the scratch buffer never needs more than Width * 4
            // bytes.
            toArgb(in.data() + size_t(y) * stride, stride, line->data(), Width * 4, Width, 1);
            pack(line->data(), Width * 4, out.data() + size_t(y) * Width * 2, Width * 2, Width, 1);
        }
    };
}
#endif

#ifdef ORV_HAVE_SWSCALE
// Input and output are the same size, so swscale only converts colour here; the flags select the
// accurate or the fast variant from peers().
Conversion swscalePeer(int from, int to, int flags)
{
    const AVPixelFormat in = from == PixelFormat::RGB    ? AV_PIX_FMT_RGB24
                             : from == PixelFormat::BGR  ? AV_PIX_FMT_BGR24
                             : from == PixelFormat::RGBX ? AV_PIX_FMT_RGB0
                             : from == PixelFormat::BGRX ? AV_PIX_FMT_BGR0
                                                         : AV_PIX_FMT_GRAY8;
    const AVPixelFormat out = to == PixelFormat::UYVY ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    // sws_freeContext runs when the last copy of the returned function is destroyed.
    std::shared_ptr<SwsContext> context(
            sws_getContext(Width, Height, in, Width, Height, out, flags, nullptr, nullptr, nullptr),
            sws_freeContext);
    const int stride = Width * PixelFormat::bytesPerPixel(from);
    return [context, stride](const Frame &source, Frame &destination) {
        // Every format used here is packed, so only the first plane and stride are passed.
        const uint8_t *planes[] = { source.data() };
        uint8_t *outPlanes[] = { destination.data() };
        const int strides[] = { stride };
        const int outStrides[] = { Width * 2 };
        sws_scale(context.get(), planes, strides, 0, Height, outPlanes, outStrides);
    };
}
#endif

struct Peer
{
    std::string name;
    std::function<Conversion(int, int)> make;
};

// When neither peer was found at build time the list is empty and only our rows are benchmarked
// and printed.
std::vector<Peer> peers()
{
    std::vector<Peer> list;
#ifdef ORV_HAVE_LIBYUV
    list.push_back({ "libyuv", libyuvPeer });
#endif
#ifdef ORV_HAVE_SWSCALE
    list.push_back({ "swscale accurate", [](int from, int to) {
                        return swscalePeer(from, to, SWS_BILINEAR | SWS_ACCURATE_RND);
                    } });
    list.push_back({ "swscale fast",
                     [](int from, int to) { return swscalePeer(from, to, SWS_FAST_BILINEAR); } });
#endif
    return list;
}

void registerRun(const std::string &name, int from, Conversion conversion)
{
    benchmark::RegisterBenchmark(name.c_str(), [from, conversion](benchmark::State &state) {
        // The input and output frames are built once per benchmark, outside the timed loop, so
        // only the conversion is measured.
        const Frame in = sourceFrame(from);
        Frame out(size_t(Width) * Height * 2);
        for (auto _ : state) {
            conversion(in, out);
            // DoNotOptimize and ClobberMemory keep the compiler from treating the writes to out as
            // dead and removing the conversion.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond);
}

// Counts byte positions where the two frames differ; b must be at least as long as a.
long long differingBytes(const Frame &a, const Frame &b)
{
    long long count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        count += a[i] != b[i];
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const std::vector<Peer> others = peers();
    for (int from : Sources) {
        for (int to : Targets) {
            const std::string conversion = conversionName(from, to);
            registerRun("ours/" + conversion, from, ours(from, to));
            for (const Peer &peer : others)
                registerRun(peer.name + "/" + conversion, from, peer.make(from, to));
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The ratio column is peerSeconds / ourSeconds, which equals our rate over theirs: ours at 2
    // ms and a peer at 4 ms print 500.0 and 250.0 fps and a ratio of 2.00.
    std::printf("\nframes per second at %d x %d (CPU time, medians when repeated); ratio = our "
                "rate / the peer's (above 1: ours is faster); bytes = bytes of the %d-byte "
                "frame that differ from ours\n",
                Width, Height, Width * Height * 2);
    std::printf("%-10s %8s", "", "ours");
    for (const Peer &peer : others)
        std::printf(" | %-16s %6s %9s", peer.name.c_str(), "ratio", "bytes");
    std::printf("\n");
    for (int from : Sources) {
        for (int to : Targets) {
            const std::string conversion = conversionName(from, to);
            const double ourSeconds = reporter.seconds("ours/" + conversion);
            // A conversion with no positive time, for example one filtered out of the run, is left
            // out of the table.
            if (ourSeconds <= 0)
                continue;
            const Frame in = sourceFrame(from);
            Frame mine(size_t(Width) * Height * 2);
            // One untimed run of ours gives the reference frame, and each peer converts the same
            // regenerated input below.
            ours(from, to)(in, mine);
            std::printf("%-10s %8.1f", conversion.c_str(), 1 / ourSeconds);
            for (const Peer &peer : others) {
                const double peerSeconds = reporter.seconds(peer.name + "/" + conversion);
                Frame theirs(mine.size());
                peer.make(from, to)(in, theirs);
                // The peer always converts, but its columns print only when it has a time;
                // otherwise dashes keep the table aligned.
                if (peerSeconds > 0)
                    std::printf(" | %16.1f %6.2f %9lld", 1 / peerSeconds, peerSeconds / ourSeconds,
                                differingBytes(mine, theirs));
                else
                    std::printf(" | %16s %6s %9s", "-", "-", "-");
            }
            std::printf("\n");
        }
    }
    benchmark::Shutdown();
    return 0;
}
