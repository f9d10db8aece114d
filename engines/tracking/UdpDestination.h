#pragma once

#include "IntKnob.h"
#include "MemberPtr.h"
#include "StringKnob.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <memory>

namespace Media {

// Where an engine sends its UDP datagrams: its knobs "host" and "port", the
// address the host knob last accepted, and the socket. Made in the engine's
// constructor, whose panel takes the knobs and whose removal lets go of
// them; lives in the engine's thread.
class UdpDestination
{
public:
    // Makes the knobs in the engine under construction: "host" empty, "port"
    // at `defaultPort` in `lowestPort` to 65535. Datagrams go to `initial`
    // until a host is accepted; to a null address nothing is sent.
    UdpDestination(const QHostAddress &initial, int defaultPort, int lowestPort);

    StringKnob *host() const { return hostKnob.data(); }
    IntKnob *port() const { return portKnob.data(); }

    // Answers a request of the host knob: a literal IPv4 or IPv6 address is
    // taken, and the knob with it; anything else makes the knob announce its
    // value again and leaves the address as it was.
    void requestHost(const QString &text);
    // An address to send to and a port above 0.
    bool isSet() const;
    // One datagram to the port + `portOffset`, modulo 65536; true when it
    // went out whole.
    bool send(const char *data, qint64 size, int portOffset = 0);

private:
    MemberPtr<StringKnob> hostKnob;
    MemberPtr<IntKnob> portKnob;
    QHostAddress address;
    std::unique_ptr<QUdpSocket> socket;
};

} // namespace Media
