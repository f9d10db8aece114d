#include "PainterEngine.h"

#include "Cell.h"
#include "FrameLayout.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "Outlet.h"
#include "PainterCommandList.h"
#include "RecordCells.h"
#include "Valve.h"
#include "YuvConversionTables.h"

#include <QDebug>

#include <cmath>
#include <cstring>

namespace Media {

namespace {

const QString commandInletPrefix = QStringLiteral("command in ");
const QString painterType = QStringLiteral("painter");
constexpr int commandItems = 4000;
// Lists numbered further ahead than this of the frame being drawn can only
// come from a producer that renumbered or wrapped: they would wait for ever.
constexpr int furthestAhead = 256;
// Beyond this a coordinate cannot be rounded to an int safely.
constexpr double coordinateLimit = 1 << 30;
// Glyphs wider than a frame can ever be say nothing.
constexpr int largestTextSize = 4096;

// How far ahead of `frame` the list numbered `list` is, across wrapping.
int ahead(int list, int frame)
{
    return int(quint32(list) - quint32(frame));
}

int levelOf(int i)
{
    return i == 0 ? 0 : i == 1 ? 127 : 254;
}

// The glyph strokes from the bottom-left corner: H/V draw along x/y, X/Y move;
// then the sign and the length (a: the text size, h: the height, m: h / 2).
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

} // namespace

PainterEngine::PainterEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , imageIn(new Inlet(QStringLiteral("image in")))
    , imageOut(new Outlet(QStringLiteral("image out")))
    , relay(imageIn.data())
{
    pointStack.reserve(250);
    addFreeCommandInlet();
    maxWait = new IntKnob(QStringLiteral("maxWait"), 8);
    maxWait->setPersistent(false);
    connect(imageOut.data(), &Valve::unlinked, this, &PainterEngine::reconsider);
    connect(maxWait.data(), &IntKnob::valueChanged, this, &PainterEngine::reconsider);
    announce();
}

PainterEngine::~PainterEngine() = default;

void PainterEngine::remove()
{
    const Ptr<Engine> self(this);
    Engine::remove();
    imageIn.reset();
    imageOut.reset();
    commandInlets.clear();
    maxWait.reset();
}

void PainterEngine::addFreeCommandInlet()
{
    Valve *inlet = new Inlet(commandInletPrefix + QString::number(commandInlets.size()));
    inlet->properties.insert(QStringLiteral("type"), painterType);
    connect(inlet, &Valve::unlinked, this, &PainterEngine::reconsider);
    commandInlets.append(inlet);
}

bool PainterEngine::isCommandInlet(const Valve *valve) const
{
    return valve != imageIn.data() && valve != imageOut.data();
}

void PainterEngine::toBeLinked(Valve *valve)
{
    if (valve == imageIn.data()) {
        linkImage();
        return;
    }
    if (valve == imageOut.data())
        return;
    for (const Ptr<Valve> &inlet : qAsConst(commandInlets)) {
        if (!inlet->partner)
            return;
    }
    addFreeCommandInlet();
}

QString PainterEngine::layoutProblem(const QVariantMap &properties) const
{
    const FrameLayout layout = FrameLayout::fromProperties(properties);
    if (const QString problem = layout.problem(); !problem.isEmpty())
        return problem;
    if (layout.bytesPerLine % 4)
        return QStringLiteral("%1 bytes per line are not whole 32-bit words")
                .arg(layout.bytesPerLine);
    return QString();
}

void PainterEngine::linkImage()
{
    imageIn->properties = imageIn->partner->properties;
    const QVariantMap &p = imageIn->properties;
    width = p.value(QStringLiteral("width")).toInt();
    height = p.value(QStringLiteral("height")).toInt();
    topRow = height - 1;
    size = p.value(QStringLiteral("size")).toInt();
    cellBytes = 0;
    yuv = packed = progressive = interlaced = drawable = false;
    const QString format = p.value(QStringLiteral("format")).toString();
    const int bytesPerPixel = p.value(QStringLiteral("bytesPerPixel")).toInt();
    if (bytesPerPixel == 2 && (format == "YUYV" || format == "UYVY")) {
        packed = true;
        interlaced = p.value(QStringLiteral("interlaced")).toBool();
        progressive = !interlaced;
    } else if (bytesPerPixel != 4) {
        qWarning() << "PainterEngine receives unsupported image format:" << bytesPerPixel
                   << "instead of 4 bytes per pixel";
        refuseLayout(QStringLiteral("%1 bytes per pixel of format \"%2\" cannot be drawn into")
                             .arg(bytesPerPixel)
                             .arg(format));
        return;
    }
    if (const QString problem = layoutProblem(p); !problem.isEmpty()) {
        refuseLayout(problem);
        return;
    }
    cellBytes = size;
    stride = p.value(QStringLiteral("bytesPerLine")).toInt() / 4;
    const int wordsPerLine = packed ? (width + 1) / 2 : width;
    frameBytes = (qint64(topRow) * stride + wordsPerLine) * 4;
    drawable = frameBytes <= size;
    if (!drawable)
        refuseLayout(
                QStringLiteral("frames of %1 bytes end before their last pixel word").arg(size));
    else if (status == EngineWarning)
        setEngineStatus(EngineOff);
    for (int i = 0; i < 4; ++i) {
        const ushort code = i < format.size() ? format.at(i).unicode() : ' ';
        letters[i] = code > 255 ? 0 : char(code);
        yuv = yuv || letters[i] == 'Y';
    }
    white = yuvColor(255, 255, 255);
    for (int i = 0; i < 27; ++i)
        palette[i] = yuvColor(levelOf(i / 9), levelOf(i / 3 % 3), levelOf(i % 3));
    imageOut->properties = imageIn->properties;
}

void PainterEngine::refuseLayout(const QString &why)
{
    setEngineStatus(EngineWarning, QStringLiteral("Frames not drawn: ") + why);
}

std::uint32_t PainterEngine::yuvColor(int r, int g, int b) const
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
    std::memcpy(&word, bytes, 4);
    return word;
}

void PainterEngine::createCells(Valve *valve, int count)
{
    if (isCommandInlet(valve))
        RecordCells::create<QVariant>(valve, count, commandItems);
    else
        RecordCells::create<unsigned char>(valve, count, cellBytes);
}

void PainterEngine::destroyCell(Valve *, Cell *cell)
{
    RecordCells::destroy(cell);
}

void PainterEngine::sendBackAll(Valve *valve)
{
    ResourcePtr cell;
    while (valve->cells.count() > 0) {
        valve->cells.popFront(cell);
        valve->send(cell);
    }
}

void PainterEngine::cellReceived(Valve *valve)
{
    if (valve == imageOut.data()) {
        relay.takeBack(imageOut.data());
        return;
    }
    if (!imageOut->partner || (isCommandInlet(valve) && !imageIn->partner)) {
        sendBackAll(valve);
        return;
    }
    process();
}

void PainterEngine::reconsider()
{
    if (isRemoved)
        return;
    if (!imageOut->partner)
        sendBackAll(imageIn.data());
    else
        process();
}

// Lists for frames already drawn, and lists too far ahead, go back unread.
void PainterEngine::returnStaleLists(Valve *inlet, int frame)
{
    ResourcePtr list;
    while (inlet->cells.count() > 0) {
        const int distance = ahead(Valve::cellOf(inlet->cells.at(0))->sequence, frame);
        if (distance >= 0 && distance <= furthestAhead)
            return;
        inlet->cells.popFront(list);
        inlet->send(list);
    }
}

void PainterEngine::process()
{
    while (imageIn->cells.count() > 0) {
        const int frame = Valve::cellOf(imageIn->cells.at(0))->sequence;
        int linked = 0, ready = 0;
        for (const Ptr<Valve> &inlet : qAsConst(commandInlets)) {
            if (!inlet->partner)
                continue;
            returnStaleLists(inlet.data(), frame);
            ++linked;
            ready += inlet->cells.count() > 0;
        }
        if (ready < linked && imageIn->cells.count() <= maxWait->value())
            return; // wait for the missing lists
        renderFrame();
    }
}

void PainterEngine::resetDrawingState()
{
    color = white;
    anchor = 0;
    textSize = 0;
    x = y = 0;
    pointStack.clear();
}

void PainterEngine::renderFrame()
{
    resetDrawingState();
    ResourcePtr frame;
    imageIn->cells.popFront(frame);
    Cell *cell = Valve::cellOf(frame);
    const int n = cell->sequence;
    const bool draw = drawable && cell->data && cell->capacity >= frameBytes;
    buffer = static_cast<unsigned char *>(cell->data);
    ResourcePtr list;
    for (const Ptr<Valve> &inlet : qAsConst(commandInlets)) {
        returnStaleLists(inlet.data(), n);
        if (inlet->cells.count() == 0 || Valve::cellOf(inlet->cells.at(0))->sequence != n)
            continue;
        inlet->cells.popFront(list);
        Cell *items = Valve::cellOf(list);
        if (draw) {
            PainterCommandList commands(static_cast<QVariant *>(items->data), items->capacity,
                                        items->size);
            executeCommands(commands);
        }
        inlet->send(list); // back to its producer
    }
    buffer = nullptr;
    relay.pass(frame, imageOut.data()); // on downstream, drawn or not
}

void PainterEngine::drawInto(unsigned char *frame, qint64 capacity, PainterCommandList &list)
{
    if (!drawable || !frame || capacity < frameBytes)
        return;
    resetDrawingState();
    buffer = frame;
    executeCommands(list);
    buffer = nullptr;
}

void PainterEngine::executeCommands(PainterCommandList &list)
{
    while (!list.atEnd()) {
        const int opcode = list.integer();
        switch (PainterCommand(opcode)) {
        case PainterCommand::End:
            return;
        case PainterCommand::PushPoint:
            pointStack.push_back({ x, y });
            break;
        case PainterCommand::PopPoint:
            if (!pointStack.empty()) {
                x = pointStack.back().x;
                y = pointStack.back().y;
                pointStack.pop_back();
            }
            break;
        case PainterCommand::MoveTo:
            x = list.number();
            y = list.number();
            break;
        case PainterCommand::SetX:
            x = list.number();
            break;
        case PainterCommand::SetY:
            y = list.number();
            break;
        case PainterCommand::MoveBy:
            x += list.number();
            y += list.number();
            break;
        case PainterCommand::MoveXBy:
            x += list.number();
            break;
        case PainterCommand::MoveYBy:
            y += list.number();
            break;
        case PainterCommand::IgnoreTextNumber:
            list.text();
            list.number();
            break;
        case PainterCommand::IgnoreNumber:
            list.number();
            break;
        case PainterCommand::SetColor: {
            const int r = list.integer() & 0xff, g = list.integer() & 0xff;
            color = yuvColor(r, g, list.integer() & 0xff);
            break;
        }
        case PainterCommand::SetPaletteColor:
            color = palette[qBound(0, list.integer(), 26)];
            break;
        case PainterCommand::PlotPoint:
            plotPoint();
            break;
        case PainterCommand::HorizontalLineBy:
            horizontalLineBy(x, y, list.number());
            break;
        case PainterCommand::VerticalLineBy:
            verticalLineBy(x, y, list.number());
            break;
        case PainterCommand::LineBy: {
            const double dx = list.number();
            lineTo(x + dx, y + list.number());
            break;
        }
        case PainterCommand::LineTo: {
            const double x2 = list.number();
            lineTo(x2, list.number());
            break;
        }
        case PainterCommand::RectangleBy:
        case PainterCommand::FillRectangleBy: {
            const double dx = list.number();
            rectangleBy(dx, list.number(), opcode == int(PainterCommand::FillRectangleBy));
            break;
        }
        case PainterCommand::SetTextAnchor:
            anchor = list.integer();
            break;
        case PainterCommand::SetTextSize:
            textSize = qBound(0, list.integer(), largestTextSize);
            break;
        case PainterCommand::DrawText:
            drawText(list.text());
            break;
        default:
            qWarning() << "Invalid painter command:" << opcode;
            break;
        }
    }
}

// The word of pixel column x on a line (the pair's word in packed frames);
// false outside the frame or for a value that cannot be rounded.
inline bool PainterEngine::column(double px, int *word) const
{
    if (!(std::fabs(px) < coordinateLimit))
        return false;
    const int X = qRound(px);
    if (X < 0 || X >= width)
        return false;
    *word = packed ? X >> 1 : X;
    return true;
}

inline bool PainterEngine::row(double py, int *line) const
{
    if (!(std::fabs(py) < coordinateLimit))
        return false;
    const int Y = qRound(py);
    if (Y < 0 || Y >= height)
        return false;
    *line = Y;
    return true;
}

inline void PainterEngine::setWord(int word, int line)
{
    std::memcpy(buffer + (qint64(topRow - line) * stride + word) * 4, &color, 4);
}

void PainterEngine::setWords(int from, int to, int line)
{
    for (int word = qMin(from, to); word <= qMax(from, to); ++word)
        setWord(word, line);
}

void PainterEngine::plotPoint()
{
    int word, line;
    if (column(x, &word) && row(y, &line))
        setWord(word, line);
}

void PainterEngine::horizontalLineBy(double &px, double py, double dx)
{
    int from, to, line;
    const bool inside = column(px, &from) && row(py, &line);
    px += dx;
    if (!inside || !column(px, &to))
        return;
    setWords(from, to, line);
    if (progressive && (line ^ 1) < height)
        setWords(from, to, line ^ 1);
}

void PainterEngine::verticalLineBy(double px, double &py, double dy)
{
    int word, from, to;
    const bool inside = column(px, &word) && row(py, &from);
    py += dy;
    if (!inside || !row(py, &to))
        return;
    for (int line = qMin(from, to); line <= qMax(from, to); ++line)
        setWord(word, line);
}

void PainterEngine::lineTo(double x2, double y2)
{
    int X0, Y0, X1, Y1;
    const bool inside = column(x, &X0) && row(y, &Y0) && column(x2, &X1) && row(y2, &Y1);
    x = x2;
    y = y2;
    if (!inside)
        return;
    if (X1 < X0) {
        std::swap(X0, X1);
        std::swap(Y0, Y1);
    }
    const int dx = X1 - X0, dy = qAbs(Y1 - Y0), stepY = Y1 < Y0 ? -1 : 1;
    int wx = X0, wy = Y0;
    setWord(wx, wy);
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

void PainterEngine::rectangleBy(double dx, double dy, bool fill)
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
    if (top == bottom) {
        setWords(left, right, top);
    } else if (left == right) {
        for (int line = bottom; line <= top; ++line)
            setWord(left, line);
    } else {
        for (int word = left; word < right; ++word)
            setWord(word, top);
        for (int line = top; line > bottom; --line)
            setWord(right, line);
        for (int word = right; word > left; --word)
            setWord(word, bottom);
        for (int line = bottom; line < top; ++line)
            setWord(left, line);
    }
    if (progressive) {
        for (const int edge : { top, bottom }) {
            if ((edge ^ 1) < height)
                setWords(left, right, edge ^ 1);
        }
    }
}

void PainterEngine::drawText(const QString &text)
{
    const double a = textSize;
    const double h = interlaced ? a : 2 * a;
    const double advance = 1.5 * a + (packed ? 2 : 1);
    const double w = advance * text.size();
    static const double shifts[9][2]
            = { { -0.5, -0.5 }, { 0, -0.5 }, { 0, 0 },     { -0.5, 0 }, { -1, 0 },
                { -1, -0.5 },   { -1, -1 },  { -0.5, -1 }, { 0, -1 } };
    const bool known = anchor >= 0 && anchor < 9;
    double tx = x + (known ? shifts[anchor][0] * w : 0);
    const double ty = y + (known ? shifts[anchor][1] * h : 0);
    for (const QChar c : text)
        drawGlyph(tx, ty, c);
}

void PainterEngine::drawGlyph(double &tx, double ty, QChar character)
{
    const double a = textSize;
    const double h = interlaced ? a : 2 * a;
    double px = tx, py = ty;
    for (const char *s = glyphStrokes(character); *s; s += s[3] ? 4 : 3) {
        const double length = (s[2] == 'a' ? a : s[2] == 'h' ? h : h / 2) * (s[1] == '-' ? -1 : 1);
        switch (s[0]) {
        case 'H':
            horizontalLineBy(px, py, length);
            break;
        case 'V':
            verticalLineBy(px, py, length);
            break;
        case 'X':
            px += length;
            break;
        default:
            py += length;
            break;
        }
    }
    tx += 1.5 * a + (packed ? 2 : 1);
}

} // namespace Media
