/*
 * Helpers for UDP tests: a port number that was free when probed, and a loop that gathers
 * datagrams from a socket up to a count.
 */
#include "LoopbackPort.h"

#include <QDebug>
#include <QTest>
#include <QUdpSocket>

quint16 freeLoopbackPort()
{
    QUdpSocket probe;
    // The probe closes on return, so another process may take the port before the test binds it.
    if (!probe.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

QList<QByteArray> receiveDatagrams(QUdpSocket &socket, int expected)
{
    QList<QByteArray> datagrams;
    // Datagrams read before the timeout are kept, so a short list is returned along with the
    // warning.
    const bool complete = QTest::qWaitFor(
            [&] {
                while (socket.hasPendingDatagrams()) {
                    QByteArray bytes(int(socket.pendingDatagramSize()), Qt::Uninitialized);
                    socket.readDatagram(bytes.data(), bytes.size());
                    datagrams.append(bytes);
                }
                return datagrams.size() >= expected;
            },
            5000);
    if (!complete)
        qWarning() << "received" << datagrams.size() << "of" << expected << "datagrams";
    return datagrams;
}
