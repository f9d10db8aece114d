#pragma once

#include "Engine.h"

#include <QHostAddress>
#include <QString>

class QUdpSocket;
struct CameraParameters;

namespace Media {

class BoolKnob;
class FloatKnob;
class IntKnob;
class StringKnob;

// Sends camera-parameter records as "KPZ01" text datagrams: one "PA" per
// record with its pose, lens and counter, and from time to time a "CA" with
// the image and chip sizes. Record i of a cell goes to base port + i. Numbers
// are written in the C locale whatever the process locale is.
// Lives in its factory's thread, like its socket.
class PublicTrackingSenderEngine : public Engine
{
    Q_OBJECT
public:
    // Bit of each option knob in the flags of a "PA" datagram.
    enum Flag {
        EulerFlag = 0x1,
        StudioToCameraFlag = 0x2,
        CameraYUpFlag = 0x4,
        StudioYUpFlag = 0x8,
        FieldOfViewFlag = 0x10,
        VerticalFoVFlag = 0x20,
        IgnoreBlankFlag = 0x80,
        KeepAspectFlag = 0x100,
        ShiftInPixelsFlag = 0x200
    };
    // A "CA" datagram goes with the first cell and then with every
    // (constantsInterval + 1)th.
    static constexpr int constantsInterval = 250;
    static constexpr int bufferSize = 1000;

    PublicTrackingSenderEngine(const QString &name, Ptr<Factory> factory);
    ~PublicTrackingSenderEngine() override;

    // Each writes one datagram into buffer and returns its length, the final
    // zero byte included; 0 when it cannot be written (it does not fit, or
    // for "CA" an image size that is no int).
    int writeParameters(const CameraParameters &record, char *buffer, int size, int counter) const;
    int writeConstants(const CameraParameters &record, char *buffer, int size) const;
    int flags() const;

    Ptr<StringKnob> host;
    Ptr<IntKnob> port;
    Ptr<BoolKnob> euler;
    Ptr<BoolKnob> studioToCamera;
    Ptr<BoolKnob> cameraYUp;
    Ptr<BoolKnob> studioYUp;
    Ptr<BoolKnob> fieldOfView;
    Ptr<BoolKnob> verticalFoV;
    Ptr<BoolKnob> ignoreBlank;
    Ptr<BoolKnob> keepAspect;
    Ptr<BoolKnob> shiftInPixels;
    Ptr<FloatKnob> scaleShiftX;
    Ptr<FloatKnob> scaleShiftY;
    Ptr<FloatKnob> fakeFoV;
    Ptr<BoolKnob> omitConstants;
    Ptr<BoolKnob> onlyValid;

public slots:
    void onHostRequested(QString text);
    // Lets go of the knobs, whose panel holds this engine.
    void remove() override;

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private:
    bool constantsDue();
    // Sends the datagrams of one cell's records; false after a failed send.
    bool sendRecords(Cell *cell, bool withConstants);
    bool sendDatagram(int length, quint16 destinationPort);
    double lensValue(const CameraParameters &record) const;

    QUdpSocket *socket;
    QHostAddress destination;
    char *buffer;
    int constantsCountdown = 0;
};

} // namespace Media

MEDIA_DECLARE_PTR(PublicTrackingSenderEngine)
