#pragma once

#include <QPointer>

#include "Engine.h"
#include "IntKnob.h"
#include "StringKnob.h"
#include "Valve.h"

#include <QHostAddress>

class QUdpSocket;

namespace Media {

// Sends the bytes of every cell reaching "in" as one UDP datagram to the
// destination host and port, and returns the cell. Lives in its factory's
// thread, with its socket and knobs. Until a host is accepted it sends to
// 127.0.0.1.
class UDP_SenderEngine : public Engine
{
    Q_OBJECT
public:
    UDP_SenderEngine(const QString &name, ResourcePtr factory);
    ~UDP_SenderEngine() override;

public slots:
    void onHostRequested(const QString &text);

protected:
    void cellReceived(Valve *valve) override;

private:
    // True when the datagram went out whole.
    bool sendDatagram(const Cell *cell);

    // Children of this engine and its panel: a counted handle would keep
    // the engine alive.
    QPointer<Valve> in;
    QPointer<StringKnob> host;
    QPointer<IntKnob> port;
    QUdpSocket *socket; // child of this engine
    QHostAddress destination{ QHostAddress::LocalHost };
};

} // namespace Media

MEDIA_DECLARE_PTR(UDP_SenderEngine)
