#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class QUdpSocket;

// A UDP port on every local address that was free a moment ago (bound to port 0 and
// read back), for a test engine to bind.
quint16 freeLoopbackPort();

// The datagrams that reach socket until `expected` have come or a few
// seconds have passed; processes events meanwhile.
QList<QByteArray> receiveDatagrams(QUdpSocket &socket, int expected);
