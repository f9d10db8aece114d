#include "LoopbackPort.h"

#include <QUdpSocket>

quint16 freeLoopbackPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}
