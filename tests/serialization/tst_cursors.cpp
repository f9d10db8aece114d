/*
 * Qt Test cases for reading and editing list and map nodes through ListCursor, MapCursor,
 * ListEditCursor and MapEditCursor. The trees from sampleList and sampleMap include a 45-byte
 * string spanning chunks and a map with a repeated key. That lets the tests check how cursors step
 * over chunks, how find treats equal keys, and where a cursor stands after a failed expectation.
 * Results are compared as TreeText strings, and exceptions are checked for both their message and
 * the node they name. The editing tests start from a pool of 50 and end by checking that all 50
 * nodes are free again, so an insert or extract that lost a node would show.
 */
#include "BuildNodeException.h"
#include "ChildProcess.h"
#include "ConvertNodeException.h"
#include "ListCursor.h"
#include "ListEditCursor.h"
#include "MapCursor.h"
#include "MapEditCursor.h"
#include "Node.h"
#include "NodePool.h"
#include "TreeText.h"

#include <QtTest>

using namespace Serialization;

namespace {

// Longer than one 32-byte string chunk, so each node holding it spans two chunks (32 + 13).
const QByteArray LongText(45, 'q');

// ["a", nil, <45 q>, "y", 7]
Node *sampleList(NodePool *pool)
{
    Node *list = pool->take();
    list->makeList();
    list->add(pool->take()->setString("a"));
    // A node fresh from the pool is nil, as the expected text "nil" for this element shows.
    list->add(pool->take());
    list->add(pool->take()->setString(LongText.constData()));
    list->add(pool->take()->setString("y"));
    Node *number = pool->take();
    number->setInt(7);
    list->add(number);
    return list;
}

// {"name": "x", <45 q>: nil, "n": 7, "name": "second"}
Node *sampleMap(NodePool *pool)
{
    Node *map = pool->take();
    map->makeMap();
    map->addPair(pool->take()->setString("name"), pool->take()->setString("x"));
    map->addPair(pool->take()->setString(LongText.constData()), pool->take());
    Node *number = pool->take();
    number->setInt(7);
    map->addPair(pool->take()->setString("n"), number);
    // The second "name" key; find must still return the first pair's value.
    map->addPair(pool->take()->setString("name"), pool->take()->setString("second"));
    return map;
}

// Expected TreeText form of a string: "s:" followed by its bytes in hex, so s("a") is "s:61".
QByteArray s(const char *text)
{
    return "s:" + QByteArray(text).toHex();
}

} // namespace

class TestCursors : public QObject
{
    Q_OBJECT

private slots:
    void wrongContainerRefused();
    void emptyContainers();
    void listWalkSkipsChunks();
    void listExpectations_data();
    void listExpectations();
    void mapFind_data();
    void mapFind();
    void mapExpectations_data();
    void mapExpectations();
    void listEditing_data();
    void listEditing();
    void mapEditing_data();
    void mapEditing();
    void insertAttachedRefused_data();
    void insertAttachedRefused();
    void extractWithoutCurrent();
};

void TestCursors::wrongContainerRefused()
{
    NodePool pool;
    Node *list = pool.take();
    list->makeList();
    Node *map = pool.take();
    map->makeMap();
    // Returns the ConvertNodeException message, or "accepted" when construction succeeds.
    auto refusal = [](auto make) -> QByteArray {
        try {
            make();
        } catch (const ConvertNodeException &e) {
            return e.what();
        }
        return "accepted";
    };
    // Each cursor checks the container type in its constructor, and sortMap applies the same map
    // check to a list.
    QCOMPARE(refusal([&] { ListCursor c(map); }), QByteArray("List expected."));
    QCOMPARE(refusal([&] { ListEditCursor c(map); }), QByteArray("List expected."));
    QCOMPARE(refusal([&] { MapCursor c(list); }), QByteArray("Map expected."));
    QCOMPARE(refusal([&] { MapEditCursor c(list); }), QByteArray("Map expected."));
    QCOMPARE(refusal([&] { list->sortMap(); }), QByteArray("Map expected."));
    list->release();
    map->release();
}

void TestCursors::emptyContainers()
{
    NodePool pool;
    Node *list = pool.take();
    list->makeList();
    Node *map = pool.take();
    map->makeMap();
    // On an empty container no cursor has a current node, and find reports false rather than
    // throwing.
    QCOMPARE(ListCursor(list).current(), nullptr);
    QCOMPARE(ListEditCursor(list).current(), nullptr);
    MapCursor mapCursor(map);
    QCOMPARE(mapCursor.key(), nullptr);
    QCOMPARE(mapCursor.value(), nullptr);
    QVERIFY(!mapCursor.find(""));
    try {
        // expectNil with no element left throws, and the exception names no node since there is
        // none.
        ListCursor(list).expectNil();
        QFAIL("expectNil at the end did not throw");
    } catch (const ConvertNodeException &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("Nil value expected."));
        QCOMPARE(e.node(), nullptr);
    }
    list->release();
    map->release();
}

void TestCursors::listWalkSkipsChunks()
{
    NodePool pool;
    Node *list = sampleList(&pool);
    QByteArrayList seen;
    // The 45-byte string shows up once, so advancing moves past all of its chunks to the next
    // element.
    for (ListCursor cursor(list); cursor.current(); cursor.advance())
        seen << TreeText::text(cursor.current());
    QCOMPARE(seen, (QByteArrayList{ s("a"), "nil", "s:" + LongText.toHex(), s("y"), "int:7" }));
    list->release();
}

// Steps: "nil", "=TEXT" (expectString), "?" (expectOneOf x,y,z); the last step
// is expected to fail with the message given, after the others passed.
void TestCursors::listExpectations_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("index");
    // Here a, nil, the long text and y pass, with y setting found to 1, and nil then fails on the
    // int 7. In the later rows, "=" asks for an empty string, which "a" does not match. "?" on "a"
    // fails and leaves found at 3, the count of candidates, while "?" on the int 7 leaves found at
    // -1.
    QTest::newRow("all pass then end") << QByteArrayList{ "=a", "nil", "=" + LongText, "?", "nil" }
                                       << QByteArray("Nil value expected.") << 1;
    QTest::newRow("prefix is no match")
            << QByteArrayList{ "=" } << QByteArray("String does not match the expected value.")
            << -1;
    QTest::newRow("nil on string")
            << QByteArrayList{ "nil" } << QByteArray("Nil value expected.") << -1;
    QTest::newRow("string on nil") << QByteArrayList{ "=a", "=a" }
                                   << QByteArray("String does not match the expected value.") << -1;
    QTest::newRow("one of on string a")
            << QByteArrayList{ "?" } << QByteArray("String does not match any expected value.")
            << 3;
    QTest::newRow("one of on int") << QByteArrayList{ "=a", "nil", "=" + LongText, "=y", "?" }
                                   << QByteArray("String does not match any expected value.") << -1;
}

void TestCursors::listExpectations()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(QByteArray, message);
    QFETCH(int, index);
    NodePool pool;
    Node *list = sampleList(&pool);
    const char *const texts[] = { "x", "y", "z" };
    int found = -1;
    ListCursor cursor(list);
    Node *before = nullptr;
    QByteArray thrown;
    for (const QByteArray &step : steps) {
        // Kept so the failure can be checked against the element the step was on.
        before = cursor.current();
        try {
            if (step == "nil")
                cursor.expectNil();
            else if (step == "?")
                cursor.expectOneOf(texts, 3, &found);
            else
                cursor.expectString(step.mid(1).constData());
        } catch (const ConvertNodeException &e) {
            thrown = e.what();
            QCOMPARE(e.node(), before);
            break;
        }
    }
    QCOMPARE(thrown, message);
    // A failed expectation leaves the cursor where it was, while each passed step moved it on one
    // element.
    QCOMPARE(cursor.current(), before);
    QCOMPARE(found, index);
    list->release();
}

void TestCursors::mapFind_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value"); // empty: not found
    // "nam" is a prefix of "name" and must not count as a match.
    QTest::newRow("first of equal keys") << QByteArray("name") << s("x");
    QTest::newRow("chunked key") << LongText << QByteArray("nil");
    QTest::newRow("later key") << QByteArray("n") << QByteArray("int:7");
    QTest::newRow("missing") << QByteArray("nam") << QByteArray();
}

void TestCursors::mapFind()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    NodePool pool;
    Node *map = sampleMap(&pool);
    MapCursor cursor(map);
    // Both cursors are moved to the second pair first. Finding "name" still yields "x" from the
    // first pair rather than "second" from the later one, so find does not merely search forward
    // from the cursor.
    cursor.advance();
    Node *start = cursor.key();
    MapEditCursor editCursor(map);
    editCursor.advance();
    QCOMPARE(cursor.find(key.constData()), !value.isEmpty());
    QCOMPARE(editCursor.find(key.constData()), !value.isEmpty());
    if (value.isEmpty()) {
        // A failed find leaves both cursors on the pair they were on.
        QCOMPARE(cursor.key(), start);
        QCOMPARE(editCursor.key(), start);
        try {
            cursor.expectKey(key.constData());
            QFAIL("expectKey of a missing key did not throw");
        } catch (const ConvertNodeException &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("Expected key not found."));
            // expectKey reports a missing key against the map itself.
            QCOMPARE(e.node(), map);
        }
    } else {
        QCOMPARE(TreeText::bytes(cursor.key()), key);
        QCOMPARE(TreeText::text(cursor.value()), value);
        // Both cursor kinds land on the same value node.
        QCOMPARE(editCursor.value(), cursor.value());
        QCOMPARE(TreeText::text(cursor.expectKey(key.constData()).value()), value);
    }
    map->release();
}

void TestCursors::mapExpectations_data()
{
    // key selects a pair through expectKey, step is read as in listExpectations, and an empty
    // message means the step passes.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<QByteArray>("message"); // empty: passes
    QTest::newRow("string") << QByteArray("name") << QByteArray("=x") << QByteArray();
    QTest::newRow("string differs") << QByteArray("name") << QByteArray("=xy")
                                    << QByteArray("String does not match the expected value.");
    QTest::newRow("nil") << LongText << QByteArray("nil") << QByteArray();
    QTest::newRow("nil on int") << QByteArray("n") << QByteArray("nil")
                                << QByteArray("Nil value expected.");
    QTest::newRow("one of on int") << QByteArray("n") << QByteArray("?")
                                   << QByteArray("String does not match any expected value.");
    QTest::newRow("one of") << QByteArray("name") << QByteArray("?") << QByteArray();
}

void TestCursors::mapExpectations()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, step);
    QFETCH(QByteArray, message);
    NodePool pool;
    Node *map = sampleMap(&pool);
    const char *const texts[] = { "w", "x" };
    int index = -1;
    MapCursor cursor(map);
    // expectKey moves to the pair with this key, and the step below then checks that pair's value.
    cursor.expectKey(key.constData());
    Node *value = cursor.value();
    QByteArray thrown;
    try {
        if (step == "nil")
            cursor.expectNil();
        else if (step == "?")
            cursor.expectOneOf(texts, 2, &index);
        else
            cursor.expectString(step.mid(1).constData());
    } catch (const ConvertNodeException &e) {
        thrown = e.what();
        // A failing expectation names the value node and leaves the cursor on the same pair.
        QCOMPARE(e.node(), value);
    }
    QCOMPARE(thrown, message);
    QCOMPARE(cursor.value(), value);
    if (step == "?" && message.isEmpty())
        QCOMPARE(index, 1);
    map->release();
}

// Operations on [0, 1, 2]: "iN" inserts the int 10+N at cursor position N,
// "xN" extracts at position N; then "+" appends 99 through the list.
void TestCursors::listEditing_data()
{
    QTest::addColumn<QByteArrayList>("operations");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("insert first") << QByteArrayList{ "i0", "+" }
                                  << QByteArray("[int:10,int:0,int:1,int:2,int:99]");
    QTest::newRow("insert middle")
            << QByteArrayList{ "i2", "+" } << QByteArray("[int:0,int:1,int:12,int:2,int:99]");
    QTest::newRow("insert at end")
            << QByteArrayList{ "i3", "+" } << QByteArray("[int:0,int:1,int:2,int:13,int:99]");
    QTest::newRow("extract last") << QByteArrayList{ "x2", "+" }
                                  << QByteArray("[int:0,int:1,int:99]");
    QTest::newRow("extract all") << QByteArrayList{ "x0", "x0", "x0", "+" }
                                 << QByteArray("[int:99]");
    QTest::newRow("extract then insert at end")
            << QByteArrayList{ "x2", "i2", "+" } << QByteArray("[int:0,int:1,int:12,int:99]");
    QTest::newRow("insert into emptied list")
            << QByteArrayList{ "x0", "x0", "x0", "i0", "+" } << QByteArray("[int:10,int:99]");
    QTest::newRow("extract middle")
            << QByteArrayList{ "x1", "+" } << QByteArray("[int:0,int:2,int:99]");
}

void TestCursors::listEditing()
{
    QFETCH(QByteArrayList, operations);
    QFETCH(QByteArray, expected);
    NodePool pool(50);
    Node *list = pool.take();
    list->makeList();
    for (int i = 0; i < 3; ++i) {
        Node *element = pool.take();
        element->setInt(i);
        list->add(element);
    }
    int count = 3;
    for (const QByteArray &op : operations) {
        // Appending through the list after the edits checks that add still lands at the end, for
        // example after the last element was extracted.
        if (op == "+") {
            Node *element = pool.take();
            element->setInt(99);
            list->add(element);
            ++count;
            continue;
        }
        const int position = op.mid(1).toInt();
        ListEditCursor cursor(list);
        for (int i = 0; i < position; ++i)
            cursor.advance();
        // The element after the cursor, where an extract must leave it.
        Node *next = cursor.current() ? cursor.current()->next() : nullptr;
        if (op.startsWith('i')) {
            Node *element = pool.take();
            element->setInt(10 + position);
            // insert places the element at the cursor's position, ahead of the old current, and
            // makes it current. At position 3 the cursor is past the end and the element is
            // appended, giving [0,1,2,13].
            cursor.insert(element);
            QCOMPARE(cursor.current(), element);
            ++count;
        } else {
            // extract detaches the current element, clearing its next link, and moves the cursor
            // on to the element that followed.
            Node *element = cursor.extract();
            QVERIFY(!element->isAttached());
            QCOMPARE(element->next(), nullptr);
            QCOMPARE(cursor.current(), next);
            element->release();
            --count;
        }
    }
    QCOMPARE(TreeText::text(list), expected);
    // length() must track every insert and extract, matching the count kept here.
    QCOMPARE(list->length(), count);
    list->release();
    // All 50 nodes are back in the pool, so extracted elements released here and the list's own
    // release together lost nothing.
    QCOMPARE(pool.freeCount(), 50);
}

// Operations on {"a": 0, "b": 1}: "iN" inserts "kN": 10+N at pair N, "xN"
// extracts pair N, "vN" extracts the value of pair N releasing the key; then
// "+" adds "z": 99 through the map.
void TestCursors::mapEditing_data()
{
    QTest::addColumn<QByteArrayList>("operations");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a = s("a") + ":int:0";
    const QByteArray b = s("b") + ":int:1";
    const QByteArray z = s("z") + ":int:99";
    QTest::newRow("insert first") << QByteArrayList{ "i0", "+" }
                                  << "{" + s("k0") + ":int:10," + a + "," + b + "," + z + "}";
    QTest::newRow("insert at end") << QByteArrayList{ "i2", "+" }
                                   << "{" + a + "," + b + "," + s("k2") + ":int:12," + z + "}";
    QTest::newRow("extract last") << QByteArrayList{ "x1", "+" } << "{" + a + "," + z + "}";
    QTest::newRow("extract value of last")
            << QByteArrayList{ "v1", "+" } << "{" + a + "," + z + "}";
    QTest::newRow("extract first") << QByteArrayList{ "x0", "+" } << "{" + b + "," + z + "}";
    QTest::newRow("extract both") << QByteArrayList{ "v0", "x0", "+" } << "{" + z + "}";
}

void TestCursors::mapEditing()
{
    QFETCH(QByteArrayList, operations);
    QFETCH(QByteArray, expected);
    NodePool pool(50);
    Node *map = pool.take();
    map->makeMap();
    for (int i = 0; i < 2; ++i) {
        Node *value = pool.take();
        value->setInt(i);
        map->addPair(pool.take()->setString(i ? "b" : "a"), value);
    }
    int count = 2;
    for (const QByteArray &op : operations) {
        // A value node is taken on every operation; extract operations release it unused.
        Node *value = pool.take();
        if (op == "+") {
            value->setInt(99);
            MapEditCursor cursor(map);
            // Walks past the last pair so the insert appends; this insert takes the key as plain
            // text.
            while (cursor.key())
                cursor.advance();
            cursor.insert("z", value);
            ++count;
            continue;
        }
        const int position = op.mid(1).toInt();
        MapEditCursor cursor(map);
        for (int i = 0; i < position; ++i)
            cursor.advance();
        if (op.startsWith('i')) {
            value->setInt(10 + position);
            const QByteArray key = "k" + QByteArray::number(position);
            // Inserting at a pair places the new pair before it and leaves the cursor on the new
            // pair, so i0 puts "k0" first.
            cursor.insert(pool.take()->setString(key.constData()), value);
            QCOMPARE(cursor.value(), value);
            ++count;
            continue;
        }
        value->release();
        Node *key = nullptr;
        const int free = pool.freeCount();
        // extract returns the value and passes the key out through key. extractValue returns only
        // the value and releases the key, which the freeCount check below sees as one more free
        // node.
        Node *extracted = op.startsWith('v') ? cursor.extractValue() : cursor.extract(&key);
        QVERIFY(!extracted->isAttached());
        QCOMPARE(extracted->next(), nullptr);
        if (key) {
            QVERIFY(!key->isAttached());
            QCOMPARE(key->next(), nullptr);
            key->release();
        } else {
            QCOMPARE(pool.freeCount(), free + 1);
        }
        extracted->release();
        --count;
    }
    QCOMPARE(TreeText::text(map), expected);
    QCOMPARE(map->length(), count);
    map->release();
    QCOMPARE(pool.freeCount(), 50);
}

void TestCursors::insertAttachedRefused_data()
{
    QTest::addColumn<bool>("isMap");
    QTest::addColumn<bool>("atEnd");
    QTest::addColumn<bool>("attachedValue");
    QTest::addColumn<QByteArray>("message");
    const QByteArray insert("Attempted to insert a child node.");
    const QByteArray add("Attempted to add a child node.");
    // Inserting at an element or pair reports an insert, while at the end the message speaks of
    // adding. In map rows, attachedValue chooses whether the attached node is given as the value
    // or as the key.
    QTest::newRow("list at element") << false << false << true << insert;
    QTest::newRow("list at end") << false << true << true << add;
    QTest::newRow("map key at pair") << true << false << false << insert;
    QTest::newRow("map value at pair") << true << false << true << insert;
    QTest::newRow("map key at end") << true << true << false << add;
    QTest::newRow("map value at end") << true << true << true << add;
}

void TestCursors::insertAttachedRefused()
{
    QFETCH(bool, isMap);
    QFETCH(bool, atEnd);
    QFETCH(bool, attachedValue);
    QFETCH(QByteArray, message);
    NodePool pool;
    Node *other = pool.take();
    other->makeList();
    Node *attached = pool.take()->setString("attached");
    // attached already belongs to another list, which makes it the node every insert here must
    // refuse.
    other->add(attached);
    Node *container = isMap ? sampleMap(&pool) : sampleList(&pool);
    const QByteArray before = TreeText::text(container);
    Node *fresh = pool.take()->setString("fresh");
    try {
        if (isMap) {
            MapEditCursor cursor(container);
            while (atEnd && cursor.key())
                cursor.advance();
            if (attachedValue)
                cursor.insert(fresh, attached);
            else
                cursor.insert(attached, fresh);
        } else {
            ListEditCursor cursor(container);
            while (atEnd && cursor.current())
                cursor.advance();
            cursor.insert(attached);
        }
        QFAIL("inserting an attached node did not throw");
    } catch (const BuildNodeException &e) {
        QCOMPARE(QByteArray(e.what()), message);
        // The exception names the attached node whichever side of the pair it was given as.
        QCOMPARE(e.node(), attached);
    }
    // A refusal leaves the container unchanged and does not attach fresh, the other half of a map
    // pair, either.
    QCOMPARE(TreeText::text(container), before);
    QVERIFY(!fresh->isAttached());
    fresh->release();
    container->release();
    other->release();
}

void TestCursors::extractWithoutCurrent()
{
    NodePool pool;
    Node *list = pool.take();
    list->makeList();
    Node *map = pool.take();
    map->makeMap();
    Node *key = nullptr;
    // Returns the BuildNodeException message when it names the container, "wrong node" when it
    // names another node, and "extracted" when nothing is thrown.
    auto refusal = [](auto extract, Node *container) -> QByteArray {
        try {
            extract();
        } catch (const BuildNodeException &e) {
            return e.node() == container ? QByteArray(e.what()) : QByteArray("wrong node");
        }
        return "extracted";
    };
    // An empty container has no current node, so each extract form throws and names the container.
    QCOMPARE(refusal([&] { ListEditCursor(list).extract(); }, list),
             QByteArray("No current list node to extract."));
    QCOMPARE(refusal([&] { MapEditCursor(map).extract(&key); }, map),
             QByteArray("No current map node to extract."));
    QCOMPARE(refusal([&] { MapEditCursor(map).extractValue(); }, map),
             QByteArray("No current map node to extract."));
    list->release();
    map->release();
}

ORV_TEST_MAIN(TestCursors)
#include "tst_cursors.moc"
