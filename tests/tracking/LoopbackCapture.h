#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUdpSocket>

#include <memory>
#include <vector>

// UDP sockets of the test's thread bound to a run of consecutive free ports
// on one loopback address, collecting what arrives there.
class LoopbackCapture
{
public:
    struct Datagram
    {
        int port;
        QByteArray data;
    };

    // Binds `count` consecutive ports, trying a bounded number of free
    // starting ports picked by the system; false when none could be had.
    bool open(int count, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    ~LoopbackCapture();

    int basePort() const { return firstPort; }
    // Reads what is pending; waits, processing events, until at least
    // `count` datagrams have arrived in all (bounded to a few seconds).
    QList<Datagram> waitFor(int count);
    // All datagrams read so far, in order of arrival per socket.
    QList<Datagram> received() const { return datagrams; }
    // Gives pending datagrams a moment to arrive, then reads them all.
    QList<Datagram> settle();

private:
    void readPending();

    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    QList<Datagram> datagrams;
    int firstPort = 0;
};

// Runs /usr/bin/python3 on a script with arguments and input; returns an
// error text (empty on success) and stores the standard output.
QString runPython(const QString &script, const QStringList &arguments, const QByteArray &input,
                  QByteArray *output);
