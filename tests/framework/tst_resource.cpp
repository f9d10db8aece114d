/*
 * Tests the reference-counted Resource base through Probe objects. It covers removal order over
 * trees, announcing to a parent, child signals through queued connections made by signature, a
 * child keeping its parent alive, the thread that deletes, warnings on unremoved objects, fatal
 * messages and the DEBUG_MEDIA_RESOURCE trace switch. Cases that end the process are child entries
 * registered with TestSupport::ChildRegistration and launched by runChild; the parent test matches
 * their standard error. Tree builds a probe hierarchy from text and logs removed and childRemoved
 * signals in the order they are emitted.
 */
#include "ChildProcess.h"
#include "Probe.h"
#include "WorkerThread.h"

#include <QtTest>

#include <atomic>
#include <thread>

using Media::OtherProbe;
using Media::Probe;
using Media::Ptr;
using Media::Resource;
using Media::ResourcePtr;

namespace {

// Releases the handle in a thread of its own.
void releaseElsewhere(ResourcePtr &handle)
{
    // The handle is moved into the thread, leaving the caller's empty. join makes sure the release
    // has happened when this returns.
    std::thread([h = std::move(handle)]() mutable { h.reset(); }).join();
}

// A tree from text such as "root(a(a1 a2) b)": every node a named Probe,
// announced to its parent in the order written, kept alive by 'nodes'.
class Tree
{
public:
    // Top-level nodes get a null parent.
    explicit Tree(const QString &text) { parse(text, ResourcePtr()); }
    // A parent and its children hold each other until removed.
    ~Tree()
    {
        for (const ResourcePtr &node : qAsConst(nodes)) {
            // Only roots are removed, since removing a node also removes its subtree.
            if (node->parent.isNull())
                node->remove();
        }
    }

    QMap<QString, ResourcePtr> nodes;
    QStringList log; // "removed X" and "X lost Y", in emission order

private:
    int parse(const QString &text, const ResourcePtr &parent, int at = 0)
    {
        // Parsing stops at ')' or at the end and returns that index, and the caller steps past the
        // ')'. For "root(a b)", the outer call reads root and recurses at 5; the inner call reads
        // a and b and returns 8; the outer call continues at 9 and ends.
        while (at < text.size() && text[at] != ')') {
            if (text[at] == ' ') {
                ++at;
                continue;
            }
            int end = at;
            while (end < text.size() && text[end].isLetterOrNumber())
                ++end;
            const QString name = text.mid(at, end - at);
            ResourcePtr node(new Probe(parent, name));
            // Construction alone does not list the node in its parent; announce does.
            node->announce();
            watch(node);
            nodes.insert(name, node);
            at = end;
            if (at < text.size() && text[at] == '(')
                at = parse(text, node, at + 1) + 1;
        }
        return at;
    }

    void watch(const ResourcePtr &node)
    {
        Resource *r = node.data();
        const QString name = r->objectName();
        // The handlers capture this, so the Tree must outlive every signal it logs.
        QObject::connect(r, &Resource::removed, [this, name] { log << "removed " + name; });
        QObject::connect(r, &Resource::childRemoved, [this, name](const ResourcePtr &child) {
            log << name + " lost " + child->objectName();
        });
    }
};

// Child entries: each ends the process, or prints the debug lines of one
// object's life.

TestSupport::ChildRegistration nullResourcePtr("nullResourcePtr", [] {
    // Dereferencing a null base handle must end the process.
    ResourcePtr().operator->();
    return 0;
});

TestSupport::ChildRegistration nullTypedPtr("nullTypedPtr", [] {
    Ptr<Probe>()->objectName();
    return 0;
});

TestSupport::ChildRegistration wrongTypedPtr("wrongTypedPtr", [] {
    Ptr<Probe> probe(new Probe);
    // Assigning through the base reference gives the typed handle an OtherProbe, which it reports
    // as null on dereference.
    static_cast<ResourcePtr &>(probe) = ResourcePtr(new OtherProbe);
    probe->objectName();
    return 0;
});

TestSupport::ChildRegistration castFromNull("castFromNull", [] {
    // Converting a null base handle to a typed one is fatal, not a quiet null.
    Ptr<Probe> probe(ResourcePtr{});
    return 0;
});

TestSupport::ChildRegistration castFromWrongType("castFromWrongType", [] {
    Ptr<OtherProbe> other(new OtherProbe);
    Ptr<Probe> probe(other);
    return 0;
});

TestSupport::ChildRegistration destroyedWithHandles("destroyedWithHandles", [] {
    // The percent sign checks that the name is printed literally in the fatal message.
    auto *raw = new Probe({}, QStringLiteral("50% done"));
    ResourcePtr handle(raw);
    raw->remove();
    // Deleted while a handle still holds it.
    delete raw;
    return 0;
});

TestSupport::ChildRegistration revivedAfterLastRelease("revivedAfterLastRelease", [] {
    auto *raw = new Probe;
    ResourcePtr handle(raw);
    raw->remove();
    releaseElsewhere(handle); // deletion now waits for this thread's event loop
    // Making a handle after the last one was released is fatal.
    ResourcePtr revived(raw);
    return 0;
});

TestSupport::ChildRegistration traceLife("traceLife", [] {
    ResourcePtr here(new Probe({}, QStringLiteral("here")));
    ResourcePtr away(new Probe({}, QStringLiteral("away")));
    here->remove();
    away->remove();
    // here is released on its own thread and destroyed at once; away is released elsewhere and
    // waits for the deferred delete sent below.
    here.reset();
    releaseElsewhere(away);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
});

} // namespace

// Collects handles that arrive through queued connections made by signature.
class Collector : public QObject
{
    Q_OBJECT
public slots:
    // Taking the handle by value lets the SIGNAL/SLOT signature match the registered ResourcePtr
    // type.
    void take(ResourcePtr child) { received << child; }

public:
    QList<ResourcePtr> received;
};

class TestResource : public QObject
{
    Q_OBJECT
private slots:
    void removalOrder_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QStringList>("removeCalls");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("alone") << "solo" << QStringList{ "solo" } << QStringList{ "removed solo" };
        // Children are removed last-added first, and each leaves the parent's list after its own
        // removal.
        QTest::newRow("last-added first")
                << "root(a b c)" << QStringList{ "root" }
                << QStringList{ "removed root", "removed c", "root lost c", "removed b",
                                "root lost b",  "removed a", "root lost a" };
        QTest::newRow("whole subtree before the next")
                << "root(a(a1 a2) b(b1(b11)))" << QStringList{ "root" }
                << QStringList{ "removed root", "removed b", "removed b1",  "removed b11",
                                "b1 lost b11",  "b lost b1", "root lost b", "removed a",
                                "removed a2",   "a lost a2", "removed a1",  "a lost a1",
                                "root lost a" };
        // Removing an inner node first reports its parent's loss, then the node's own removal.
        QTest::newRow("inner node leaves its parent first")
                << "root(a(a1) b)" << QStringList{ "a" }
                << QStringList{ "root lost a", "removed a", "removed a1", "a lost a1" };
        // Repeated removal, and removal of a descendant already removed, log nothing more.
        QTest::newRow("removed twice")
                << "root(a(a1) b)" << QStringList{ "a", "a", "a1" }
                << QStringList{ "root lost a", "removed a", "removed a1", "a lost a1" };
    }

    void removalOrder()
    {
        QFETCH(QString, tree);
        QFETCH(QStringList, removeCalls);
        QFETCH(QStringList, expected);
        Tree t(tree);
        for (const QString &name : removeCalls)
            t.nodes.value(name)->remove();
        QCOMPARE(t.log, expected);
        for (auto it = t.nodes.cbegin(); it != t.nodes.cend(); ++it) {
            const bool removed = expected.contains("removed " + it.key());
            QCOMPARE(it.value()->isRemoved, removed);
            if (removed)
                QVERIFY(it.value()->children.isEmpty());
        }
    }

    void announceListsOnce()
    {
        ResourcePtr parent(new Probe);
        QSignalSpy added(parent.data(), &Resource::childAdded);
        ResourcePtr a(new Probe(parent));
        ResourcePtr b(new Probe(parent));
        QVERIFY(parent->children.isEmpty()); // constructed, not yet announced
        b->announce();
        a->announce();
        // A second announce neither duplicates the entry nor signals again.
        b->announce();
        QCOMPARE(parent->children, (QList<ResourcePtr>{ b, a }));
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.at(0).at(0).value<ResourcePtr>(), b);
        QCOMPARE(added.at(1).at(0).value<ResourcePtr>(), a);
        parent->remove();
    }

    void childSignalsQueueAcrossThreads()
    {
        ResourcePtr parent(new Probe);
        Collector added;
        Collector removed;
        QVERIFY(connect(parent.data(), SIGNAL(childAdded(ResourcePtr)), &added,
                        SLOT(take(ResourcePtr)), Qt::QueuedConnection));
        QVERIFY(connect(parent.data(), SIGNAL(childRemoved(ResourcePtr)), &removed,
                        SLOT(take(ResourcePtr)), Qt::QueuedConnection));
        ResourcePtr child(new Probe(parent));
        child->announce();
        child->remove();
        // Queued, so nothing arrives until events are processed.
        QVERIFY(added.received.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(added.received, QList<ResourcePtr>{ child });
        QCOMPARE(removed.received, QList<ResourcePtr>{ child });
        QCOMPARE(QMetaType::type("ResourcePtr"), qMetaTypeId<ResourcePtr>());
        // Both the short name and the full typed names must be registered.
        QCOMPARE(QMetaType::typeName(qMetaTypeId<ResourcePtr>()), "Media::ResourcePtr");
        QCOMPARE(QMetaType::typeName(Ptr<Probe>::typeId()), "Media::Ptr<Media::Probe>");
        parent->remove();
    }

    void childKeepsRemovedParentAlive()
    {
        ResourcePtr parent(new Probe);
        ResourcePtr child(new Probe(parent));
        child->announce();
        QStringList destroyed;
        connect(parent.data(), &Resource::destroyed, [&] { destroyed << "parent"; });
        connect(child.data(), &Resource::destroyed, [&] { destroyed << "child"; });
        parent->remove();
        parent.reset();
        QVERIFY(destroyed.isEmpty());
        // The child's handle is the only one left on the parent.
        QCOMPARE(child->parent->referenceCount(), 1);
        child.reset();
        // Releasing the child destroys it first, then the parent it was keeping alive.
        QCOMPARE(destroyed, (QStringList{ "child", "parent" }));
    }

    // The last handle goes in a third thread while the owner is busy; the
    // deletion waits for the owner's event loop and happens there.
    void deletedInItsOwnThread_data()
    {
        QTest::addColumn<bool>("ownedByWorker");
        QTest::newRow("owned by this thread") << false;
        QTest::newRow("owned by a worker") << true;
    }

    void deletedInItsOwnThread()
    {
        QFETCH(bool, ownedByWorker);
        WorkerThread worker;
        QThread *owner = ownedByWorker ? static_cast<QThread *>(&worker) : thread();
        ResourcePtr handle;
        std::atomic<QThread *> deletingThread{ nullptr };
        bool deferred = false;
        auto make = [&] {
            handle = new Probe;
            connect(
                    handle.data(), &Resource::destroyed, handle.data(),
                    [&] { deletingThread = QThread::currentThread(); }, Qt::DirectConnection);
            // Removed before release, so destruction raises no warning.
            handle->remove();
        };
        auto release = [&] {
            releaseElsewhere(handle);
            // Deferred means nothing had been deleted by the time the release returned.
            deferred = deletingThread.load() == nullptr;
        };
        if (ownedByWorker) {
            worker.runAndWait(make);
            worker.runAndWait(release);
            // An empty job gives the worker another pass before the checks run.
            worker.runAndWait([] {});
        } else {
            make();
            release();
            // On this thread the deferred deletion is run explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(deferred);
        QCOMPARE(deletingThread.load(), owner);
    }

    void warnsWhenNotRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named") << "probe"
                               << "Object of type Media::Resource named probe was not removed "
                                  "before being destroyed!";
        QTest::newRow("unnamed") << ""
                                 << "Object of type Media::Resource was not removed before being "
                                    "destroyed!";
        QTest::newRow("percent sign") << "100%s %d"
                                      << "Object of type Media::Resource named 100%s %d was not "
                                         "removed before being destroyed!";
    }

    void warnsWhenNotRemoved()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTest::ignoreMessage(QtWarningMsg, expected.toUtf8().constData());
        // The probe is never removed, so its destruction must print the warning; format characters
        // in the name come out unchanged.
        ResourcePtr probe(new Probe({}, name));
    }

    void fatalMessages_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::newRow("null handle") << "nullResourcePtr"
                                     << "Dereferenced null pointer of type Media::ResourcePtr !!!";
        QTest::newRow("null typed handle")
                << "nullTypedPtr"
                << "Dereferenced null pointer of type Media::Ptr<Media::Probe> !!!";
        QTest::newRow("typed handle to the wrong class")
                << "wrongTypedPtr"
                << "Dereferenced null pointer of type Media::Ptr<Media::Probe> !!!";
        QTest::newRow("cast from a null handle")
                << "castFromNull"
                << "Invalid pointer cast from type Media::ResourcePtr to type "
                   "Media::Ptr<Media::Probe> !!!";
        QTest::newRow("cast from the wrong class")
                << "castFromWrongType"
                << "Invalid pointer cast from type Media::Ptr<Media::OtherProbe> to type "
                   "Media::Ptr<Media::Probe> !!!";
        QTest::newRow("destroyed with handles left")
                << "destroyedWithHandles"
                << "Object of type Media::Resource named 50% done is being destroyed despite "
                   "non-zero reference counter value!";
        QTest::newRow("handle after the last release")
                << "revivedAfterLastRelease"
                << "Handle made to a resource after its last handle was released!";
    }

    void fatalMessages()
    {
        QFETCH(QString, entry);
        QFETCH(QString, message);
        const auto result = TestSupport::runChild(entry);
        QVERIFY(result.crashed());
        // The message must appear as a whole line of the child's standard error.
        QVERIFY2(result.standardError.contains(message.toUtf8() + '\n'),
                 result.standardError.constData());
    }

    void debugSwitch_data()
    {
        QTest::addColumn<bool>("defined");
        QTest::addColumn<QString>("value");
        QTest::newRow("undefined") << false << QString();
        QTest::newRow("defined, empty") << true << QString();
        // Any defined value turns the trace on, including an empty value and "0".
        QTest::newRow("defined, 0") << true << QStringLiteral("0");
    }

    void debugSwitch()
    {
        QFETCH(bool, defined);
        QFETCH(QString, value);
        QProcessEnvironment env;
        if (defined)
            env.insert(QStringLiteral("DEBUG_MEDIA_RESOURCE"), value);
        const auto result = TestSupport::runChild(QStringLiteral("traceLife"), env);
        QVERIFY(result.finished && !result.crashed());
        QCOMPARE(result.exitCode, 0);
        QByteArrayList expected;
        if (defined) {
            for (const char *name : { "here", "away" }) {
                // Both removals are traced first. Then here is destroyed at once, and away is
                // destroyed later through the deferred delete. The destroyed lines name
                // Media::Resource.
                expected << QByteArray("Resource of type Media::Probe named \"") + name
                                    + "\" -> removing";
                expected << QByteArray("Resource of type Media::Probe named \"") + name
                                    + "\" -> removed";
            }
            expected << "Resource of type Media::Probe named \"here\" -> destroying now"
                     << "Resource of type Media::Resource named \"here\" -> destroyed"
                     << "Resource of type Media::Probe named \"away\" -> destroying later"
                     << "Resource of type Media::Resource named \"away\" -> destroyed";
        }
        QByteArrayList lines = result.standardError.split('\n');
        // Splitting on newlines leaves empty entries, which are dropped before comparing.
        lines.removeAll(QByteArray());
        QCOMPARE(lines, expected);
    }
};

ORV_TEST_MAIN(TestResource)
#include "tst_resource.moc"
