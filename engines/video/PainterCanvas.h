#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class PainterCommandList;
enum class PainterCommand;
struct FrameLayout;

namespace Media {

class SegmentFont;

// Runs drawing-command lists on the bytes of frames of one layout: points,
// lines, rectangles and text in a segment font, written as whole 32-bit pixel
// words in the layout's format (in a packed two-byte frame one word is a pixel
// pair, and writing it paints both). Coordinates are pixels, x to the right
// and y upwards from the bottom line; a primitive with an end outside the
// frame draws nothing, though the current point still moves.
//
// A frame starts with a fresh drawing state (point (0, 0), white, anchor 0,
// text size 0, empty point stack); the lists drawn into it after that share
// the state. Drawing allocates nothing while the point stack stays within the
// room reserved at construction. Used by one thread at a time.
class PainterCanvas
{
public:
    PainterCanvas();

    // A layout of 4 bytes per pixel in any format, or 2 ("YUYV", "UYVY"),
    // that has passed the frame layout check and has whole 32-bit words per
    // line.
    void setLayout(const FrameLayout &layout);
    // The bytes a frame must hold from its first pixel word to its last.
    qint64 frameBytes() const { return bytesNeeded; }

    // A fresh drawing state for the next frame.
    void startFrame();
    // Runs one list on a frame of at least frameBytes().
    void draw(unsigned char *frame, PainterCommandList &list);

private:
    struct Point
    {
        double x, y;
    };

    // The packed pixel word of a colour, byte by byte in the frame's format.
    std::uint32_t yuvColor(int r, int g, int b) const;
    void execute(PainterCommandList &list);
    // Each runs the commands of one kind and says whether the command was one.
    bool moveCommand(PainterCommand command, PainterCommandList &list);
    bool styleCommand(PainterCommand command, PainterCommandList &list);
    bool drawCommand(PainterCommand command, PainterCommandList &list);
    void popPoint();
    bool column(double x, int *word) const;
    bool row(double y, int *line) const;
    void setWord(int word, int line);
    void setWords(int from, int to, int line);
    void plotPoint();
    void horizontalLineBy(double &px, double py, double dx);
    void verticalLineBy(double px, double &py, double dy);
    void lineTo(double x2, double y2);
    void rectangleBy(double dx, double dy, bool fill);
    void drawText(const QString &text);
    // One glyph with its bottom-left corner at (tx, ty).
    void drawGlyph(const SegmentFont &font, double tx, double ty, QChar character);

    // The layout.
    int width = 0;
    int height = 0;
    int topRow = -1;
    int stride = 0; // in 32-bit words
    qint64 bytesNeeded = 0;
    char letters[4] = { ' ', ' ', ' ', ' ' };
    bool yuv = false;
    bool packed = false;
    bool progressive = false; // packed whole pictures: horizontal strokes cover line pairs
    bool interlaced = false; // packed fields: glyphs are half as high
    std::uint32_t white = 0;
    std::uint32_t palette[27] = {};

    // The drawing state of the frame being drawn.
    unsigned char *buffer = nullptr; // set while a list runs
    std::uint32_t color = 0;
    int anchor = 0;
    int textSize = 0;
    double x = 0;
    double y = 0;
    std::vector<Point> pointStack;
};

} // namespace Media
