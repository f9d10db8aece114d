#include "LoopbackPort.h"

#include <QTest>
#include <QUdpSocket>

quint16 freeLoopbackPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

QList<QByteArray> receiveDatagrams(QUdpSocket &socket, int expected)
{
    QList<QByteArray> datagrams;
    QTest::qWaitFor(
            [&] {
                while (socket.hasPendingDatagrams()) {
                    QByteArray bytes(int(socket.pendingDatagramSize()), Qt::Uninitialized);
                    socket.readDatagram(bytes.data(), bytes.size());
                    datagrams.append(bytes);
                }
                return datagrams.size() >= expected;
            },
            5000);
    return datagrams;
}
