#pragma once

#include "CameraParameters.h"
#include "Engine.h"
#include "MemberPtr.h"
#include "UdpDestination.h"

#include <cstdint>
#include <vector>

namespace Media {

class BoolKnob;

// Sends camera tracking data as FreeD messages of type 0xD1: one 29-byte UDP
// datagram per CameraParameters record that reaches "in", record i of a cell
// to the base port + i. Zoom and focus become encoder counts through a
// mapping with end margins and a hysteresis band per axis; each record index
// has its own hysteresis state, since it is a camera of its own.
//
// Nothing is sent until a literal host address has been accepted and the
// port is above 0; a failed send is ignored.
//
// Lives in its factory's thread: hooks, knob changes (queued from panels)
// and the socket all stay there.
class FreeD_SenderEngine : public Engine
{
    Q_OBJECT
public:
    static constexpr int messageSize = 29;

    FreeD_SenderEngine(const QString &name, ResourcePtr factory);

    // Fills the message buffer for record `index` of a cell; returns its size.
    int buildFreeDMessage(const CameraParameters &record, int index);
    const std::uint8_t *message() const { return buffer; }
    // The mapping values of both axes from their knobs.
    void updateLensScaling();
    // One axis's encoder count for a lens value from 0 to 1: the margins
    // clamp, the rest maps linearly onto 0 to `range`, and the count moves
    // only when the value leaves the band of +-freezeNorm around `state`,
    // which is updated.
    static int lensEncoderValue(double value, double &state, int range, double scale,
                                double clampNorm, double freezeNorm);

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private slots:
    void onHostRequested(QString text);
    void onZoomRangeChanged(int range);
    void onZoomClampChanged(int clamp);
    void onZoomFreezeChanged(int freeze);
    void onFocusRangeChanged(int range);
    void onFocusClampChanged(int clamp);
    void onFocusFreezeChanged(int freeze);

private:
    // One lens axis: its knobs and the mapping derived from them. Made in
    // place, as its knob handles stay where they were made.
    struct Axis
    {
        MemberPtr<IntKnob> range;
        MemberPtr<IntKnob> clamp;
        MemberPtr<IntKnob> freeze;
        double scale = 1;
        double clampNorm = 0;
        double freezeNorm = 0;
    };
    // The hysteresis state of both axes for one record index.
    struct LensState
    {
        double zoom = 0;
        double focus = 0;
    };

    using AxisSlot = void (FreeD_SenderEngine::*)(int);

    static Axis makeAxis(const char *prefix);
    void connectAxis(const Axis &axis, AxisSlot onRange, AxisSlot onClamp, AxisSlot onFreeze);
    static void updateScaling(Axis &axis);
    void rangeChanged(Axis &axis, int range);
    void clampChanged(Axis &axis, int clamp);
    void freezeChanged(Axis &axis, int freeze);
    static int encoderValue(double value, double &state, const Axis &axis);
    void sendRecords(const Cell *cell);

    MemberPtr<Valve> in;
    // The knobs "host" and "port", made in their place among the knobs; no
    // address until a host is accepted.
    UdpDestination destination;
    MemberPtr<IntKnob> cameraID;
    Axis zoom;
    Axis focus;
    MemberPtr<BoolKnob> onlyValid;

    std::vector<LensState> lensStates; // by record index; grows, never shrinks
    std::uint8_t buffer[messageSize] = {};
};

} // namespace Media

MEDIA_DECLARE_PTR(FreeD_SenderEngine)
