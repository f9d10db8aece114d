/*
 * Pairs each incoming frame with the command lists bearing its sequence number, draws those lists
 * into the frame through the canvas and forwards the frame through the relay. cellReceived() and
 * reconsider() both lead to process(). process() looks at the oldest queued frame, returns lists
 * that can no longer match it, and then either waits or calls renderFrame(), which takes the
 * frame, draws and returns each matching list and passes the frame on. linkImage() decides once
 * per link of "image in" whether frames get drawn, and createCells() sizes the image cells from
 * its result.
 */
#include "PainterEngine.h"

#include "Cell.h"
#include "FrameLayout.h"
#include "Inlet.h"
#include "IntKnob.h"
#include "Outlet.h"
#include "PainterCommandList.h"
#include "RecordCells.h"
#include "Valve.h"

#include <QDebug>

MEDIA_REGISTER_PTR(PainterEngine)

namespace Media {

namespace {

const QString commandInletPrefix = QStringLiteral("command in ");
const QString painterType = QStringLiteral("painter");
constexpr int commandItems = 4000;
// Lists numbered further ahead than this of the frame being drawn can only
// come from a producer that renumbered or wrapped: they would wait for ever.
constexpr int furthestAhead = 256;

// How far ahead of `frame` the list numbered `list` is, across wrapping.
int ahead(int list, int frame)
{
    // Unsigned subtraction wraps: list 2 against frame -2 gives 4, and list 5 against frame 10
    // gives -5, a list for a frame already past.
    return int(quint32(list) - quint32(frame));
}

} // namespace

PainterEngine::PainterEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , imageIn(new Inlet(QStringLiteral("image in")))
    , imageOut(new Outlet(QStringLiteral("image out")))
    , relay(imageIn.data())
{
    addFreeCommandInlet();
    maxWait = new IntKnob(QStringLiteral("maxWait"), 8);
    maxWait->setPersistent(false);
    connect(imageOut.data(), &Valve::unlinked, this, &PainterEngine::reconsider);
    connect(maxWait.data(), &IntKnob::valueChanged, this, &PainterEngine::reconsider);
    announce();
}

PainterEngine::~PainterEngine() = default;

// The command inlets, made also after the constructor, hold the engine.
void PainterEngine::removing()
{
    commandInlets.clear();
}

void PainterEngine::addFreeCommandInlet()
{
    // The index is the count before appending, so inlets are numbered 0, 1, 2, ... in creation
    // order.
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
    // A new inlet is added only when every command inlet already has a partner, so none is added
    // while one is still free.
    for (const Ptr<Valve> &inlet : qAsConst(commandInlets)) {
        if (!inlet->partner)
            return;
    }
    addFreeCommandInlet();
}

QString PainterEngine::layoutProblem(const FrameLayout &layout) const
{
    if (const QString problem = layout.problem(); !problem.isEmpty())
        return problem;
    // The canvas writes whole 32-bit words line by line, so a layout of, say, 1918 bytes per line
    // is refused.
    if (layout.bytesPerLine % 4)
        return QStringLiteral("%1 bytes per line are not whole 32-bit words")
                .arg(layout.bytesPerLine);
    return QString();
}

void PainterEngine::linkImage()
{
    imageIn->properties = imageIn->partner->properties;
    const FrameLayout layout = FrameLayout::fromProperties(imageIn->properties);
    // These are reset before any check, so a refused layout leaves cellBytes at 0 and drawable
    // false until the next link.
    cellBytes = 0;
    drawable = false;
    const bool packed
            = layout.bytesPerPixel == 2 && (layout.format == "YUYV" || layout.format == "UYVY");
    if (!packed && layout.bytesPerPixel != 4) {
        qWarning() << "PainterEngine receives unsupported image format:" << layout.bytesPerPixel
                   << "instead of 4 bytes per pixel";
        refuseLayout(QStringLiteral("%1 bytes per pixel of format \"%2\" cannot be drawn into")
                             .arg(layout.bytesPerPixel)
                             .arg(layout.format));
        return;
    }
    if (const QString problem = layoutProblem(layout); !problem.isEmpty()) {
        refuseLayout(problem);
        return;
    }
    cellBytes = layout.size;
    canvas.setLayout(layout);
    // The canvas's extent from the first to the last pixel word must fit in a frame's bytes; when
    // it does not, frames are still passed on, only undrawn.
    drawable = canvas.frameBytes() <= layout.size;
    if (!drawable)
        refuseLayout(QStringLiteral("frames of %1 bytes end before their last pixel word")
                             .arg(layout.size));
    else
        endAlarm();
    imageOut->properties = imageIn->properties;
}

void PainterEngine::refuseLayout(const QString &why)
{
    setEngineStatus(EngineWarning, QStringLiteral("Frames not drawn: ") + why);
}

void PainterEngine::createCells(Valve *valve, int count)
{
    // Command cells hold 4000 QVariant items each; image cells hold the accepted layout's byte
    // count, which is 0 after a refusal.
    if (isCommandInlet(valve))
        RecordCells::create<QVariant>(valve, count, commandItems);
    else
        RecordCells::create<unsigned char>(valve, count, cellBytes);
}

void PainterEngine::sendBackAll(Valve *valve)
{
    ResourcePtr cell;
    while (valve->cells.count() > 0) {
        cell = valve->takeCell();
        valve->send(cell);
    }
}

void PainterEngine::cellReceived(Valve *valve)
{
    if (valve == imageOut.data()) {
        relay.takeBack(imageOut.data());
        return;
    }
    // With nobody downstream, or with lists but no frames to draw into, cells go straight back to
    // their senders instead of piling up.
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
        // Only the front list is checked. With frame 100, lists 99 (distance -1) and 400 (distance
        // 300) go back, and the loop stops at any list numbered 100 to 356.
        const int distance = ahead(Valve::cellOf(inlet->cells.at(0))->sequence, frame);
        if (distance >= 0 && distance <= furthestAhead)
            return;
        list = inlet->takeCell();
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
            // Any list at the front counts as ready, including one numbered ahead of this frame;
            // renderFrame() then leaves that list for its own frame.
            ready += inlet->cells.count() > 0;
        }
        // With maxWait at 8, a frame waits while at most 8 frames are queued; the ninth arrival
        // makes the oldest frame render with whatever lists are there.
        if (ready < linked && imageIn->cells.count() <= maxWait->value())
            return; // wait for the missing lists
        renderFrame();
    }
}

void PainterEngine::renderFrame()
{
    // Each frame starts from point (0, 0), white and an empty point stack, whatever the previous
    // frame's lists left behind.
    canvas.startFrame();
    ResourcePtr frame = imageIn->takeCell();
    Cell *cell = Valve::cellOf(frame);
    const int n = cell->sequence;
    // A frame delivered again while a carrier of it is out is read downstream:
    // it goes on as it is, its lists unread.
    const bool draw = drawable && cell->data && cell->capacity >= canvas.frameBytes()
            && !relay.isPayloadOut(cell->data);
    auto *bytes = static_cast<unsigned char *>(cell->data);
    ResourcePtr list;
    // Inlets are visited in creation order, so a later inlet's drawing lands over an earlier
    // one's.
    for (const Ptr<Valve> &inlet : qAsConst(commandInlets)) {
        // This runs again here for every inlet, linked or not, so lists for frames that were
        // rendered without them also go back.
        returnStaleLists(inlet.data(), n);
        if (inlet->cells.count() == 0 || Valve::cellOf(inlet->cells.at(0))->sequence != n)
            continue;
        list = inlet->takeCell();
        Cell *items = Valve::cellOf(list);
        if (draw) {
            PainterCommandList commands(static_cast<QVariant *>(items->data), items->capacity,
                                        items->size);
            canvas.draw(bytes, commands);
        }
        // The list goes back whether it was drawn or not, so the producer gets its cell again even
        // for a frame that could not be drawn.
        inlet->send(list); // back to its producer
    }
    relay.pass(frame, imageOut.data()); // on downstream, drawn or not
}

} // namespace Media
