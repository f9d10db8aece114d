#pragma once

#include <QChar>

namespace Media {

// The painter's segment font: the digits, a to f, H and the minus sign drawn
// as horizontal and vertical strokes; any other character is a blank of the
// same width. A glyph is `size` pixels wide and twice that high, or as high as
// wide in the fields of interlaced video, whose lines are twice as far apart.
class SegmentFont
{
public:
    enum class Pen { Horizontal, Vertical, MoveX, MoveY };
    // A line drawn (Horizontal, Vertical) or a move of the pen; the length is
    // signed, in pixels.
    struct Stroke
    {
        Pen pen;
        double length;
    };
    static constexpr int maxStrokes = 8;

    // `gap`: the pixels between two glyphs.
    SegmentFont(int size, bool halfHeight, int gap);

    double height() const { return glyphHeight; }
    // From one glyph's left edge to the next one's.
    double advance() const { return 1.5 * width + gap; }
    // The strokes of a character's glyph, from its bottom-left corner; returns
    // their count (0 for a blank).
    int glyph(QChar character, Stroke (&strokes)[maxStrokes]) const;

private:
    double width;
    double glyphHeight;
    int gap;
};

} // namespace Media
