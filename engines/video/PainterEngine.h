#pragma once

#include "CellRelay.h"
#include "Engine.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class PainterCommandList;

namespace Media {

class IntKnob;

// Draws drawing-command lists into video frames in place. Frames arrive on
// "image in", leave through "image out" carried by cells of that link and go
// back upstream once nobody downstream holds them, also past the end of the
// downstream link. Lists arrive on "command in 0", "command in 1", ... (one
// producer each; a new free inlet appears whenever all are linked) and are
// matched to frames by sequence number. A frame waits at most "maxWait" frames
// for lists still missing; waiting frames are looked at again whenever that
// changes: a list arrives, a command link ends, "maxWait" is lowered.
//
// Lives in its factory's thread. The layout is checked once, when "image in"
// is linked; a layout that cannot be drawn into safely gives the warning
// status and leaves frames undrawn (they are still forwarded and their lists
// returned).
class PainterEngine : public Engine
{
    Q_OBJECT
public:
    PainterEngine(const QString &name, ResourcePtr factory);
    ~PainterEngine() override;

    // Lets go of the engine's own valves and knob, which hold the engine.
    void remove() override;

    // The packed pixel word of a colour, byte by byte in the frame's format.
    std::uint32_t yuvColor(int r, int g, int b) const;
    // Draws one list into a buffer of the linked layout from a fresh drawing
    // state, as a frame with that one list is drawn; nothing when the layout
    // was refused or the buffer is too small for it.
    void drawInto(unsigned char *frame, qint64 capacity, PainterCommandList &list);

protected:
    void toBeLinked(Valve *valve) override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;
    void destroyCell(Valve *valve, Cell *cell) override;

private slots:
    void reconsider();

private:
    struct Point
    {
        double x, y;
    };

    void linkImage();
    QString layoutProblem(const QVariantMap &properties) const;
    void refuseLayout(const QString &why);
    void addFreeCommandInlet();
    bool isCommandInlet(const Valve *valve) const;
    void sendBackAll(Valve *valve);
    void process();
    void returnStaleLists(Valve *inlet, int frame);
    void renderFrame();
    void executeCommands(PainterCommandList &list);
    void resetDrawingState();

    // Drawing. Coordinates are pixels, y upwards from the bottom line.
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
    void drawGlyph(double &tx, double ty, QChar character);

    Ptr<Valve> imageIn;
    Ptr<Valve> imageOut;
    QList<Ptr<Valve>> commandInlets; // in creation order
    Ptr<IntKnob> maxWait;
    CellRelay relay; // the frames out through "image out"

    // The layout of the last link of "image in".
    int width = 0;
    int height = 0;
    int topRow = -1;
    int size = 0;
    int cellBytes = 0; // the size of an accepted layout, 0 after a refused one
    int stride = 0; // in 32-bit words
    qint64 frameBytes = 0; // the bytes a frame must hold to be drawn into
    char letters[4] = { ' ', ' ', ' ', ' ' };
    bool yuv = false;
    bool packed = false;
    bool progressive = false;
    bool interlaced = false;
    bool drawable = false;
    std::uint32_t white = 0;
    std::uint32_t palette[27] = {};

    // The drawing state of the frame being drawn.
    unsigned char *buffer = nullptr;
    std::uint32_t color = 0;
    int anchor = 0;
    int textSize = 0;
    double x = 0;
    double y = 0;
    std::vector<Point> pointStack;
};

} // namespace Media

MEDIA_DECLARE_PTR(PainterEngine)
