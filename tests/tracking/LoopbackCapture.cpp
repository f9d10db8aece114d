/*
 * Collects UDP datagrams on a run of consecutive loopback ports, and runs a Python peer for tests.
 * open binds the sockets. waitFor and settle then pump the event loop and drain every socket
 * through readPending into one list, which holds everything read since open. runPython feeds a
 * script its input on standard input and hands back its output or an error text.
 */
#include "LoopbackCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QUdpSocket>

namespace {

constexpr int portAttempts = 20;
constexpr int waitMilliseconds = 5000;
constexpr int settleMilliseconds = 200;

} // namespace

bool LoopbackCapture::open(int count, const QHostAddress &address)
{
    // The system picks the first port. When one of the following ports is taken, or the run would
    // pass 65535, the whole run is dropped and a new start is tried. A failure to bind even port 0
    // ends the call at once.
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        sockets.clear();
        auto first = std::make_unique<QUdpSocket>();
        if (!first->bind(address, 0))
            return false;
        const int base = first->localPort();
        sockets.push_back(std::move(first));
        for (int i = 1; i < count && base + i <= 65535; ++i) {
            auto next = std::make_unique<QUdpSocket>();
            if (!next->bind(address, quint16(base + i)))
                break;
            sockets.push_back(std::move(next));
        }
        if (int(sockets.size()) == count) {
            firstPort = base;
            return true;
        }
    }
    sockets.clear();
    return false;
}

LoopbackCapture::~LoopbackCapture() = default;

void LoopbackCapture::readPending()
{
    for (const auto &socket : sockets) {
        while (socket->hasPendingDatagrams()) {
            QByteArray data(int(socket->pendingDatagramSize()), '\0');
            const qint64 n = socket->readDatagram(data.data(), data.size());
            // A failed read returns -1, which leaves an empty datagram here rather than a negative
            // size.
            data.resize(int(qMax<qint64>(n, 0)));
            datagrams.append({ socket->localPort(), data });
        }
    }
}

QList<LoopbackCapture::Datagram> LoopbackCapture::waitFor(int count)
{
    const QDeadlineTimer deadline(waitMilliseconds);
    readPending();
    // The count covers every datagram gathered since open, not only new ones, so a second call
    // with the same count returns at once.
    while (datagrams.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
        readPending();
    }
    return datagrams;
}

QList<LoopbackCapture::Datagram> LoopbackCapture::settle()
{
    const QDeadlineTimer deadline(settleMilliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    readPending();
    return datagrams;
}

QString runPython(const QString &script, const QStringList &arguments, const QByteArray &input,
                  QByteArray *output)
{
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), QStringList{ script } + arguments);
    if (!peer.waitForStarted(10000))
        return QStringLiteral("python did not start");
    peer.write(input);
    peer.closeWriteChannel();
    // A script that hangs is killed after a minute, and its output is then not stored.
    if (!peer.waitForFinished(60000)) {
        peer.kill();
        peer.waitForFinished();
        return QStringLiteral("python timed out");
    }
    if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(peer.readAllStandardError());
    *output = peer.readAllStandardOutput();
    return QString();
}
