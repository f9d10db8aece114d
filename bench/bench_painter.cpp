// A typical overlay drawn by the painter into a 1920 x 1080 "BGRX" frame
// against QPainter on a QImage of the same format (Format_RGB32, no
// antialiasing, a cosmetic pen), both begun once per frame: 300 points, 300
// lines, and the skeleton overlay's 240 bones and 960 squares (four nested
// squares per joint with its colour changes). Prints the time ratio per kind
// and how many pixels of the two frames differ (the filler byte aside).
#include "FrameLayout.h"
#include "OffscreenPlatform.h"
#include "PainterCanvas.h"
#include "PainterCommandList.h"
#include "RatioReporter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace Media;

namespace {

// 1920 × 1080 pixels of 4 bytes with no row padding, 8,294,400 bytes, as bgrxLayout declares.
constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int FrameBytes = Width * Height * 4;
using P = PainterCommand;

// One drawing step in both forms: a list command and a QPainter call.
struct Step
{
    // Colour steps use only colour, a palette index; Line runs from (x, y) to (x2, y2); y points
    // upwards.
    enum Kind { Colour, Point, Line, Square } kind;
    double x, y, x2, y2; // Square: corner (x, y), side x2
    int colour;
};

struct Overlay
{
    const char *name;
    std::vector<Step> steps;
};

// Reads index as three base-3 digits, red highest, and maps digits 0, 1, 2 to levels 0, 127, 254:
// index 26 gives (254, 254, 254) and index 1 gives (0, 0, 127).
QColor paletteColour(int index)
{
    auto level = [](int i) { return i == 0 ? 0 : i == 1 ? 127 : 254; };
    return QColor(level(index / 9), level(index / 3 % 3), level(index % 3));
}

std::vector<Overlay> overlays()
{
    // A fixed seed gives the same overlays on every run.
    std::mt19937 random(25);
    // Whole numbers in [0, limit) stored as doubles, so the int() casts in the QPainter pass drop
    // nothing.
    auto coordinate = [&](int limit) { return double(random() % unsigned(limit)); };
    Overlay points{ "points", {} }, lines{ "lines", {} }, bones{ "bones", {} },
            squares{ "squares", {} };
    for (int i = 0; i < 300; ++i) {
        points.steps.push_back({ Step::Point, coordinate(Width), coordinate(Height), 0, 0, 0 });
        // Starts lie in [200, 1720) × [200, 880) and ends within −200 to +199 of them, so both
        // ends stay in the frame.
        const double x = coordinate(Width - 400) + 200, y = coordinate(Height - 400) + 200;
        lines.steps.push_back(
                { Step::Line, x, y, x + coordinate(400) - 200, y + coordinate(400) - 200, 0 });
    }
    for (int joint = 0; joint < 240; ++joint) {
        const int colour = 1 + joint / 30; // eight skeletons of 30 joints
        // Joints lie in [150, 1770) × [150, 930), so bones of up to ±120 and squares of half 4
        // stay in the frame.
        const double x = coordinate(Width - 300) + 150, y = coordinate(Height - 300) + 150;
        bones.steps.push_back({ Step::Colour, 0, 0, 0, 0, colour });
        bones.steps.push_back(
                { Step::Line, x, y, x + coordinate(240) - 120, y + coordinate(240) - 120, 0 });
        squares.steps.push_back({ Step::Colour, 0, 0, 0, 0, 26 });
        // Sides 8, 6, 4, 2 around the joint; the outer two use colour 26 and the inner two the
        // skeleton's colour, so each joint changes colour twice.
        for (int half = 4; half >= 1; --half) {
            if (half == 2)
                squares.steps.push_back({ Step::Colour, 0, 0, 0, 0, colour });
            squares.steps.push_back({ Step::Square, x - half, y - half, 2.0 * half, 0, 0 });
        }
    }
    return { points, lines, bones, squares };
}

// Fills items through a PainterCommandList and returns finish()'s count, which paintOurs passes
// back with the same items to replay the list without rebuilding it.
int listOf(const Overlay &overlay, std::vector<QVariant> &items)
{
    PainterCommandList list(items.data(), int(items.size()));
    for (const Step &s : overlay.steps) {
        switch (s.kind) {
        case Step::Colour:
            list.append(P::SetPaletteColor, { s.colour });
            break;
        case Step::Point:
            list.append(P::MoveTo, { s.x, s.y });
            list.append(P::PlotPoint);
            break;
        case Step::Line:
            list.append(P::MoveTo, { s.x, s.y });
            list.append(P::LineTo, { s.x2, s.y2 });
            break;
        case Step::Square:
            list.append(P::MoveTo, { s.x, s.y });
            // A move to the square's lower-left corner, then a side × side rectangle drawn from
            // there.
            list.append(P::RectangleBy, { s.x2, s.x2 });
            break;
        }
    }
    return list.finish();
}

// QImage rows run downwards, the painter's y upwards.
int row(double y)
{
    // y = 0 becomes row 1079 and y = 1079 becomes row 0.
    return Height - 1 - int(y);
}

void paintWithQPainter(const Overlay &overlay, QImage &image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Width 0 is a cosmetic one-pixel pen; points and lines, which have no colour steps, stay
    // white.
    painter.setPen(QPen(Qt::white, 0));
    for (const Step &s : overlay.steps) {
        switch (s.kind) {
        case Step::Colour:
            painter.setPen(QPen(paletteColour(s.colour), 0));
            break;
        case Step::Point:
            painter.drawPoint(int(s.x), row(s.y));
            break;
        case Step::Line:
            painter.drawLine(int(s.x), row(s.y), int(s.x2), row(s.y2));
            break;
        case Step::Square:
            // The top row is row(y + side): a corner at y = 500 with side 8 starts at row(508) =
            // 571, and the cosmetic outline covers rows 571 to 579, which is row(500).
            painter.drawRect(int(s.x), row(s.y + s.x2), int(s.x2), int(s.x2));
            break;
        }
    }
}

// The layout the painter accepts from a source of 1920 x 1080 "BGRX" frames.
FrameLayout bgrxLayout()
{
    return FrameLayout::fromProperties({ { "width", Width },
                                         { "height", Height },
                                         { "format", "BGRX" },
                                         { "bytesPerPixel", 4 },
                                         { "bytesPerLine", Width * 4 },
                                         { "size", FrameBytes } });
}

// Set in main after the application exists and cleared before the canvas is destroyed; paintOurs
// draws through it.
PainterCanvas *canvas = nullptr;

void paintOurs(std::vector<QVariant> &items, int count, std::vector<unsigned char> &frame)
{
    // Rewraps the items listOf filled, so the timed loop measures only startFrame and draw.
    PainterCommandList list(items.data(), int(items.size()), count);
    canvas->startFrame();
    canvas->draw(frame.data(), list);
}

long long differingPixels(const std::vector<unsigned char> &ours, const QImage &image)
{
    long long count = 0;
    // Only the first three bytes count: Format_RGB32 stores 0xffRRGGBB words, laid out B, G, R,
    // 0xff in little-endian memory, the same order as BGRX.
    for (int i = 0; i < Width * Height; ++i)
        count += std::memcmp(&ours[size_t(i) * 4], image.constBits() + size_t(i) * 4, 3) != 0;
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    chooseOffscreenPlatform();
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    PainterCanvas made;
    made.setLayout(bgrxLayout());
    canvas = &made;
    const std::vector<Overlay> kinds = overlays();
    for (const Overlay &overlay : kinds) {
        // overlay refers into kinds, which outlives every benchmark run.
        benchmark::RegisterBenchmark((std::string("ours/") + overlay.name).c_str(),
                                     [&overlay](benchmark::State &state) {
                                         // The list and the frame are built once per benchmark,
                                         // outside the timed loop.
                                         std::vector<QVariant> items(8000);
                                         const int count = listOf(overlay, items);
                                         std::vector<unsigned char> frame(FrameBytes);
                                         for (auto _ : state) {
                                             paintOurs(items, count, frame);
                                             benchmark::ClobberMemory();
                                         }
                                     })
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("qpainter/") + overlay.name).c_str(),
                                     [&overlay](benchmark::State &state) {
                                         QImage image(Width, Height, QImage::Format_RGB32);
                                         // Filled once; each iteration draws over the last frame,
                                         // as ours reuses frame.
                                         image.fill(0xff000000);
                                         for (auto _ : state) {
                                             paintWithQPainter(overlay, image);
                                             benchmark::ClobberMemory();
                                         }
                                     })
                ->Unit(benchmark::kMicrosecond);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nour CPU time / QPainter's (below 1: ours is faster); pixels = pixels of the "
                "frame that differ\n");
    for (const Overlay &overlay : kinds) {
        const double ratio = reporter.ratio(std::string("ours/") + overlay.name,
                                            std::string("qpainter/") + overlay.name);
        // Pairs without a positive ratio get no line and are not painted again.
        if (ratio <= 0)
            continue;
        // One untimed frame each way, from fresh buffers, gives the pixel count.
        std::vector<QVariant> items(8000);
        const int count = listOf(overlay, items);
        std::vector<unsigned char> frame(FrameBytes);
        paintOurs(items, count, frame);
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(0xff000000);
        paintWithQPainter(overlay, image);
        std::printf("%-8s %5.2f   pixels %lld\n", overlay.name, ratio,
                    differingPixels(frame, image));
    }
    canvas = nullptr;
    benchmark::Shutdown();
    return 0;
}
