/*
 * Keeps the host and port knobs together with the address and socket that datagrams are sent
 * through.
 */
#include "UdpDestination.h"

#include "HostAddress.h"

namespace Media {

UdpDestination::UdpDestination(const QHostAddress &initial, int defaultPort, int lowestPort)
    : hostKnob(new StringKnob(QStringLiteral("host"), QString()))
    , portKnob(new IntKnob(QStringLiteral("port"), defaultPort))
    , address(initial)
    , socket(std::make_unique<QUdpSocket>())
{
    portKnob->setMinValue(lowestPort)->setMaxValue(65535);
}

void UdpDestination::requestHost(const QString &text)
{
    if (parseHostAddress(text, &address))
        hostKnob->setValue(text);
    else
        hostKnob->emitAll();
}

bool UdpDestination::isSet() const
{
    return !address.isNull() && portKnob->value() > 0;
}

bool UdpDestination::send(const char *data, qint64 size, int portOffset)
{
    // Wraps past 65535: port 65535 with offset 2 goes to port 1.
    const quint16 to = quint16((portKnob->value() + portOffset) % 65536);
    // A short write and an error (-1) both count as failure.
    return socket->writeDatagram(data, size, address, to) == size;
}

} // namespace Media
