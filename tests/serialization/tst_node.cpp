/*
 * Tests Node byte values, conversions and containers, and NodePool's free-list bookkeeping.
 * Strings and binaries are stored in chains of 32-byte chunks and extensions in chains of 28-byte
 * chunks. Each chunk and each container element is a separate pool node. Most tests take nodes
 * from a local pool and, after release, check that freeCount is back to its start, which shows
 * that every chunk and child was returned. Data-driven rows describe nodes with short texts read
 * by scalar and call accessors by name through getterTable. TreeText renders trees so they can be
 * compared as text.
 */
#include "BuildNodeException.h"
#include "ChildProcess.h"
#include "ConvertNodeException.h"
#include "ListEditCursor.h"
#include "Node.h"
#include "NodePool.h"
#include "TreeText.h"

#include <QtTest>

#include <functional>

using namespace Serialization;

namespace {

// n bytes counting up from first with a period of 26: pattern(28) is the alphabet followed by
// "ab". A negative n gives an empty array.
QByteArray pattern(int n, char first = 'a')
{
    QByteArray bytes(qMax(n, 0), '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char(first + i % 26);
    return bytes;
}

// Counts the node itself plus every continuation chunk; an unchunked or empty value counts 1.
int chunkCount(const Node *node)
{
    int n = 0;
    for (const Node *chunk = node; chunk; chunk = chunk->nextChunk())
        ++n;
    return n;
}

// A scalar or string node from a short text such as "uint:5" or "string:ab".
Node *scalar(NodePool *pool, const QByteArray &text)
{
    Node *node = pool->take();
    // Splits at the first colon into kind and value; an unknown kind such as "nil" leaves the node
    // as the pool handed it out.
    const QByteArray kind = text.left(text.indexOf(':'));
    const QByteArray value = text.mid(text.indexOf(':') + 1);
    // Only the value text "1" gives true.
    if (kind == "bool")
        node->setBool(value == "1");
    else if (kind == "int")
        node->setInt(value.toLongLong());
    else if (kind == "uint")
        node->setUInt(value.toULongLong());
    else if (kind == "float")
        node->setFloat(value.toFloat());
    else if (kind == "double")
        node->setDouble(value.toDouble());
    else if (kind == "string")
        node->setString(value.constData(), value.size());
    else if (kind == "time")
        node->setTime(value.toLongLong(), 0);
    return node;
}

using Getter = std::function<QByteArray(const Node *)>;

// Maps accessor names to lambdas that render the result as text; ConvertNodeException from a
// refused conversion passes through to the caller.
const QMap<QByteArray, Getter> &getterTable()
{
    static const QMap<QByteArray, Getter> map{
        { "toBool", [](const Node *n) { return QByteArray(n->toBool() ? "true" : "false"); } },
        { "toInt", [](const Node *n) { return QByteArray::number(qint64(n->toInt())); } },
        { "toUInt", [](const Node *n) { return QByteArray::number(quint64(n->toUInt())); } },
        { "toFloat", [](const Node *n) { return QByteArray::number(double(n->toFloat())); } },
        { "toDouble", [](const Node *n) { return QByteArray::number(n->toDouble(), 'g', 17); } },
        { "timeSeconds",
          [](const Node *n) { return QByteArray::number(qint64(n->timeSeconds())); } },
        { "extensionType", [](const Node *n) { return QByteArray::number(n->extensionType()); } },
        { "copyString",
          [](const Node *n) {
              // copyString and copyBinary are rendered by the count they return into an 8-byte
              // buffer.
              char buffer[8];
              return QByteArray::number(n->copyString(buffer, sizeof buffer));
          } },
        { "copyBinary",
          [](const Node *n) {
              char buffer[8];
              return QByteArray::number(n->copyBinary(buffer, sizeof buffer));
          } },
    };
    return map;
}

} // namespace

class TestNode : public QObject
{
    Q_OBJECT

private slots:
    void chunking_data();
    void chunking();
    void replacingBytesKeepsSiblingAndPool_data();
    void replacingBytesKeepsSiblingAndPool();
    void appending_data();
    void appending();
    void appendRefusals_data();
    void appendRefusals();
    void copyString_data();
    void copyString();
    void getters_data();
    void getters();
    void matching_data();
    void matching();
    void compare_data();
    void compare();
    void isOneOf();
    void releaseChildRefused();
    void appendAttachedRefused();
    void cloneCopiesEveryType();
    void poolDeletesOnlyFreeNodes();
    void reserveTopsUpTheFreeList();
    void mixedTreeReturnsNodesToTheirPools();
    void releasedTreeComesBackAsFreshNodes();
    void sortMap_data();
    void sortMap();
    void tailStaysSound_data();
    void tailStaysSound();
};

// Expected chunk counts follow 32 bytes per string or binary chunk and 28 per extension chunk:
// 1000 bytes need 31 full chunks plus one of 8, so 32; extension 57 needs 28 + 28 + 1, so 3. A
// negative count behaves like an empty value.
void TestNode::chunking_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("chunks");
    const int string = int(NodeType::String);
    const int binary = int(NodeType::Binary);
    const int extension = int(NodeType::Extension);
    QTest::newRow("empty string") << string << 0 << 1;
    QTest::newRow("negative count") << string << -5 << 1;
    QTest::newRow("string 32") << string << 32 << 1;
    QTest::newRow("string 33") << string << 33 << 2;
    QTest::newRow("string 64") << string << 64 << 2;
    QTest::newRow("string 1000") << string << 1000 << 32;
    QTest::newRow("binary 65") << binary << 65 << 3;
    QTest::newRow("extension 28") << extension << 28 << 1;
    QTest::newRow("extension 29") << extension << 29 << 2;
    QTest::newRow("extension 57") << extension << 57 << 3;
}

void TestNode::chunking()
{
    QFETCH(int, type);
    QFETCH(int, n);
    QFETCH(int, chunks);
    // A pool of 100 lets the free count show exactly how many nodes the chunks used.
    NodePool pool(100);
    const QByteArray bytes = pattern(n);
    Node *node = pool.take();
    if (type == int(NodeType::String))
        node->setString(bytes.constData(), n);
    else if (type == int(NodeType::Binary))
        node->setBinary(bytes.constData(), n);
    else
        node->setExtension(-7, bytes.constData(), n);
    QCOMPARE(int(node->type()), type);
    QCOMPARE(chunkCount(node), chunks);
    QCOMPARE(node->length(), qMax(n, 0));
    QCOMPARE(TreeText::bytes(node), bytes);
    // Continuation chunks repeat the value's type and extension type but are not attached, since
    // they are not children of a container.
    for (const Node *chunk = node->nextChunk(); chunk; chunk = chunk->nextChunk()) {
        QCOMPARE(int(chunk->type()), type);
        QVERIFY(!chunk->isAttached());
        if (type == int(NodeType::Extension))
            QCOMPARE(chunk->extensionType(), -7);
    }
    // Each chunk is a pool node, so the free count drops by the chunk count.
    QCOMPARE(pool.freeCount(), 100 - chunks);
    node->release();
    QCOMPARE(pool.freeCount(), 100);
}

void TestNode::replacingBytesKeepsSiblingAndPool_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("long to short") << 100 << 3;
    QTest::newRow("short to long") << 3 << 100;
    QTest::newRow("long to long") << 70 << 40;
    QTest::newRow("long to int") << 70 << -1;
}

// Overwriting an element's value in place must keep its link to the next sibling and give surplus
// chunks back to the pool or take new ones.
void TestNode::replacingBytesKeepsSiblingAndPool()
{
    QFETCH(int, before);
    QFETCH(int, after);
    NodePool pool(50);
    Node *list = pool.take();
    list->makeList();
    Node *element = pool.take()->setString(pattern(before).constData(), before);
    list->add(element);
    list->add(pool.take()->setString("sibling"));
    if (after < 0)
        element->setInt(5);
    else
        element->setString(pattern(after, 'k').constData(), after);
    QCOMPARE(element->next()->type(), NodeType::String);
    QVERIFY(element->next()->equals("sibling"));
    if (after >= 0)
        QCOMPARE(TreeText::bytes(element), pattern(after, 'k'));
    // The list node, the element's nodes (one once it holds an int) and the sibling: long to short
    // goes from 4 chunks to 1, so 3 are used and 47 are free.
    const int used = 1 + (after < 0 ? 1 : chunkCount(element)) + 1;
    QCOMPARE(pool.freeCount(), 50 - used);
    list->release();
    QCOMPARE(pool.freeCount(), 50);
}

void TestNode::appending_data()
{
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("nothing to empty") << QList<int>{ 0, 0 };
    QTest::newRow("short pieces") << QList<int>{ 3, 4, 5 };
    QTest::newRow("to full chunk") << QList<int>{ 32, 1 };
    QTest::newRow("long pieces") << QList<int>{ 40, 70, 0, 33 };
}

// The same pieces are appended to a string, a binary and an extension so that all three append
// paths are checked against one expected concatenation.
void TestNode::appending()
{
    QFETCH(QList<int>, pieces);
    NodePool pool(100);
    QByteArray expected;
    Node *string = pool.take()->setString("", 0);
    Node *binary = pool.take()->setBinary("", 0);
    Node *extension = pool.take()->setExtension(3, "", 0);
    char first = 'a';
    for (int n : pieces) {
        // Each piece starts at the next letter, so a dropped or reordered piece changes the bytes.
        const QByteArray piece = pattern(n, first++);
        string->appendString(piece.constData(), n);
        binary->appendBinary(piece.constData(), n);
        extension->appendExtension(3, piece.constData(), n);
        expected += piece;
    }
    for (Node *node : { string, binary, extension }) {
        QCOMPARE(TreeText::bytes(node), expected);
        QCOMPARE(node->length(), expected.size());
        node->release();
    }
    QCOMPARE(pool.freeCount(), 100);
}

void TestNode::appendRefusals_data()
{
    QTest::addColumn<QByteArray>("node");
    QTest::addColumn<QByteArray>("append");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("string to int")
            << QByteArray("int:1") << QByteArray("string") << QByteArray("String expected.");
    QTest::newRow("binary to string") << QByteArray("string:x") << QByteArray("binary")
                                      << QByteArray("Binary data expected.");
    QTest::newRow("extension to string") << QByteArray("string:x") << QByteArray("extension")
                                         << QByteArray("Extension type data expected.");
    QTest::newRow("other extension type") << QByteArray("ext") << QByteArray("extension")
                                          << QByteArray("Incompatible extension data type.");
}

void TestNode::appendRefusals()
{
    QFETCH(QByteArray, node);
    QFETCH(QByteArray, append);
    QFETCH(QByteArray, message);
    NodePool pool;
    // The "ext" target has extension type 1, so appending type-2 data is a type mismatch and not a
    // kind mismatch.
    Node *target = node == "ext" ? pool.take()->setExtension(1, "ab", 2) : scalar(&pool, node);
    const QByteArray before = TreeText::text(target);
    try {
        if (append == "string")
            target->appendString("yz", 2);
        else if (append == "binary")
            target->appendBinary("yz", 2);
        else
            target->appendExtension(2, "yz", 2);
        QFAIL("append was not refused");
    } catch (const BuildNodeException &e) {
        QCOMPARE(QByteArray(e.what()), message);
        QCOMPARE(e.node(), target);
    }
    // A refused append leaves the target's value unchanged.
    QCOMPARE(TreeText::text(target), before);
    target->release();
}

void TestNode::copyString_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("fits") << QByteArray("abc") << 4 << QByteArray("abc");
    QTest::newRow("cut by one") << QByteArray("abc") << 3 << QByteArray("ab");
    QTest::newRow("only terminator") << QByteArray("abc") << 1 << QByteArray("");
    QTest::newRow("empty") << QByteArray("") << 5 << QByteArray("");
    QTest::newRow("chunked whole") << pattern(70) << 71 << pattern(70);
    QTest::newRow("chunked cut at chunk end") << pattern(70) << 33 << pattern(32);
    QTest::newRow("chunked cut inside") << pattern(70) << 40 << pattern(39);
}

// The size passed to copyString includes the terminator, so at most size - 1 bytes are copied:
// "abc" with size 3 gives "ab" and returns 2.
void TestNode::copyString()
{
    QFETCH(QByteArray, value);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);
    NodePool pool;
    Node *node = pool.take()->setString(value.constData(), value.size());
    // Four guard bytes of '#' past size show that nothing is written beyond the given buffer.
    QByteArray buffer(size + 4, '#');
    QCOMPARE(node->copyString(buffer.data(), size), expected.size());
    QCOMPARE(QByteArray(buffer.constData()), expected);
    QCOMPARE(buffer.at(size), '#');
    node->release();
}

void TestNode::getters_data()
{
    QTest::addColumn<QByteArray>("node");
    QTest::addColumn<QByteArray>("getter");
    QTest::addColumn<QByteArray>("expected"); // "!" + message when refused
    QTest::newRow("int of uint") << QByteArray("uint:5") << QByteArray("toInt") << QByteArray("5");
    QTest::newRow("int of uint 2^63-1") << QByteArray("uint:9223372036854775807")
                                        << QByteArray("toInt") << QByteArray("9223372036854775807");
    QTest::newRow("int of uint 2^63")
            << QByteArray("uint:9223372036854775808") << QByteArray("toInt")
            << QByteArray("!Signed integer value expected.");
    QTest::newRow("int of bool") << QByteArray("bool:1") << QByteArray("toInt") << QByteArray("1");
    QTest::newRow("int of double") << QByteArray("double:1") << QByteArray("toInt")
                                   << QByteArray("!Signed integer value expected.");
    QTest::newRow("uint of int -1") << QByteArray("int:-1") << QByteArray("toUInt")
                                    << QByteArray("!Unsigned integer value expected.");
    QTest::newRow("uint of int 0")
            << QByteArray("int:0") << QByteArray("toUInt") << QByteArray("0");
    QTest::newRow("uint of bool") << QByteArray("bool:0") << QByteArray("toUInt")
                                  << QByteArray("0");
    QTest::newRow("bool of int") << QByteArray("int:1") << QByteArray("toBool")
                                 << QByteArray("!Boolean value expected.");
    QTest::newRow("float of bool") << QByteArray("bool:1") << QByteArray("toFloat")
                                   << QByteArray("!Floating-point value expected.");
    QTest::newRow("float of int") << QByteArray("int:-3") << QByteArray("toFloat")
                                  << QByteArray("-3");
    QTest::newRow("double of huge uint")
            << QByteArray("uint:18446744073709551615") << QByteArray("toDouble")
            << QByteArray("1.8446744073709552e+19");
    QTest::newRow("double of string") << QByteArray("string:1") << QByteArray("toDouble")
                                      << QByteArray("!Double precision floating-point value "
                                                    "expected.");
    QTest::newRow("double of float")
            << QByteArray("float:1.5") << QByteArray("toDouble") << QByteArray("1.5");
    QTest::newRow("time of int") << QByteArray("int:1") << QByteArray("timeSeconds")
                                 << QByteArray("!Time expected.");
    QTest::newRow("time") << QByteArray("time:-5") << QByteArray("timeSeconds") << QByteArray("-5");
    QTest::newRow("extension type of string")
            << QByteArray("string:x") << QByteArray("extensionType")
            << QByteArray("!Extension type data expected.");
    QTest::newRow("copy string of int")
            << QByteArray("int:1") << QByteArray("copyString") << QByteArray("!String expected.");
    QTest::newRow("copy binary of string") << QByteArray("string:x") << QByteArray("copyBinary")
                                           << QByteArray("!Binary data expected.");
}

void TestNode::getters()
{
    QFETCH(QByteArray, node);
    QFETCH(QByteArray, getter);
    QFETCH(QByteArray, expected);
    NodePool pool;
    Node *subject = scalar(&pool, node);
    QByteArray result;
    try {
        // A refusal becomes "!" plus its message, so refused and successful rows are compared the
        // same way.
        result = getterTable().value(getter)(subject);
    } catch (const ConvertNodeException &e) {
        QCOMPARE(e.node(), subject);
        result = "!" + QByteArray(e.what());
    }
    QCOMPARE(result, expected);
    subject->release();
}

// An empty text is a prefix of any string but of no non-string; "chunked differs late" differs at
// byte 79, inside the third chunk.
void TestNode::matching_data()
{
    QTest::addColumn<QByteArray>("node");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("equals");
    QTest::addColumn<bool>("startsWith");
    QTest::newRow("same") << QByteArray("string:abc") << QByteArray("abc") << true << true;
    QTest::newRow("prefix") << QByteArray("string:abc") << QByteArray("ab") << false << true;
    QTest::newRow("longer text") << QByteArray("string:ab") << QByteArray("abc") << false << false;
    QTest::newRow("empty text") << QByteArray("string:ab") << QByteArray("") << false << true;
    QTest::newRow("empty both") << QByteArray("string:") << QByteArray("") << true << true;
    QTest::newRow("chunked same") << "string:" + pattern(80) << pattern(80) << true << true;
    QTest::newRow("chunked prefix") << "string:" + pattern(80) << pattern(45) << false << true;
    QTest::newRow("chunked differs late")
            << "string:" + pattern(80) << pattern(79) + "#" << false << false;
    QTest::newRow("not a string") << QByteArray("int:1") << QByteArray("") << false << false;
}

void TestNode::matching()
{
    QFETCH(QByteArray, node);
    QFETCH(QByteArray, text);
    QFETCH(bool, equals);
    QFETCH(bool, startsWith);
    NodePool pool;
    Node *subject = scalar(&pool, node);
    QCOMPARE(subject->equals(text.constData()), equals);
    QCOMPARE(subject->startsWith(text.constData()), startsWith);
    subject->release();
}

// Shorter prefixes sort first, and bytes compare as signed char, so 0x80 (-128) sorts before 0x41.
// In "second chunk" the difference is at byte 33, 'h' against 'z', just past the first chunk.
void TestNode::compare_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("shorter first") << QByteArray("ab") << QByteArray("abc") << -1;
    QTest::newRow("longer first") << QByteArray("abc") << QByteArray("ab") << 1;
    QTest::newRow("equal") << QByteArray("abc") << QByteArray("abc") << 0;
    QTest::newRow("signed bytes") << QByteArray("\x80") << QByteArray("\x41") << -1;
    QTest::newRow("empty") << QByteArray("") << QByteArray("a") << -1;
    QTest::newRow("second chunk") << pattern(40) << pattern(33) + "z" << -1;
    QTest::newRow("equal chunked") << pattern(90) << pattern(90) << 0;
}

void TestNode::compare()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, expected);
    NodePool pool;
    Node *x = pool.take()->setString(a.constData(), a.size());
    Node *y = pool.take()->setString(b.constData(), b.size());
    QCOMPARE(x->compare(y), expected);
    // Swapping the operands must negate the result.
    QCOMPARE(y->compare(x), -expected);
    Node *number = scalar(&pool, "int:1");
    // A non-string on either side is refused, and the exception always names the number node.
    for (auto [left, right] : { std::pair{ number, x }, std::pair{ x, number } }) {
        try {
            left->compare(right);
            QFAIL("compare of a non-string did not throw");
        } catch (const ConvertNodeException &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("String expected."));
            QCOMPARE(e.node(), number);
        }
    }
    for (Node *node : { x, y, number })
        node->release();
}

// isOneOf reports the first match, so the duplicate "y" at 3 gives index 1. A miss sets index to
// the count: 4, or 0 for an empty list. A non-string returns false and leaves index untouched.
void TestNode::isOneOf()
{
    NodePool pool;
    const char *const texts[] = { "x", "y", "z", "y" };
    int index = -1;
    Node *node = pool.take()->setString("y");
    QVERIFY(node->isOneOf(texts, 4, &index));
    QCOMPARE(index, 1);
    node->setString("w");
    QVERIFY(!node->isOneOf(texts, 4, &index));
    QCOMPARE(index, 4);
    QVERIFY(!node->isOneOf(texts, 0, &index));
    QCOMPARE(index, 0);
    index = -1;
    node->setInt(1);
    QVERIFY(!node->isOneOf(texts, 4, &index));
    QCOMPARE(index, -1);
    node->release();
}

void TestNode::releaseChildRefused()
{
    NodePool pool;
    Node *list = pool.take();
    list->makeList();
    // A 50-byte string takes two chunk nodes, so releasing the list returns 3 nodes in all.
    Node *element = pool.take()->setString(pattern(50).constData(), 50);
    list->add(element);
    const QByteArray before = TreeText::text(list);
    const int free = pool.freeCount();
    try {
        // Releasing an attached child is refused, and neither the tree nor the free count changes.
        element->release();
        QFAIL("releasing an element did not throw");
    } catch (const BuildNodeException &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("Attempted to release a child node."));
        QCOMPARE(e.node(), element);
    }
    QCOMPARE(TreeText::text(list), before);
    QCOMPARE(pool.freeCount(), free);
    list->release();
    QCOMPARE(pool.freeCount(), free + 3);
}

void TestNode::appendAttachedRefused()
{
    NodePool pool;
    Node *a = pool.take();
    Node *b = pool.take();
    a->makeList();
    b->makeList();
    Node *element = scalar(&pool, "int:1");
    a->add(element);
    try {
        // An element already in one list is refused by another, which stays empty.
        b->add(element);
        QFAIL("adding an attached node did not throw");
    } catch (const BuildNodeException &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("Attempted to add a child node."));
        QCOMPARE(e.node(), element);
    }
    QCOMPARE(b->first(), nullptr);
    QCOMPARE(TreeText::text(a), QByteArray("[int:1]"));
    a->release();
    b->release();
}

void TestNode::cloneCopiesEveryType()
{
    // A source pool of 200 makes 200 - freeCount the number of nodes the original tree uses,
    // chunks included.
    NodePool source(200);
    NodePool target;
    Node *root = source.take();
    root->makeMap();
    Node *list = source.take();
    list->makeList();
    for (const QByteArray &text :
         { QByteArray("nil:"), QByteArray("bool:1"), QByteArray("int:-9"),
           QByteArray("uint:18446744073709551615"), QByteArray("float:0.25"),
           QByteArray("double:-1e300"), QByteArray("time:-77") })
        list->add(scalar(&source, text));
    list->add(source.take()->setBinary(pattern(70).constData(), 70));
    list->add(source.take()->setExtension(-100, pattern(60).constData(), 60));
    root->addPair(source.take()->setString(pattern(33).constData(), 33), list);
    // The value of the "empty" pair is a fresh Nil node.
    root->addPair(source.take()->setString("empty"), source.take());
    // The clone takes its nodes from target and comes back as a detached root with the same text;
    // a map's length counts pairs, hence 2.
    Node *copy = root->clone(&target);
    QCOMPARE(TreeText::text(copy), TreeText::text(root));
    QCOMPARE(copy->length(), 2);
    QCOMPARE(copy->pool(), &target);
    QVERIFY(!copy->isAttached());
    const int used = 200 - source.freeCount();
    copy->release();
    // Releasing the clone fills the target's free list with exactly as many nodes as the original
    // used.
    QCOMPARE(target.freeCount(), used);
    root->release();
    QCOMPARE(source.freeCount(), 200);
}

// Under the address sanitizer a pool that deleted a node out in a tree, or
// kept one of its free nodes, fails this test.
// A tree holding nodes of two pools gives each back to its own pool at once,
// so the second pool can go before the first is used again (under the
// address sanitizer, a node of it still waiting in the first fails here).
void TestNode::mixedTreeReturnsNodesToTheirPools()
{
    NodePool first(10);
    auto *second = new NodePool(10);
    Node *root = first.take();
    root->makeList();
    Node *inner = second->take();
    inner->makeMap();
    inner->addPair(second->take()->setString(pattern(40).constData(), 40), first.take());
    root->add(inner);
    root->add(first.take()->setString("last"));
    Node *listed = second->take();
    ListEditCursor(root).insert(listed);
    // first gave out root, the nil value and "last" (3 of 10); second gave out the map, the two
    // chunks of the 40-byte key and the listed node (4 of 10).
    QCOMPARE(first.freeCount(), 7);
    QCOMPARE(second->freeCount(), 6);
    root->release();
    QCOMPARE(first.freeCount(), 10);
    QCOMPARE(second->freeCount(), 10);
    // second is deleted before first hands out any node again.
    delete second;
    QList<Node *> taken;
    for (int i = 0; i < 10; ++i) {
        taken.append(first.take());
        // Taking all 10 nodes from first shows that every one of them belongs to first.
        QCOMPARE(taken.last()->pool(), &first);
    }
    QCOMPARE(first.freeCount(), 0);
    for (Node *node : taken)
        node->release();
}

// A released tree waits whole on the free list; each node taken from it
// again is a detached, empty Nil node, and the count stays exact.
void TestNode::releasedTreeComesBackAsFreshNodes()
{
    NodePool pool;
    Node *root = TreeText::build(&pool, "{'a':[uint:1,{'b':[]},'c'],'d':int:-2}");
    QCOMPARE(pool.freeCount(), 0);
    root->release();
    const int released = pool.freeCount();
    // The map, the keys 'a', 'b' and 'd', the outer list, uint 1, the inner map, the empty list,
    // 'c' and int -2 make 10 nodes.
    QCOMPARE(released, 10);
    QList<Node *> taken;
    for (int i = 0; i < released; ++i) {
        Node *node = pool.take();
        QCOMPARE(node->type(), NodeType::Nil);
        QVERIFY(!node->isAttached());
        QVERIFY(!node->isContinued());
        QCOMPARE(node->length(), 0);
        QCOMPARE(node->next(), nullptr);
        // A reused node given a container type starts with no children, even if it was a container
        // before.
        node->makeList();
        QCOMPARE(node->first(), nullptr);
        taken.append(node);
        QCOMPARE(pool.freeCount(), released - 1 - i);
    }
    for (Node *node : taken)
        node->release();
    QCOMPARE(pool.freeCount(), released);
}

// Deleting the pool destroys only its free nodes, so kept, which is still out, stays readable and
// is deleted by the test.
void TestNode::poolDeletesOnlyFreeNodes()
{
    auto *pool = new NodePool(3);
    Node *kept = pool->take();
    kept->setInt(42);
    pool->take()->release();
    delete pool;
    QCOMPARE(kept->toInt(), 42);
    delete kept;
}

// Free nodes under a released container count; reserving never takes any.
void TestNode::reserveTopsUpTheFreeList()
{
    NodePool pool;
    // Reserving on an empty default pool makes 5 free nodes.
    pool.reserve(5);
    QCOMPARE(pool.freeCount(), 5);
    Node *list = pool.take();
    list->makeList();
    list->append(pool.take());
    list->append(pool.take());
    QCOMPARE(pool.freeCount(), 2);
    // Two nodes are free and three are out; reserve adds only what is needed to reach 4 free, not
    // 4 more.
    pool.reserve(4);
    QCOMPARE(pool.freeCount(), 4);
    // The list and its two children come back, 4 + 3 = 7, and a later reserve(4) adds nothing.
    list->release();
    pool.reserve(4);
    QCOMPARE(pool.freeCount(), 7);
}

// Each value is its key's original index, so "stable" shows that equal keys keep their order (b=0
// before b=2); the chunked keys differ only at byte 40, in the second chunk.
void TestNode::sortMap_data()
{
    QTest::addColumn<QByteArrayList>("keys");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("stable") << QByteArrayList{ "b", "a", "b", "c" }
                            << QByteArray("a=1,b=0,b=2,c=3");
    QTest::newRow("empty") << QByteArrayList{} << QByteArray("");
    QTest::newRow("one") << QByteArrayList{ "z" } << QByteArray("z=0");
    QTest::newRow("reversed") << QByteArrayList{ "c", "b", "a" } << QByteArray("a=2,b=1,c=0");
    QTest::newRow("chunked keys") << QByteArrayList{ pattern(40) + "b", pattern(40) + "a" }
                                  << pattern(40) + "a=1," + pattern(40) + "b=0";
}

void TestNode::sortMap()
{
    QFETCH(QByteArrayList, keys);
    QFETCH(QByteArray, expected);
    NodePool pool(100);
    Node *map = pool.take();
    map->makeMap();
    for (int i = 0; i < keys.size(); ++i) {
        Node *value = pool.take();
        value->setInt(i);
        map->addPair(pool.take()->setString(keys[i].constData(), keys[i].size()), value);
    }
    map->sortMap();
    QByteArrayList pairs;
    // Map children alternate key and value, so two steps of next go from one key to the next.
    for (Node *key = map->first(); key; key = key->next()->next())
        pairs << TreeText::bytes(key) + "=" + QByteArray::number(qint64(key->next()->toInt()));
    QCOMPARE(pairs.join(','), expected);
    QCOMPARE(map->length(), keys.size());
    // The cached tail must still lead behind the last pair.
    map->addPair(pool.take()->setString("end"), pool.take());
    // The new pair must show up after all sorted pairs, with the new key's hex and a nil value.
    QVERIFY(TreeText::text(map).endsWith("s:" + QByteArray("end").toHex() + ":nil}"));
    map->release();
    QCOMPARE(pool.freeCount(), 100);
}

// Appends, byte-value changes on children and extractions in any order keep
// the chain and the cached tail right. Operations: "+N" appends a string of N
// bytes, "=I:N" gives child I a string of N bytes, "#I" gives child I an int,
// "xI" extracts child I, "iI:N" inserts a string of N bytes before child I.
void TestNode::tailStaysSound_data()
{
    QTest::addColumn<QByteArrayList>("operations");
    QTest::newRow("last child grows past a chunk") << QByteArrayList{ "+3", "=0:40", "+5" };
    QTest::newRow("last child shrinks") << QByteArrayList{ "+70", "=0:2", "+5", "+6" };
    QTest::newRow("last child becomes int") << QByteArrayList{ "+4", "+70", "#1", "+1" };
    QTest::newRow("middle child grows") << QByteArrayList{ "+3", "+3", "=0:90", "+1" };
    QTest::newRow("extract last then append") << QByteArrayList{ "+3", "+40", "x1", "+2" };
    QTest::newRow("extract only then append") << QByteArrayList{ "+40", "x0", "+2", "=0:33" };
    QTest::newRow("insert then grow last") << QByteArrayList{ "+1", "i0:50", "=1:64", "+7" };
    QTest::newRow("many changes") << QByteArrayList{ "+1",    "+2",   "=1:33", "=1:1", "+35",
                                                     "x0",    "=1:0", "i1:32", "#2",   "+3",
                                                     "=3:99", "x3",   "+4" };
}

void TestNode::tailStaysSound()
{
    QFETCH(QByteArrayList, operations);
    NodePool pool(1000);
    Node *list = pool.take();
    list->makeList();
    QByteArrayList model;
    char letter = 'a';
    // Walks the sibling chain to child index, so every lookup also checks the chain.
    auto childAt = [list](int index) {
        Node *child = list->first();
        for (int i = 0; i < index; ++i)
            child = child->next();
        return child;
    };
    for (const QByteArray &op : operations) {
        const QList<QByteArray> args = op.mid(1).split(':');
        const int first = args.value(0).toInt();
        // The byte count is the second argument when there is one ("=I:N", "iI:N") and otherwise
        // the first ("+N"); a new letter per operation keeps each content distinct.
        const QByteArray bytes = pattern(args.value(1, args.value(0)).toInt(), letter++);
        const QByteArray text = "s:" + bytes.toHex();
        switch (op.at(0)) {
        case '+':
            list->add(pool.take()->setString(bytes.constData(), bytes.size()));
            model << text;
            break;
        case '=':
            childAt(first)->setString(bytes.constData(), bytes.size());
            model[first] = text;
            break;
        case '#':
            // The int value is the child's index.
            childAt(first)->setInt(first);
            model[first] = "int:" + QByteArray::number(first);
            break;
        case 'x': {
            // The cursor is advanced index times, so it sits at that child; the extracted node
            // comes back detached and is released at once.
            ListEditCursor cursor(list);
            for (int i = 0; i < first; ++i)
                cursor.advance();
            cursor.extract()->release();
            model.removeAt(first);
            break;
        }
        case 'i': {
            ListEditCursor cursor(list);
            for (int i = 0; i < first; ++i)
                cursor.advance();
            cursor.insert(pool.take()->setString(bytes.constData(), bytes.size()));
            model.insert(first, text);
            break;
        }
        }
        // After every operation the list's text and length must match the model, so a broken chain
        // or stale tail is caught at the step that caused it.
        QCOMPARE(TreeText::text(list), "[" + model.join(',') + "]");
        QCOMPARE(list->length(), model.size());
    }
    list->release();
    // Every node came back, and none was handed out twice.
    QCOMPARE(pool.freeCount(), 1000);
}

ORV_TEST_MAIN(TestNode)
#include "tst_node.moc"
