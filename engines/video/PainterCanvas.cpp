/*
 * Executes painter command lists onto a raw frame buffer. setLayout must come first: it fixes the
 * geometry, the byte order of each 32-bit word taken from the format letters, and the 27-colour
 * palette. startFrame resets the pen, colour, text state and point stack, and draw runs one list
 * against one frame. Primitives turn pen positions, whose y counts up from the bottom line, into
 * words and lines. They drop any shape whose ends leave the frame and write whole words, so in
 * packed frames each write covers a pixel pair.
 */
#include "PainterCanvas.h"

#include "FrameLayout.h"
#include "PainterCommandList.h"
#include "SegmentFont.h"
#include "YuvConversionTables.h"

#include <QDebug>

#include <cmath>
#include <cstring>

namespace Media {

namespace {

// Beyond this a coordinate cannot be rounded to an int safely.
constexpr double coordinateLimit = 1 << 30;
// Glyphs wider than a frame can ever be say nothing.
constexpr int largestTextSize = 4096;

// Level of one palette channel: 0, 1 and 2 become 0, 127 and 254. Palette entry i takes red from
// i/9, green from i/3%3 and blue from i%3.
int levelOf(int i)
{
    return i == 0 ? 0 : i == 1 ? 127 : 254;
}

} // namespace

PainterCanvas::PainterCanvas()
{
    pointStack.reserve(250);
}

void PainterCanvas::setLayout(const FrameLayout &layout)
{
    width = layout.width;
    height = layout.height;
    // Rows are stored top first while y counts from the bottom, so line y sits at row topRow - y.
    topRow = height - 1;
    // Stride in 32-bit words. Packed frames hold two pixels per word, which column() handles with
    // X >> 1.
    stride = layout.bytesPerLine / 4;
    packed = layout.bytesPerPixel == 2;
    interlaced = packed && layout.interlaced;
    progressive = packed && !layout.interlaced;
    const int wordsPerLine = packed ? (width + 1) / 2 : width;
    // Bytes up to the end of the last pixel. Width 5 packed needs 3 words, so height 2 with stride
    // 10 gives (1·10 + 3)·4 = 52.
    bytesNeeded = (qint64(topRow) * stride + wordsPerLine) * 4;
    yuv = false;
    for (int i = 0; i < 4; ++i) {
        // Missing letters become spaces and characters above 255 become 0; yuvColor writes both as
        // zero bytes.
        const ushort code = i < layout.format.size() ? layout.format.at(i).unicode() : ' ';
        letters[i] = code > 255 ? 0 : char(code);
        yuv = yuv || letters[i] == 'Y';
    }
    white = yuvColor(255, 255, 255);
    // Rebuilt for each layout because every word's byte order follows the format letters.
    for (int i = 0; i < 27; ++i)
        palette[i] = yuvColor(levelOf(i / 9), levelOf(i / 3 % 3), levelOf(i % 3));
}

std::uint32_t PainterCanvas::yuvColor(int r, int g, int b) const
{
    const YuvConversionTables &t = painterYuvTables;
    const int luma = yuv ? t.luma(r, g, b) : 0;
    const int cb = yuv ? t.cb(r, g, b) : 0;
    const int cr = yuv ? t.cr(r, g, b) : 0;
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) {
        switch (letters[i]) {
        case 'R':
            bytes[i] = (unsigned char)r;
            break;
        case 'G':
            bytes[i] = (unsigned char)g;
            break;
        case 'B':
            bytes[i] = (unsigned char)b;
            break;
        case 'Y':
            bytes[i] = (unsigned char)luma;
            break;
        case 'U':
            bytes[i] = (unsigned char)cb;
            break;
        case 'V':
            bytes[i] = (unsigned char)cr;
            break;
        default:
            bytes[i] = 0;
            break;
        }
    }
    std::uint32_t word;
    // memcpy keeps the bytes in letter order whatever the host's byte order. For a format such as
    // YUYV, both pixels of the pair get the same colour.
    std::memcpy(&word, bytes, 4);
    return word;
}

void PainterCanvas::startFrame()
{
    // Only pen and style state are reset; the frame itself is untouched.
    color = white;
    anchor = 0;
    textSize = 0;
    x = y = 0;
    pointStack.clear();
}

void PainterCanvas::draw(unsigned char *frame, PainterCommandList &list)
{
    // buffer is valid only while this list runs.
    buffer = frame;
    execute(list);
    buffer = nullptr;
}

void PainterCanvas::execute(PainterCommandList &list)
{
    while (!list.atEnd()) {
        const int opcode = list.integer();
        const PainterCommand command = PainterCommand(opcode);
        if (command == PainterCommand::End)
            return;
        // An unknown opcode is reported, and reading goes on with the next value in the list.
        if (!moveCommand(command, list) && !styleCommand(command, list)
            && !drawCommand(command, list))
            qWarning() << "Invalid painter command:" << opcode;
    }
}

// The operands are read one statement at a time: their order is the list's.
bool PainterCanvas::moveCommand(PainterCommand command, PainterCommandList &list)
{
    switch (command) {
    case PainterCommand::PushPoint:
        pointStack.push_back({ x, y });
        return true;
    case PainterCommand::PopPoint:
        popPoint();
        return true;
    case PainterCommand::MoveTo:
        x = list.number();
        y = list.number();
        return true;
    case PainterCommand::SetX:
        x = list.number();
        return true;
    case PainterCommand::SetY:
        y = list.number();
        return true;
    case PainterCommand::MoveBy:
        x += list.number();
        y += list.number();
        return true;
    case PainterCommand::MoveXBy:
        x += list.number();
        return true;
    case PainterCommand::MoveYBy:
        y += list.number();
        return true;
    case PainterCommand::IgnoreTextNumber:
        list.text();
        list.number();
        return true;
    case PainterCommand::IgnoreNumber:
        list.number();
        return true;
    default:
        return false;
    }
}

void PainterCanvas::popPoint()
{
    if (pointStack.empty())
        return;
    x = pointStack.back().x;
    y = pointStack.back().y;
    pointStack.pop_back();
}

bool PainterCanvas::styleCommand(PainterCommand command, PainterCommandList &list)
{
    switch (command) {
    case PainterCommand::SetColor: {
        // r and g are read in declaration order, then b, so the operands are red, green and blue;
        // each is masked to 0..255.
        const int r = list.integer() & 0xff, g = list.integer() & 0xff;
        color = yuvColor(r, g, list.integer() & 0xff);
        return true;
    }
    case PainterCommand::SetPaletteColor:
        // Out-of-range entries are clamped to 0 or 26.
        color = palette[qBound(0, list.integer(), 26)];
        return true;
    case PainterCommand::SetTextAnchor:
        anchor = list.integer();
        return true;
    case PainterCommand::SetTextSize:
        textSize = qBound(0, list.integer(), largestTextSize);
        return true;
    default:
        return false;
    }
}

bool PainterCanvas::drawCommand(PainterCommand command, PainterCommandList &list)
{
    switch (command) {
    case PainterCommand::PlotPoint:
        plotPoint();
        return true;
    case PainterCommand::HorizontalLineBy:
        // x is passed by reference, so the pen ends at the line's far end.
        horizontalLineBy(x, y, list.number());
        return true;
    case PainterCommand::VerticalLineBy:
        verticalLineBy(x, y, list.number());
        return true;
    case PainterCommand::LineBy: {
        const double dx = list.number();
        // dx is read in its own statement because the order in which function arguments are
        // evaluated is unspecified.
        lineTo(x + dx, y + list.number());
        return true;
    }
    case PainterCommand::LineTo: {
        const double x2 = list.number();
        lineTo(x2, list.number());
        return true;
    }
    case PainterCommand::RectangleBy:
    case PainterCommand::FillRectangleBy: {
        const double dx = list.number();
        rectangleBy(dx, list.number(), command == PainterCommand::FillRectangleBy);
        return true;
    }
    case PainterCommand::DrawText:
        drawText(list.text());
        return true;
    default:
        return false;
    }
}

// The word of pixel column x on a line (the pair's word in packed frames);
// false outside the frame or for a value that cannot be rounded.
inline bool PainterCanvas::column(double px, int *word) const
{
    // Negated so that NaN fails as well as magnitudes too large for qRound.
    if (!(std::fabs(px) < coordinateLimit))
        return false;
    // Rounds to the nearest pixel; in packed frames pixels 4 and 5 share word 2.
    const int X = qRound(px);
    if (X < 0 || X >= width)
        return false;
    *word = packed ? X >> 1 : X;
    return true;
}

inline bool PainterCanvas::row(double py, int *line) const
{
    if (!(std::fabs(py) < coordinateLimit))
        return false;
    const int Y = qRound(py);
    if (Y < 0 || Y >= height)
        return false;
    *line = Y;
    return true;
}

inline void PainterCanvas::setWord(int word, int line)
{
    std::memcpy(buffer + (qint64(topRow - line) * stride + word) * 4, &color, 4);
}

void PainterCanvas::setWords(int from, int to, int line)
{
    for (int word = qMin(from, to); word <= qMax(from, to); ++word)
        setWord(word, line);
}

void PainterCanvas::plotPoint()
{
    int word, line;
    if (column(x, &word) && row(y, &line))
        setWord(word, line);
}

void PainterCanvas::horizontalLineBy(double &px, double py, double dx)
{
    int from, to, line;
    const bool inside = column(px, &from) && row(py, &line);
    // The pen moves even when nothing is drawn; a line with either end outside the frame is
    // dropped whole, not clipped.
    px += dx;
    if (!inside || !column(px, &to))
        return;
    setWords(from, to, line);
    // Progressive packed frames also get the partner line of the pair (6 with 7, 7 with 6); the
    // check stops an odd height's top line from reaching past the frame.
    if (progressive && (line ^ 1) < height)
        setWords(from, to, line ^ 1);
}

void PainterCanvas::verticalLineBy(double px, double &py, double dy)
{
    int word, from, to;
    const bool inside = column(px, &word) && row(py, &from);
    py += dy;
    if (!inside || !row(py, &to))
        return;
    for (int line = qMin(from, to); line <= qMax(from, to); ++line)
        setWord(word, line);
}

void PainterCanvas::lineTo(double x2, double y2)
{
    int X0, Y0, X1, Y1;
    // The coordinates are words, not pixels, so in packed frames the line steps across pixel
    // pairs.
    const bool inside = column(x, &X0) && row(y, &Y0) && column(x2, &X1) && row(y2, &Y1);
    x = x2;
    y = y2;
    if (!inside)
        return;
    // Swapped so the walk always runs left to right; stepY carries the vertical direction.
    if (X1 < X0) {
        std::swap(X0, X1);
        std::swap(Y0, Y1);
    }
    const int dx = X1 - X0, dy = qAbs(Y1 - Y0), stepY = Y1 < Y0 ? -1 : 1;
    int wx = X0, wy = Y0;
    setWord(wx, wy);
    // Bresenham walk along the longer axis: from (0,0) to (4,2), err starts at 2 and the words set
    // are (0,0), (1,0), (2,1), (3,1), (4,2).
    if (dx >= dy) {
        int err = dx >> 1;
        for (int i = 0; i < dx; ++i) {
            ++wx;
            err -= dy;
            if (err < 0) {
                err += dx;
                wy += stepY;
            }
            setWord(wx, wy);
        }
    } else {
        int err = dy >> 1;
        for (int i = 0; i < dy; ++i) {
            wy += stepY;
            err -= dx;
            if (err < 0) {
                err += dy;
                ++wx;
            }
            setWord(wx, wy);
        }
    }
}

void PainterCanvas::rectangleBy(double dx, double dy, bool fill)
{
    int X0, Y0, X1, Y1;
    const bool inside = column(x, &X0) && row(y, &Y0) && column(x + dx, &X1) && row(y + dy, &Y1);
    x += dx;
    y += dy;
    if (!inside)
        return;
    const int left = qMin(X0, X1), right = qMax(X0, X1);
    const int bottom = qMin(Y0, Y1), top = qMax(Y0, Y1);
    if (fill) {
        for (int line = bottom; line <= top; ++line)
            setWords(left, right, line);
        return;
    }
    // Flat or one-word-wide outlines are drawn as a single run, so no word is written twice.
    if (top == bottom) {
        setWords(left, right, top);
    } else if (left == right) {
        for (int line = bottom; line <= top; ++line)
            setWord(left, line);
    } else {
        // Each side stops one short of its end, whose corner the next side draws, so every outline
        // word is written once.
        for (int word = left; word < right; ++word)
            setWord(word, top);
        for (int line = top; line > bottom; --line)
            setWord(right, line);
        for (int word = right; word > left; --word)
            setWord(word, bottom);
        for (int line = bottom; line < top; ++line)
            setWord(left, line);
    }
    // As with horizontal lines, the top and bottom edges are doubled onto their partner lines.
    if (progressive) {
        for (const int edge : { top, bottom }) {
            if ((edge ^ 1) < height)
                setWords(left, right, edge ^ 1);
        }
    }
}

void PainterCanvas::drawText(const QString &text)
{
    const SegmentFont font(textSize, interlaced, packed ? 2 : 1);
    const double w = font.advance() * text.size();
    const double h = font.height();
    // Fractions of the text's width and height that are added to the pen for each anchor. Anchor 2
    // leaves the pen at the text's start and anchor 0 centres the text on it; with anchor 4 and a
    // width of 30, the text starts at x - 30. Anchors outside 0..8 apply no shift.
    static const double shifts[9][2]
            = { { -0.5, -0.5 }, { 0, -0.5 }, { 0, 0 },     { -0.5, 0 }, { -1, 0 },
                { -1, -0.5 },   { -1, -1 },  { -0.5, -1 }, { 0, -1 } };
    const bool known = anchor >= 0 && anchor < 9;
    double tx = x + (known ? shifts[anchor][0] * w : 0);
    const double ty = y + (known ? shifts[anchor][1] * h : 0);
    for (const QChar c : text) {
        drawGlyph(font, tx, ty, c);
        // Each glyph starts one advance to the right of the last; the strokes inside a glyph move
        // only the copies passed to drawGlyph.
        tx += font.advance();
    }
}

void PainterCanvas::drawGlyph(const SegmentFont &font, double tx, double ty, QChar character)
{
    SegmentFont::Stroke strokes[SegmentFont::maxStrokes];
    const int count = font.glyph(character, strokes);
    for (int i = 0; i < count; ++i) {
        const double length = strokes[i].length;
        switch (strokes[i].pen) {
        case SegmentFont::Pen::Horizontal:
            horizontalLineBy(tx, ty, length);
            break;
        case SegmentFont::Pen::Vertical:
            verticalLineBy(tx, ty, length);
            break;
        case SegmentFont::Pen::MoveX:
            tx += length;
            break;
        case SegmentFont::Pen::MoveY:
            ty += length;
            break;
        }
    }
}

} // namespace Media
