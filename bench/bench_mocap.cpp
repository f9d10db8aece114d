// Motion-capture parse rate: the reader's parser on a 100 000-frame file held
// in memory, against a baseline that only splits the same bytes at white
// space and converts each number with std::from_chars. Prints the ratio.
#include "MoCapTextReader.h"
#include "RatioReporter.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr int frames = 100000;
constexpr int jointsPerFrame = 4;
const char *const readerRun = "mocap 100000 frames/reader";
const char *const baselineRun = "mocap 100000 frames/from_chars";

// Built once on first use: four joint definition lines, then for each frame one "@" line and one
// ":" line per joint with seven numbers.
const QByteArray &recording()
{
    static const QByteArray text = [] {
        QByteArray t = "= 0 -1 hips\n= 1 0 spine\n= 2 1 head\n= 3 1 hand\n";
        char line[160];
        for (int f = 1; f <= frames; ++f) {
            std::snprintf(line, sizeof line, "@ %d 0\n", f);
            t += line;
            for (int j = 0; j < jointsPerFrame; ++j) {
                const double a = f * 0.01 + j;
                std::snprintf(line, sizeof line, ": %d %g %g %g %g %g %g %g\n", j, std::sin(a),
                              std::cos(a), 1 + 0.1 * a, a * 7, -a, 0.0, 0.25 + j);
                t += line;
            }
        }
        return t;
    }();
    return text;
}

class CountingSink : public MoCapTextReader::Sink
{
public:
    // Totals of joints and poses, plus the sum of every pose's first coordinate, which main-loop
    // code hands to DoNotOptimize so the parse cannot be discarded.
    void modelRead(const JointModel *, int count, int) override { joints += count; }
    void posesRead(const JointPose *poses, int count, int) override
    {
        for (int i = 0; i < count; ++i)
            sum += poses[i].pos[0];
        this->poses += count;
    }
    long joints = 0;
    long poses = 0;
    double sum = 0;
};

void parseReader(benchmark::State &state)
{
    // A copy is taken because QBuffer wraps a non-const QByteArray.
    QByteArray bytes = recording();
    MoCapTextReader reader;
    for (auto _ : state) {
        // A new buffer each iteration starts reading from byte 0, and start() rearms the reader on
        // it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.start(&buffer);
        CountingSink sink;
        while (reader.readFrame(sink) != MoCapTextReader::EndOfStream) { }
        // The run requires exactly (100000 - 1) * 4 = 399996 poses and reports an error otherwise.
        if (sink.poses != long(frames - 1) * jointsPerFrame)
            state.SkipWithError("the parser lost poses");
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// White space split and number conversion only: no records, checks or copies.
void parseFromChars(benchmark::State &state)
{
    const QByteArray &bytes = recording();
    for (auto _ : state) {
        const char *p = bytes.constData();
        const char *const end = p + bytes.size();
        double sum = 0;
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\n'))
                ++p;
            const char *token = p;
            while (p < end && *p != ' ' && *p != '\n')
                ++p;
            double value = 0;
            // Tokens that are not numbers, such as "@", ":", "=" and joint names, fail conversion
            // and are skipped.
            if (std::from_chars(token, p, value).ec == std::errc())
                sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark(readerRun, parseReader)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(baselineRun, parseFromChars)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only a positive ratio is printed.
    const double ratio = reporter.ratio(readerRun, baselineRun);
    if (ratio > 0)
        std::printf("\nParser / from_chars tokeniser time ratio: %.2f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
