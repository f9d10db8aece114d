#include "Resource.h"

#include "DebugSwitch.h"
#include "Handover.h"
#include "JobEvent.h"

#include <QDebug>
#include <QThread>

#include <limits>
#include <mutex>

namespace Media {

namespace {

const DebugSwitch debugResource("DEBUG_MEDIA_RESOURCE");
// The alias lets childAdded(ResourcePtr) and childRemoved(ResourcePtr) cross threads.
[[maybe_unused]] const int resourcePtrTypeId = qRegisterMetaType<ResourcePtr>("ResourcePtr");

// The count of an object whose last handle went; a handle made from a raw
// pointer after that finds a negative count and must not bring it back.
constexpr int releasedMark = std::numeric_limits<int>::min() / 2;

struct Registry
{
    std::mutex mutex;
    QList<Resource *> resources; // guarded by mutex
    std::atomic<bool> tracking{ debugResource.isOn() };
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

[[noreturn]] void fatalRevival()
{
    qFatal("%s", "Handle made to a resource after its last handle was released!");
}

} // namespace

Resource::Resource(ResourcePtr parent)
    : QObject(parent.data())
    , parent(std::move(parent))
{
    Registry &r = registry();
    if (r.tracking.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.resources.append(this);
    }
}

Resource::~Resource()
{
    // acquire: pairs with the release in release(), whose thread may not be
    // this one, so every use through handles happens before what follows.
    const int count = refCount.load(std::memory_order_acquire);
    if (count != 0 && count != releasedMark)
        qFatal("%s", (objectDescription()
                      + " is being destroyed despite non-zero reference counter value!")
                             .constData());
    if (!isRemoved)
        qWarning("%s",
                 (objectDescription() + " was not removed before being destroyed!").constData());
    setParent(nullptr);
    if (debugResource)
        trace() << "-> destroyed";
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.resources.removeOne(this);
    }
    emit destroyed();
    children.clear();
    parent.reset();
}

void Resource::announce()
{
    if (isAnnounced)
        return;
    isAnnounced = true;
    if (parent)
        parent->addChild(this);
}

void Resource::addChild(ResourcePtr child)
{
    children.append(child);
    emit childAdded(child);
}

void Resource::removeChild(ResourcePtr child)
{
    if (children.removeOne(child))
        emit childRemoved(child);
}

void Resource::remove()
{
    if (isRemoved)
        return;
    isRemoved = true;
    if (debugResource)
        trace() << "-> removing";
    const ResourcePtr self(this); // the object must survive its own removal
    if (parent)
        parent->removeChild(self);
    emit removed();
    while (!children.isEmpty()) {
        const ResourcePtr child = children.takeLast();
        child->remove();
        emit childRemoved(child);
    }
    if (debugResource)
        trace() << "-> removed";
}

bool Resource::event(QEvent *e)
{
    return JobEvent::handle(e) || QObject::event(e);
}

int Resource::referenceCount() const
{
    return refCount.load(std::memory_order_relaxed);
}

void Resource::retain() const
{
    // relaxed: a new handle is made from one that exists, which orders it.
    if (refCount.fetch_add(1, std::memory_order_relaxed) < 0)
        fatalRevival();
}

void Resource::release() const
{
    // acq_rel: the release half orders this handle's uses before the
    // deletion; the acquire half, in the thread that lets go last, orders
    // every other handle's uses before it.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    int expected = 0;
    // release: pairs with the acquire load in ~Resource in the owning thread.
    if (!refCount.compare_exchange_strong(expected, releasedMark, std::memory_order_acq_rel))
        fatalRevival();
    const_cast<Resource *>(this)->destroy();
}

void Resource::destroy()
{
    const bool own = thread() == QThread::currentThread();
    if (debugResource)
        trace() << "-> destroying" << (own ? "now" : "later");
    if (own) {
        delete this;
        return;
    }
    // deleteLater, with the event handed over: the owner's thread then sees
    // this thread's last uses before the destructors free what they read.
    postHandedOver(this, new QDeferredDeleteEvent);
}

QList<Resource *> Resource::allResources()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.resources;
}

void Resource::enableTracking(bool on)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.tracking.store(on, std::memory_order_relaxed);
}

QDebug Resource::trace() const
{
    QDebug line = qDebug() << "Resource of type" << metaObject()->className();
    if (!objectName().isEmpty())
        line << "named" << objectName();
    return line;
}

QByteArray Resource::objectDescription() const
{
    QByteArray text = QByteArray("Object of type ") + metaObject()->className();
    if (!objectName().isEmpty())
        text += " named " + objectName().toUtf8();
    return text;
}

} // namespace Media
