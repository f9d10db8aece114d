#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUdpSocket>

#include <cstdint>
#include <memory>

// A reader of FreeD messages of type 0xD1 written from the public layout,
// apart from the sender: 29 bytes, the type, the camera id, eight 24-bit
// big-endian two's-complement fields (pan, tilt, roll, x, y, z, zoom, focus),
// two spare bytes and a checksum of 0x40 minus the byte sum modulo 256.
namespace FreeD {

struct Message
{
    bool valid = false; // size, type and checksum all right
    int camera = -1;
    // pan, tilt, roll in 1/32768 degree; x, y, z in 1/64 mm; zoom, focus in counts
    std::int32_t fields[8] = {};
};

inline Message decode(const QByteArray &datagram)
{
    Message m;
    if (datagram.size() != 29 || std::uint8_t(datagram[0]) != 0xD1)
        return m;
    unsigned sum = 0;
    for (int i = 0; i < 28; ++i)
        sum += std::uint8_t(datagram[i]);
    if (std::uint8_t(0x40 - sum) != std::uint8_t(datagram[28]))
        return m;
    m.camera = std::uint8_t(datagram[1]);
    for (int f = 0; f < 8; ++f) {
        const int at = 2 + 3 * f;
        std::int32_t v = std::uint8_t(datagram[at]) << 16 | std::uint8_t(datagram[at + 1]) << 8
                         | std::uint8_t(datagram[at + 2]);
        if (v & 0x800000)
            v -= 0x1000000;
        m.fields[f] = v;
    }
    m.valid = true;
    return m;
}

// Sockets bound to `count` consecutive free ports of a loopback address, in
// the thread that makes them.
class PortBlock
{
public:
    PortBlock(int count, const QHostAddress &address = QHostAddress::LocalHost)
    {
        // A few tries: another process may take a port of the block.
        for (int attempt = 0; attempt < 20 && sockets.isEmpty(); ++attempt)
            tryBind(count, address);
    }

    bool isBound() const { return !sockets.isEmpty(); }
    quint16 base() const { return sockets.isEmpty() ? 0 : sockets.first()->localPort(); }

    // The next datagram on port base() + i, or an empty array after 10 s.
    QByteArray next(int i)
    {
        QUdpSocket &socket = *sockets.at(i);
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(10000))
            return QByteArray();
        QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        return datagram;
    }

private:
    void tryBind(int count, const QHostAddress &address)
    {
        QList<std::shared_ptr<QUdpSocket>> bound;
        bound << std::make_shared<QUdpSocket>();
        if (!bound.first()->bind(address, 0))
            return;
        const int first = bound.first()->localPort();
        if (first + count > 65536)
            return;
        for (int i = 1; i < count; ++i) {
            bound << std::make_shared<QUdpSocket>();
            if (!bound.last()->bind(address, quint16(first + i)))
                return;
        }
        sockets = bound;
    }

    QList<std::shared_ptr<QUdpSocket>> sockets;
};

} // namespace FreeD
