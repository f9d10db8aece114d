#pragma once

#include "Engine.h"
#include "MemberPtr.h"
#include "UdpDestination.h"
#include "Valve.h"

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

public slots:
    void onHostRequested(const QString &text);

protected:
    void cellReceived(Valve *valve) override;

private:
    // True when the datagram went out whole.
    bool sendDatagram(const Cell *cell);

    MemberPtr<Valve> in;
    UdpDestination destination;
};

} // namespace Media

MEDIA_DECLARE_PTR(UDP_SenderEngine)
