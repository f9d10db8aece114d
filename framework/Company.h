#pragma once

#include "Ptr.h"
#include "Resource.h"

#include <QList>

#include <mutex>

namespace Media {

class AbstractScheduler;
class AbstractTimer;
class Factory;

// The root of the resource tree: owns every factory. Lives in the thread that
// makes it (the GUI thread); factories of other threads call only the methods
// marked "any thread", which take the company's mutex.
class Company : public Resource
{
    Q_OBJECT
public:
    Company();
    ~Company() override;

    // Any thread (the factory's own): the factory list with its signals.
    void addFactory(Ptr<Factory> factory);
    void removeFactory(Ptr<Factory> factory);
    // Any thread: a copy of the factory list.
    QList<ResourcePtr> factories() const;
    // Any thread (the reporting factory's): all its engines are off.
    void factorySwitchedOff(Ptr<Factory> factory);

    AbstractTimer *timer = nullptr; // owned; each factory clones it
    AbstractScheduler *scheduler = nullptr; // owned; each factory clones it

signals:
    void switchedOff();

private:
    // Guarded by mutex, together with the children list.
    mutable std::mutex mutex;
    bool switchingOff = false;
    int pendingFactories = 0;
};

} // namespace Media

MEDIA_DECLARE_PTR(Company)
