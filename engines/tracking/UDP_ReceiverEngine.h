#pragma once

#include "Engine.h"
#include "IntKnob.h"
#include "MemberPtr.h"
#include "Valve.h"

#include <memory>

class QUdpSocket;

namespace Media {

// Binds a local UDP port and turns every datagram into one byte cell on
// "out", stamped with the clock time, a running sequence and tag 0. Lives in
// its factory's thread, with its socket, knob and cells.
//
// Life: made unbound; bound at switch-on (a socket already bound to the
// knob's port is kept, so an off/on cycle goes on receiving; a bind refused
// there leaves the knob at the port still bound, if any); a port
// requested while on is bound on a fresh socket that replaces the old one
// only once it is bound; switching off keeps the socket and its datagrams
// flowing; the socket goes with the engine.
class UDP_ReceiverEngine : public Engine
{
    Q_OBJECT
public:
    // Room for the system's own largest message (64 joints with rotation and
    // length take about 3 KB); a longer datagram is cut to this.
    static constexpr int cellCapacity = 4096;
    // Datagrams read per socket notification, so that a flood never keeps
    // the thread from its timers and other sockets.
    static constexpr int maxDatagramsPerNotification = 64;

    UDP_ReceiverEngine(const QString &name, ResourcePtr factory);
    ~UDP_ReceiverEngine() override;

public slots:
    void onPortRequested(int port);
    void onNewData();

protected:
    bool switching(bool on) override;
    void createCells(Valve *valve, int count) override;

private:
    bool isBoundTo(int port) const;
    // Binds a fresh socket to port and swaps it in; on failure the old socket
    // stays as it was.
    bool bindSocket(int port);
    // False when the socket refused the read.
    bool readOne(Valve *out);

    MemberPtr<Valve> out;
    MemberPtr<IntKnob> port;
    std::unique_ptr<QUdpSocket> socket; // a child of this engine
    quint32 sequence = 0; // wraps; stored in cells as two's complement
};

} // namespace Media

MEDIA_DECLARE_PTR(UDP_ReceiverEngine)
