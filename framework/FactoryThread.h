#pragma once

#include "Ptr.h"

#include <QSemaphore>
#include <QThread>

namespace Media {
class Company;
class Factory;
} // namespace Media

// Run in the new factory's thread before the factory is handed to the starter.
using FactoryInitCallback = void (*)(Media::Ptr<Media::Factory> &factory);

// The thread of one factory. run() makes the factory in the new thread, runs
// the callback there, then signals the start semaphore and serves the
// factory's events until the factory's destruction ends the event loop. The
// object deletes itself once the thread has finished; nobody joins it.
class FactoryThread : public QThread
{
public:
    explicit FactoryThread(const QString &name);

    // Starts the thread and blocks until the factory exists and the callback
    // has run; returns the factory, moved out of this object. Call once.
    Media::Ptr<Media::Factory> startFactory(QThread::Priority priority);

    Media::Ptr<Media::Company> company;
    Media::Ptr<Media::Factory> factory;
    FactoryInitCallback initCallback = nullptr;
    QSemaphore startSemaphore;

protected:
    void run() override;
};
