/*
 * Tests ResourceQueue, a queue of ResourcePtr handles whose capacity grows along a fixed series,
 * first with fixed cases and then against a std::deque model. Each test builds a Pool of Probe
 * objects, pushes their handles, and checks order, capacity and the reference counts the queue
 * adds. contents() turns either the queue or the model into a list of names, so the two can be
 * compared as QStringLists. A take that is refused must leave both the output handle and the queue
 * untouched.
 */
#include "ChildProcess.h"
#include "Probe.h"
#include "ResourceQueue.h"

#include <QtTest>

#include <deque>
#include <vector>

using Media::Probe;
using Media::ResourcePtr;
using Media::ResourceQueue;

namespace {

// Objects held by the test, each once; the queue adds its own counts.
struct Pool
{
    // Names the objects "0", "1" and so on, so that a contents() list shows which pool entry sits
    // at each queue slot.
    explicit Pool(int n)
    {
        for (int i = 0; i < n; ++i)
            objects.emplace_back(new Probe({}, QString::number(i)));
    }
    // Calls remove() on each object while the vector's handles still exist; the handles themselves
    // are released afterwards, when the member vector is destroyed.
    ~Pool()
    {
        for (const ResourcePtr &o : objects)
            o->remove();
    }
    std::vector<ResourcePtr> objects;
};

// Holds the capacities the queue may grow to: capacity plus 4 must be a power of two of at least
// 16, which gives 12, 28, 60, 124, 252 and 508. For 28 the block is 32, and 32 & 31 is 0, so it
// passes; for 29, 33 & 32 is 32, so it fails.
bool onCapacitySeries(int capacity)
{
    const int block = capacity + 4;
    return block >= 16 && (block & (block - 1)) == 0;
}

QStringList contents(const ResourceQueue &q)
{
    QStringList names;
    for (int i = 0; i < q.count(); ++i)
        names << q.at(i)->objectName();
    return names;
}

QStringList contents(const std::deque<Media::Resource *> &model)
{
    QStringList names;
    for (const Media::Resource *r : model)
        names << r->objectName();
    return names;
}

} // namespace

class TestResourceQueue : public QObject
{
    Q_OBJECT
private slots:
    void reserveFollowsTheSeries_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("capacity");
        // Counts of zero or less still get the smallest capacity, 12. A count above a capacity
        // rounds up to the next one, so 13 gives 28 and 253 gives 508.
        QTest::newRow("0") << 0 << 12;
        QTest::newRow("negative") << -5 << 12;
        QTest::newRow("12") << 12 << 12;
        QTest::newRow("13") << 13 << 28;
        QTest::newRow("250") << 250 << 252;
        QTest::newRow("252") << 252 << 252;
        QTest::newRow("253") << 253 << 508;
    }

    void reserveFollowsTheSeries()
    {
        QFETCH(int, n);
        QFETCH(int, capacity);
        ResourceQueue q(n);
        QCOMPARE(q.capacity(), capacity);
        q.reserve(n - 1); // not above the capacity: nothing changes
        QCOMPARE(q.capacity(), capacity);
        // ensureCapacity sets exactly the size asked for, here 13 after 12, which lies off the
        // series that the constructor and reserve keep to.
        q.ensureCapacity(capacity + 1);
        QCOMPARE(q.capacity(), capacity + 1);
    }

    void growsOnPushKeepingOrder_data()
    {
        QTest::addColumn<int>("popsFirst"); // moves the head before growing
        QTest::newRow("head at slot 0") << 0;
        QTest::newRow("head at slot 10, wrapped") << 10;
    }

    void growsOnPushKeepingOrder()
    {
        QFETCH(int, popsFirst);
        Pool pool(200);
        ResourceQueue q;
        // Pushing and popping popsFirst items makes the later pushes start at slot popsFirst. With
        // 10 in a 12-slot queue, the third push wraps to slot 0 before the first growth, so growth
        // must unwrap the contents.
        for (int i = 0; i < popsFirst; ++i)
            q.push(pool.objects[i]);
        for (int i = 0; i < popsFirst; ++i) {
            ResourcePtr out;
            q.popFront(out);
        }
        QList<int> capacities; // the capacity after each growth, with the push that caused it
        QStringList expected;
        for (int i = 0; i < 130; ++i) {
            const int before = q.capacity();
            q.push(pool.objects[popsFirst + i]);
            expected << QString::number(popsFirst + i);
            if (q.capacity() != before)
                capacities << i + 1 << q.capacity();
        }
        // Each pair is a push number and the new capacity: the 13th push overflows 12 slots and
        // grows the queue to 28, the 29th to 60, the 61st to 124 and the 125th to 252.
        QCOMPARE(capacities, (QList<int>{ 13, 28, 29, 60, 61, 124, 125, 252 }));
        QCOMPARE(contents(q), expected);
    }

    void takeOutsideLeavesOutAlone_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("position");
        QTest::newRow("pop from empty") << 0 << 0;
        QTest::newRow("negative") << 3 << -1;
        QTest::newRow("at count") << 3 << 3;
        QTest::newRow("far beyond") << 3 << 100;
    }

    void takeOutsideLeavesOutAlone()
    {
        QFETCH(int, count);
        QFETCH(int, position);
        Pool pool(count + 1);
        ResourceQueue q;
        for (int i = 0; i < count; ++i)
            q.push(pool.objects[i]);
        // out starts out holding the spare object, so the test can see that a refused take leaves
        // it alone.
        ResourcePtr out = pool.objects[count];
        if (count == 0)
            q.popFront(out);
        else
            q.takeAt(position, out);
        QCOMPARE(out, pool.objects[count]);
        QCOMPARE(q.count(), count);
        // Two counts remain, the pool's handle and out; the queue took no reference and gave none
        // back.
        QCOMPARE(pool.objects[count]->referenceCount(), 2);
    }

    void indexOfFindsTheFirst()
    {
        Pool pool(3);
        ResourceQueue q;
        // Object 1 is queued twice, at positions 1 and 3.
        for (int i : { 0, 1, 2, 1 })
            q.push(pool.objects[i]);
        QCOMPARE(q.indexOf(pool.objects[1]), 1);
        QCOMPARE(q.indexOf(ResourcePtr()), -1);
        ResourcePtr out;
        q.takeAt(1, out);
        // After position 1 is removed the queue holds 0, 2, 1, so the remaining copy is found at
        // 2.
        QCOMPARE(q.indexOf(pool.objects[1]), 2);
    }

    // Random operations against std::deque: same order, capacities on the
    // series, and each object's count equal to its own handle plus its
    // entries in the queue.
    void matchesDequeModel_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : { 1u, 42u, 20261215u })
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void matchesDequeModel()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        Pool pool(16);
        std::deque<Media::Resource *> model;
        {
            // The requested size is random and below 20, so the starting capacity is either 12 or
            // 28.
            ResourceQueue q(int(random.bounded(20)));
            for (int step = 0; step < 4000; ++step) {
                const int op = int(random.bounded(100));
                if (op < 55) {
                    const ResourcePtr &item = pool.objects[random.bounded(16)];
                    q.push(item);
                    model.push_back(item.data());
                } else if (op < 96) {
                    // takeAt over the range and a little beyond it; 0 stands for popFront too
                    const int i = int(random.bounded(int(model.size()) + 3)) - 1;
                    ResourcePtr out;
                    if (i == 0 && op < 75)
                        q.popFront(out);
                    else
                        q.takeAt(i, out);
                    if (i >= 0 && i < int(model.size())) {
                        QCOMPARE(out.data(), model[i]);
                        model.erase(model.begin() + i);
                    } else {
                        // A refused take leaves the default null handle null.
                        QVERIFY(out.isNull());
                    }
                } else if (op < 98) {
                    q.reserve(int(random.bounded(300)));
                } else {
                    q.clear();
                    model.clear();
                }
                QCOMPARE(q.count(), int(model.size()));
                QVERIFY2(onCapacitySeries(q.capacity()), qPrintable(QString::number(q.capacity())));
                QCOMPARE(contents(q), contents(model));
                for (const ResourcePtr &o : pool.objects) {
                    const auto inModel = std::count(model.begin(), model.end(), o.data());
                    QCOMPARE(o->referenceCount(), 1 + int(inModel));
                }
            }
        }
        // The queue's destructor released each element once.
        for (const ResourcePtr &o : pool.objects)
            QCOMPARE(o->referenceCount(), 1);
    }
};

ORV_TEST_MAIN(TestResourceQueue)
#include "tst_resourcequeue.moc"
