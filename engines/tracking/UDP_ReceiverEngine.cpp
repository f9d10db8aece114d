#include "UDP_ReceiverEngine.h"

#include "AbstractTimer.h"
#include "Cell.h"
#include "Outlet.h"
#include "RecordCells.h"

#include <QUdpSocket>

MEDIA_REGISTER_PTR(UDP_ReceiverEngine)

namespace Media {

namespace {

const char *const bindFailed = "Cannot bind to UDP port";

} // namespace

UDP_ReceiverEngine::UDP_ReceiverEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , out(new Outlet(QStringLiteral("out")))
    , port(new IntKnob(QStringLiteral("port"), 1025))
{
    port->setMinValue(1)->setMaxValue(65535);
    connect(port.data(), &IntKnob::valueRequested, this, &UDP_ReceiverEngine::onPortRequested);
    announce();
}

UDP_ReceiverEngine::~UDP_ReceiverEngine() = default;

bool UDP_ReceiverEngine::isBoundTo(int p) const
{
    return socket && socket->state() == QAbstractSocket::BoundState && socket->localPort() == p;
}

bool UDP_ReceiverEngine::bindSocket(int p)
{
    auto fresh = std::make_unique<QUdpSocket>(this);
    if (!fresh->bind(QHostAddress::Any, quint16(p)))
        return false;
    connect(fresh.get(), &QUdpSocket::readyRead, this, &UDP_ReceiverEngine::onNewData);
    socket = std::move(fresh);
    // Datagrams may have arrived before the connection was made.
    if (socket->hasPendingDatagrams())
        QMetaObject::invokeMethod(this, &UDP_ReceiverEngine::onNewData, Qt::QueuedConnection);
    return true;
}

bool UDP_ReceiverEngine::switching(bool on)
{
    if (!on || isBoundTo(port->value()) || bindSocket(port->value()))
        return true;
    setEngineStatus(EngineError, QString::fromLatin1(bindFailed));
    // The knob names the port still delivering, so that asking for the
    // refused one again tries the bind again.
    if (socket && socket->state() == QAbstractSocket::BoundState)
        port->setValue(socket->localPort());
    return false;
}

void UDP_ReceiverEngine::onPortRequested(int p)
{
    if (status == EngineOff) {
        port->setValue(p);
        return;
    }
    if (!isBoundTo(p) && !bindSocket(p)) {
        setEngineStatus(EngineError, QString::fromLatin1(bindFailed));
        port->emitAll();
        return;
    }
    endAlarm();
    port->setValue(p);
}

void UDP_ReceiverEngine::onNewData()
{
    Valve *valve = out.data();
    if (!valve)
        return; // removed
    // The first read happens even when nothing seems pending: a notification
    // left unanswered by a read keeps the socket from ever notifying again.
    for (int i = 0; i < maxDatagramsPerNotification && socket; ++i) {
        if (i > 0 && !socket->hasPendingDatagrams())
            return;
        if (!readOne(valve))
            return;
    }
}

bool UDP_ReceiverEngine::readOne(Valve *valve)
{
    const qint64 now = timer->now();
    Cell *cell = valve->freeCell();
    if (!cell) {
        char discard;
        return socket->readDatagram(&discard, 1) >= 0; // dropped: the sequence stays
    }
    const qint64 n = socket->readDatagram(static_cast<char *>(cell->data), cell->capacity);
    if (n < 0)
        return false; // the cell stays free
    cell->size = int(n);
    cell->stamp(now, int(sequence++), 0);
    valve->send(valve->takeCell()); // the cell comes back through cellReceived on "out"
    return true;
}

void UDP_ReceiverEngine::createCells(Valve *valve, int count)
{
    RecordCells::create<char>(valve, count, cellCapacity);
}

} // namespace Media
