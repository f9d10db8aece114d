// Deliberately racy: an engine's destroyCell hook bumps a plain int in the
// main thread while a worker thread bumps it too. The hook is reached from
// Qt's deletion of a slot object that held the cell's last handle, so a
// suppression matching any frame of that deletion hides this race.
// Built only for the CI self-check that ThreadSanitizer still reports it.
#include "Cell.h"
#include "Company.h"
#include "Engine.h"
#include "Factory.h"
#include "Outlet.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

namespace {

int counter = 0;

class CanaryEngine : public Media::Engine
{
public:
    explicit CanaryEngine(Media::ResourcePtr factory)
        : Engine(QStringLiteral("canary"), factory)
    {
        new Media::Outlet(QStringLiteral("out"));
        announce();
    }

protected:
    void destroyCell(Media::Valve *, Media::Cell *) override { ++counter; }
};

// In the cell's thread, where its last release deletes it: a connection whose
// slot object captured the handle is ended while its signal is being emitted,
// so Qt deletes the slot object when the emission is over.
void releaseThroughSlotObject(Media::ResourcePtr cell)
{
    QObject sender;
    QObject context;
    QMetaObject::Connection connection;
    connection = QObject::connect(&sender, &QObject::objectNameChanged, &context,
                                  [held = std::move(cell), &connection] {
                                      QObject::disconnect(connection);
                                  });
    sender.setObjectName(QStringLiteral("emitted"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Media::Ptr<Media::Company> company(new Media::Company);
    const Media::Ptr<Media::Factory> factory(
            new Media::Factory(QStringLiteral("main"), company, false));
    const Media::Ptr<Media::Engine> engine(new CanaryEngine(factory));
    const Media::Ptr<Media::Valve> outlet = engine->outlet(0);
    new Media::Cell(outlet, nullptr, 0);
    Media::ResourcePtr cell = outlet->takeCell();
    cell->remove(); // off the outlet's children: the handle taken is the last
    std::thread worker([] { ++counter; });
    releaseThroughSlotObject(std::move(cell));
    worker.join();
    std::printf("%d\n", counter);
    engine->remove();
    factory->remove();
    company->remove();
    return 0;
}
