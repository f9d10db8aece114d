#include "UDP_SenderEngine.h"

#include "Cell.h"
#include "HostAddress.h"
#include "Inlet.h"

#include <QUdpSocket>

namespace Media {

UDP_SenderEngine::UDP_SenderEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , host(new StringKnob(QStringLiteral("host"), QString()))
    , port(new IntKnob(QStringLiteral("port"), 1026))
    , socket(new QUdpSocket(this))
{
    host->setRegExp(QRegExp(QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"),
                            Qt::CaseSensitive));
    port->setMinValue(1)->setMaxValue(65535);
    connect(host.data(), SIGNAL(valueRequested(QString)), this, SLOT(onHostRequested(QString)));
    announce();
}

UDP_SenderEngine::~UDP_SenderEngine()
{
    delete socket;
}

void UDP_SenderEngine::onHostRequested(const QString &text)
{
    if (parseHostAddress(text, &destination))
        host->setValue(text);
    else
        host->emitAll();
}

bool UDP_SenderEngine::sendDatagram(const Cell *cell)
{
    const int size = qBound(0, cell->size, cell->capacity);
    if (size > 0 && !cell->data)
        return false;
    const qint64 written = socket->writeDatagram(static_cast<const char *>(cell->data), size,
                                                 destination, quint16(port->value()));
    return written == size;
}

void UDP_SenderEngine::cellReceived(Valve *valve)
{
    const bool canSend = !destination.isNull() && port->value() > 0;
    bool failed = false;
    while (valve->cells.count() > 0) {
        ResourcePtr handle;
        valve->cells.popFront(handle);
        // After a failure the rest go back unsent, so none waits for a later
        // arrival.
        if (canSend && !failed && !sendDatagram(Valve::cellOf(handle))) {
            failed = true;
            setEngineStatus(EngineError, QStringLiteral("Sending of UDP datagram failed!"));
        }
        valve->send(handle); // back to the sender of the cell
    }
}

} // namespace Media
