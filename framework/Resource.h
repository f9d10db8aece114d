#pragma once

#include "ResourcePtr.h"

#include <QList>
#include <QObject>

#include <atomic>

class QDebug;

namespace Media {

// The base of every framework object.
//
// Life: constructed with count 0 and not yet a child of its parent; the
// constructor that completes the object ends with announce(), which lists it
// in its parent's children. remove() ends its working life once: it leaves its
// parent's list and removes its children, last-added first. The object is
// deleted when its last handle goes, in its own thread: at once when that is
// the releasing thread, otherwise through its thread's event loop.
//
// Lives in one thread and is used only there, except for the reference count,
// which handles change from any thread.
class Resource : public QObject
{
    Q_OBJECT
public:
    explicit Resource(ResourcePtr parent);
    ~Resource() override;

    Resource(const Resource &) = delete;
    Resource &operator=(const Resource &) = delete;

    void announce();
    void addChild(ResourcePtr child);
    void removeChild(ResourcePtr child);

    bool event(QEvent *e) override;

    // Any thread. For checks and diagnostics only: the value may change at once.
    int referenceCount() const;

    // Any thread; called by handles.
    void retain() const;
    void release() const;

    // Any thread: a copy of the registry of live resources.
    static QList<Resource *> allResources();
    // Any thread.
    static void enableTracking(bool on);

public slots:
    virtual void remove();

signals:
    void removed();
    void destroyed();
    void childAdded(ResourcePtr child);
    void childRemoved(ResourcePtr child);

public:
    // Object thread only.
    ResourcePtr parent;
    QList<ResourcePtr> children;
    bool isAnnounced = false;
    bool isRemoved = false;

protected:
    void destroy();

private:
    QDebug trace() const;
    QByteArray objectDescription() const;

    // Handles change it in any thread; see retain() and release().
    mutable std::atomic<int> refCount{ 0 };
};

} // namespace Media
