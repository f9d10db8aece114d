#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Runs tracking_peer.py under /usr/bin/python3 (the Debian python3-msgpack).
// Messages are JSON texts, one per datagram. Each call returns empty (or
// false) when the peer does not finish cleanly.
namespace TrackingPeer {

QList<QByteArray> pack(const QStringList &messages);
bool send(quint16 port, const QStringList &messages);
QStringList unpack(const QList<QByteArray> &datagrams);
// The serialization tests' peer: each datagram's value in TreeText's value
// notation.
QStringList valueTexts(const QList<QByteArray> &datagrams);

} // namespace TrackingPeer
