/*
 * Sends each inlet cell as one datagram through UdpDestination and returns the cell to its sender.
 * The host knob gets an IPv4 dotted-quad pattern, and its requests go to UdpDestination, which
 * takes only text it parses as an address.
 */
#include "UDP_SenderEngine.h"

#include "Cell.h"
#include "Inlet.h"
#include "StringKnob.h"

MEDIA_REGISTER_PTR(UDP_SenderEngine)

namespace Media {

UDP_SenderEngine::UDP_SenderEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , destination(QHostAddress::LocalHost, 1026, 1)
{
    destination.host()->setRegExp(
            QRegExp(QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"),
                    Qt::CaseSensitive));
    connect(destination.host(), &StringKnob::valueRequested, this,
            &UDP_SenderEngine::onHostRequested);
    announce();
}

void UDP_SenderEngine::onHostRequested(const QString &text)
{
    destination.requestHost(text);
}

bool UDP_SenderEngine::sendDatagram(const Cell *cell)
{
    // Clamped so that a size past the capacity never reads beyond the buffer, and a negative size
    // sends an empty datagram.
    const int size = qBound(0, cell->size, cell->capacity);
    if (size > 0 && !cell->data)
        return false;
    return destination.send(static_cast<const char *>(cell->data), size);
}

void UDP_SenderEngine::cellReceived(Valve *valve)
{
    // Checked once per batch: with no address or no port, cells go back unsent and no error is
    // set.
    const bool canSend = destination.isSet();
    bool failed = false;
    while (valve->cells.count() > 0) {
        ResourcePtr handle = valve->takeCell();
        // After a failure the rest go back unsent, so none waits for a later
        // arrival.
        if (canSend && !failed && !sendDatagram(Valve::cellOf(handle))) {
            failed = true;
            setEngineStatus(EngineError, QStringLiteral("Sending of UDP datagram failed!"));
        }
        valve->send(handle); // back to the sender of the cell
    }
}

} // namespace Media
