#pragma once

#include "Engine.h"
#include "Kpz01Writer.h"
#include "MemberPtr.h"
#include "UdpDestination.h"

#include <QString>

namespace Media {

class BoolKnob;
class FloatKnob;

// Sends camera-parameter records as "KPZ01" text datagrams: one "PA" per
// record with its pose, lens and counter, and from time to time a "CA" with
// the image and chip sizes. Record i of a cell goes to base port + i.
// Lives in its factory's thread, like its socket.
class PublicTrackingSenderEngine : public Engine
{
    Q_OBJECT
public:
    // A "CA" datagram goes with the first cell and then with every
    // (constantsInterval + 1)th.
    static constexpr int constantsInterval = 250;
    static constexpr int bufferSize = 1000;

    PublicTrackingSenderEngine(const QString &name, ResourcePtr factory);
    ~PublicTrackingSenderEngine() override;

    MemberPtr<BoolKnob> euler;
    MemberPtr<BoolKnob> studioToCamera;
    MemberPtr<BoolKnob> cameraYUp;
    MemberPtr<BoolKnob> studioYUp;
    MemberPtr<BoolKnob> fieldOfView;
    MemberPtr<BoolKnob> verticalFoV;
    MemberPtr<BoolKnob> ignoreBlank;
    MemberPtr<BoolKnob> keepAspect;
    MemberPtr<BoolKnob> shiftInPixels;
    MemberPtr<FloatKnob> scaleShiftX;
    MemberPtr<FloatKnob> scaleShiftY;
    MemberPtr<FloatKnob> fakeFoV;
    MemberPtr<BoolKnob> omitConstants;
    MemberPtr<BoolKnob> onlyValid;

public slots:
    void onHostRequested(QString text);

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private:
    bool constantsDue();
    // Sends the datagrams of one cell's records; false after a failed send.
    bool sendRecords(Cell *cell, bool withConstants);
    bool sendDatagram(int length, int portOffset);
    // The flags and factors of the option knobs.
    Kpz01Writer::WriteOptions writeOptions() const;

    MemberPtr<Valve> in; // made before the knobs
    UdpDestination destination; // the knobs "host" and "port", first of all
    char *buffer;
    int constantsCountdown = 0;
};

} // namespace Media

MEDIA_DECLARE_PTR(PublicTrackingSenderEngine)
