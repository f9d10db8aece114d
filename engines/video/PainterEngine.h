#pragma once

#include "CellRelay.h"
#include "Engine.h"
#include "MemberPtr.h"
#include "PainterCanvas.h"

#include <QList>
#include <QString>

struct FrameLayout;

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

protected:
    void removing() override;
    void toBeLinked(Valve *valve) override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private slots:
    void reconsider();

private:
    void linkImage();
    QString layoutProblem(const FrameLayout &layout) const;
    void refuseLayout(const QString &why);
    void addFreeCommandInlet();
    bool isCommandInlet(const Valve *valve) const;
    void sendBackAll(Valve *valve);
    void process();
    void returnStaleLists(Valve *inlet, int frame);
    void renderFrame();

    MemberPtr<Valve> imageIn;
    MemberPtr<Valve> imageOut;
    QList<Ptr<Valve>> commandInlets; // in creation order; let go as removal starts
    MemberPtr<IntKnob> maxWait;
    CellRelay relay; // the frames out through "image out"

    // From the last link of "image in": the size of an accepted layout (0
    // after a refused one), whether its frames can be drawn into, and the
    // canvas set to it.
    int cellBytes = 0;
    bool drawable = false;
    PainterCanvas canvas;
};

} // namespace Media

MEDIA_DECLARE_PTR(PainterEngine)
