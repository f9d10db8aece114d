/*
 * Turns a character into strokes by parsing a fixed text recipe for its glyph, scaling each
 * stroke's letter code to the font's width, full height or half height.
 */
#include "SegmentFont.h"

namespace Media {

namespace {

// The glyph strokes from the bottom-left corner: H/V draw along x/y, X/Y move;
// then the sign and the length (a: the glyph width, h: the height, m: h / 2).
const char *glyphStrokes(QChar c)
{
    switch (c.unicode()) {
    case '0':
        return "H+a V+h H-a V-h";
    case '1':
        return "X+a V+h Y-h";
    case '2':
        return "Y+h H+a V-m H-a V-m H+a";
    case '3':
        return "Y+h H+a V-m X-a H+a V-m H-a";
    case '4':
        return "Y+h V-m H+a Y+m V-h";
    case '5':
        return "H+a V+m H-a V+m H+a Y-h";
    case '6':
        return "H+a V+m H-a Y-m V+h H+a Y-h";
    case '7':
        return "Y+h H+a V-h";
    case '8':
        return "V+h H+a V-h H-a Y+m H+a Y-m";
    case '9':
        return "H+a V+h H-a V-m H+a Y-m";
    case 'H':
        return "V+h Y-m H+a Y-m V+h Y-h";
    case 'a':
        return "V+h H+a V-h X-a Y+m H+a Y-m";
    case 'b':
        return "V+h Y-m H+a V-m H-a";
    case 'c':
        return "X+a H-a V+m H+a Y-m";
    case 'd':
        return "H+a V+h Y-m H-a V-m";
    case 'e':
        return "V+h H+a Y-m H-a Y-m H+a";
    case 'f':
        return "V+h H+a Y-m H-a Y-m";
    case '-':
        return "Y+m H+a Y-m";
    default:
        return "";
    }
}

SegmentFont::Pen penOf(char letter)
{
    switch (letter) {
    case 'H':
        return SegmentFont::Pen::Horizontal;
    case 'V':
        return SegmentFont::Pen::Vertical;
    case 'X':
        return SegmentFont::Pen::MoveX;
    default:
        return SegmentFont::Pen::MoveY;
    }
}

} // namespace

SegmentFont::SegmentFont(int size, bool halfHeight, int gap)
    : width(size)
    , glyphHeight(halfHeight ? width : 2 * width)
    , gap(gap)
{ }

int SegmentFont::glyph(QChar character, Stroke (&strokes)[maxStrokes]) const
{
    int count = 0;
    // Each stroke is three characters followed by a space, except the last. The step is 4 while
    // s[3] is a space and 3 at the final stroke, where s[3] is the terminator.
    for (const char *s = glyphStrokes(character); *s && count < maxStrokes; s += s[3] ? 4 : 3) {
        const double length = s[2] == 'a' ? width : s[2] == 'h' ? glyphHeight : glyphHeight / 2;
        // With size 4 at full height, '7' ("Y+h H+a V-h") gives a move up 8, a line right 4 and a
        // line down 8.
        strokes[count++] = { penOf(s[0]), length * (s[1] == '-' ? -1 : 1) };
    }
    return count;
}

} // namespace Media
