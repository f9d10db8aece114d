/*
 * Checks DebugSerializer's text output against expected strings. Each table row gives a tree in
 * TreeText notation, and dump() builds it from a NodePool, serializes it into a std::ostringstream
 * and compares the bytes. Two further cases look at the stream after serialize returns: the
 * precision left on it, and what was written before an exception. initTestCase runs first so that
 * time rows print in UTC.
 */
#include "ChildProcess.h"
#include "ConvertNodeException.h"
#include "DebugSerializer.h"
#include "Node.h"
#include "NodePool.h"
#include "TreeText.h"

#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <sstream>

using namespace Serialization;

class TestDebugSerializer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dump_data();
    void dump();
    void precisionStaysOnStream();
    void keyThatIsNoByteValue();
};

// Calendar times in the table are those of UTC.
void TestDebugSerializer::initTestCase()
{
    // tzset() makes the C library take up the new TZ value for the time conversions that follow.
    qputenv("TZ", "UTC");
    tzset();
}

void TestDebugSerializer::dump_data()
{
    // "tree" is the TreeText input given to build(); "text" is the exact expected output,
    // including each trailing newline.
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("false") << QByteArray("false") << QByteArray("false\n");
    QTest::newRow("true") << QByteArray("true") << QByteArray("true\n");
    // The nil node prints as null, not under its TreeText name.
    QTest::newRow("nil") << QByteArray("nil") << QByteArray("null\n");
    QTest::newRow("int") << QByteArray("int:-1234567") << QByteArray("int: -1234567\n");
    QTest::newRow("uint") << QByteArray("uint:18446744073709551615")
                          << QByteArray("uint: 18446744073709551615\n");
    QTest::newRow("double 0.1") << QByteArray("double:0.1") << QByteArray("double: 0.1\n");
    QTest::newRow("double 1e20") << QByteArray("double:1e20") << QByteArray("double: 1e+20\n");
    // Doubles keep 15 significant digits while floats round to 6, so 1234567 prints as 1.23457e+06
    // and 1e20 as 1e+20.
    QTest::newRow("double 15 digits")
            << QByteArray("double:3.14159265358979") << QByteArray("double: 3.14159265358979\n");
    QTest::newRow("float 1.5") << QByteArray("float:1.5") << QByteArray("float: 1.5\n");
    QTest::newRow("float 6 digits")
            << QByteArray("float:1234567") << QByteArray("float: 1.23457e+06\n");
    // A zero nanosecond part drops the fraction; any other value prints all nine digits, so 5 ns
    // gives .000000005.
    QTest::newRow("epoch") << QByteArray("t:0:0") << QByteArray("time: 1970-01-01T00:00:00\n");
    QTest::newRow("epoch and 5 ns")
            << QByteArray("t:0:5") << QByteArray("time: 1970-01-01T00:00:00.000000005\n");
    QTest::newRow("time") << QByteArray("t:1655136000:123456789")
                          << QByteArray("time: 2022-06-13T16:00:00.123456789\n");
    // Tab and the byte 0xE9 print as \x escapes with two uppercase hex digits, and quote and
    // backslash get a backslash, while space, letters and 0x7F pass through unchanged.
    QTest::newRow("quoting") << "s:" + QByteArray("\t\"\xe9\\ a\x7f").toHex()
                             << QByteArray("string: \"\\x09\\\"\\xE9\\\\ a\x7f\"\n");
    // Forty bytes must come out as one unbroken quoted string.
    QTest::newRow("chunked string")
            << "s:" + QByteArray(40, 'w').toHex() << "string: \"" + QByteArray(40, 'w') + "\"\n";
    // Binary bytes print as uppercase hex pairs split by spaces; empty data leaves nothing after
    // the colon.
    QTest::newRow("binary") << QByteArray("b:00ff10") << QByteArray("binary: 00 FF 10\n");
    QTest::newRow("empty binary") << QByteArray("b:") << QByteArray("binary:\n");
    QTest::newRow("extension") << QByteArray("e:5:01ab") << QByteArray("ext: 5   binary: 01 AB\n");
    // Each container writes a header with its element count, with no singular form ("1 elements"),
    // and indents its children three spaces per level; map entries print as quoted key, arrow,
    // value.
    QTest::newRow("empty list") << QByteArray("[]") << QByteArray("list with 0 elements:\n");
    QTest::newRow("empty map") << QByteArray("{}") << QByteArray("map with 0 elements:\n");
    QTest::newRow("protocol example")
            << QByteArray("{'protocol':'Veldmark/Objects/Tracking','version':[uint:1,uint:0]}")
            << QByteArray("map with 2 elements:\n"
                          "   \"protocol\" -> string: \"Veldmark/Objects/Tracking\"\n"
                          "   \"version\" -> list with 2 elements:\n"
                          "      uint: 1\n"
                          "      uint: 0\n");
    QTest::newRow("list in map in list") << QByteArray("[{'k':[nil,[true]]}]")
                                         << QByteArray("list with 1 elements:\n"
                                                       "   map with 1 elements:\n"
                                                       "      \"k\" -> list with 2 elements:\n"
                                                       "         null\n"
                                                       "         list with 1 elements:\n"
                                                       "            true\n");
}

void TestDebugSerializer::dump()
{
    QFETCH(QByteArray, tree);
    QFETCH(QByteArray, text);
    NodePool pool;
    Node *root = TreeText::build(&pool, tree);
    std::ostringstream stream;
    DebugSerializer(stream).serialize(root);
    QCOMPARE(QByteArray::fromStdString(stream.str()), text);
    // The tree is released before pool is destroyed at the end of the scope.
    root->release();
}

void TestDebugSerializer::precisionStaysOnStream()
{
    NodePool pool;
    Node *root = TreeText::build(&pool, "double:0.5");
    std::ostringstream stream;
    DebugSerializer(stream).serialize(root);
    // A fresh stream prints this value as 0.123457 at its default precision of 6; the 13 digits
    // expected below show that the precision the serializer set for the double stays on the
    // stream.
    stream << 0.1234567890123;
    QCOMPARE(QByteArray::fromStdString(stream.str()), QByteArray("double: 0.5\n0.1234567890123"));
    root->release();
}

void TestDebugSerializer::keyThatIsNoByteValue()
{
    NodePool pool;
    // The second key is an unsigned integer rather than string data, so printing it as a quoted
    // key must fail.
    Node *root = TreeText::build(&pool, "{'a':nil,uint:1:nil}");
    std::ostringstream stream;
    try {
        DebugSerializer(stream).serialize(root);
        QFAIL("an integer key was quoted");
    } catch (const ConvertNodeException &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("String/binary/extension type data expected."));
    }
    // Output is written as it goes: the first entry and the opening quote of the second key stay
    // in the stream, so the quote is written before the key's type is checked.
    QCOMPARE(QByteArray::fromStdString(stream.str()),
             QByteArray("map with 2 elements:\n   \"a\" -> null\n   \""));
    root->release();
}

ORV_TEST_MAIN(TestDebugSerializer)
#include "tst_debugserializer.moc"
