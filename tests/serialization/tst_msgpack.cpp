/*
 * Tests the MsgPack serializer and deserializer over Node trees built in a NodePool, plus the
 * portable float routines. Trees are written in TreeText notation. Encoding rows compare the hex
 * of TreeText::encode, and decoding rows compare the typed text that TreeText::text gives for the
 * decoded tree. The local decode() helper turns every outcome into a DecodeResult and releases any
 * tree it gets, including the partial tree a ParseNodeException carries, so tests can check with
 * freeCount() that failed decodes give every node back. Further cases cut messages short, nest
 * lists past MaxDepth, and make the serializer refuse values or run out of buffer.
 */
#include "ByteArrayWriteBuffer.h"
#include "ChildProcess.h"
#include "ConvertNodeException.h"
#include "FloatBits.h"
#include "MsgPackDeserializer.h"
#include "MsgPackSerializer.h"
#include "Node.h"
#include "NodePool.h"
#include "ParseNodeException.h"
#include "ReadBuffer.h"
#include "TrackingMessages.h"
#include "TreeText.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Serialization;

namespace {

// Turns raw bytes into TreeText string notation, "s:" followed by their hex, so any bytes can sit
// in a tree text; the two bytes 0x01 0x02 give "s:0102".
QByteArray hexOf(const QByteArray &text)
{
    return "s:" + text.toHex();
}

// Concatenates n copies of piece; an n of 0 gives an empty array.
QByteArray repeated(const QByteArray &piece, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Joins n copies of piece with commas, as TreeText list and map bodies need; joined("nil", 3)
// gives "nil,nil,nil".
QByteArray joined(const QByteArray &piece, int n)
{
    QByteArrayList parts;
    for (int i = 0; i < n; ++i)
        parts << piece;
    return parts.join(',');
}

// Holds one decode outcome so that data-driven tests compare plain values instead of catching
// exceptions themselves.
struct DecodeResult
{
    QByteArray text; // typed text of the tree, or of the exception's tree
    QByteArray error; // what() of the exception, empty on success
    bool parse = false; // the exception was a ParseNodeException
    bool treeOk = false; // the exception's tree and node agree
};

// Decodes bytes into a tree taken from pool and records its typed text, releasing each tree it
// receives so that pool.freeCount() can be checked afterwards. A ParseNodeException is caught
// first because it carries a partial tree, which is released here so its nodes go back to the
// pool; any other Exception leaves only its message, with text empty.
DecodeResult decode(NodePool *pool, const QByteArray &bytes)
{
    DecodeResult result;
    try {
        Node *root = TreeText::decode(bytes, pool);
        result.text = TreeText::text(root);
        root->release();
    } catch (const ParseNodeException &e) {
        result.error = e.what();
        result.parse = true;
        // The two pointers must be equal, which also holds when both are null.
        result.treeOk = e.tree() == e.node();
        // Some parse errors carry no tree, such as an unknown byte at the root, and then text
        // stays empty.
        if (e.tree()) {
            result.text = TreeText::text(e.tree());
            e.tree()->release();
        }
    } catch (const Exception &e) {
        result.error = e.what();
    }
    return result;
}

} // namespace

class TestMsgPack : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data();
    void encoding();
    void decoding_data();
    void decoding();
    void roundTrip_data();
    void roundTrip();
    void decodeErrors_data();
    void decodeErrors();
    void cutMessagesLoseNoNode_data();
    void cutMessagesLoseNoNode();
    void nestingDepthIsBounded_data();
    void nestingDepthIsBounded();
    void encodeRefusals_data();
    void encodeRefusals();
    void fullBufferFailsWrite();
    void floatSpecialValues();
    void floatRoutines_data();
    void floatRoutines();
};

void TestMsgPack::encoding_data()
{
    QTest::addColumn<QByteArray>("tree");
    // Expected encodings are in lowercase hex, as toHex() produces them.
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("nil") << QByteArray("nil") << QByteArray("c0");
    QTest::newRow("false") << QByteArray("false") << QByteArray("c2");
    QTest::newRow("true") << QByteArray("true") << QByteArray("c3");
    // 0 to 127 fit the one-byte positive fixint, -1 to -32 the negative fixint (0xff down to
    // 0xe0), and -33 to -128 take int 8 (0xd0).
    QTest::newRow("int 0") << QByteArray("int:0") << QByteArray("00");
    QTest::newRow("int 127") << QByteArray("int:127") << QByteArray("7f");
    QTest::newRow("int 128") << QByteArray("int:128") << QByteArray("d10080");
    QTest::newRow("int 32766") << QByteArray("int:32766") << QByteArray("d17ffe");
    QTest::newRow("int 32767") << QByteArray("int:32767") << QByteArray("d200007fff");
    QTest::newRow("int 2147483646") << QByteArray("int:2147483646") << QByteArray("d27ffffffe");
    QTest::newRow("int 2147483647")
            << QByteArray("int:2147483647") << QByteArray("d3000000007fffffff");
    QTest::newRow("int -1") << QByteArray("int:-1") << QByteArray("ff");
    QTest::newRow("int -32") << QByteArray("int:-32") << QByteArray("e0");
    QTest::newRow("int -33") << QByteArray("int:-33") << QByteArray("d0df");
    QTest::newRow("int -128") << QByteArray("int:-128") << QByteArray("d080");
    QTest::newRow("int -129") << QByteArray("int:-129") << QByteArray("d1ff7f");
    QTest::newRow("int -32768") << QByteArray("int:-32768") << QByteArray("d18000");
    QTest::newRow("int -32769") << QByteArray("int:-32769") << QByteArray("d3ffffffffffff7fff");
    QTest::newRow("int min") << QByteArray("int:-9223372036854775808")
                             << QByteArray("d38000000000000000");
    // Unsigned values step from fixint to uint 8 (0xcc), 16 (0xcd), 32 (0xce) and 64 (0xcf) as
    // they pass 127, 255, 65535 and 2^32 - 1.
    QTest::newRow("uint 127") << QByteArray("uint:127") << QByteArray("7f");
    QTest::newRow("uint 128") << QByteArray("uint:128") << QByteArray("cc80");
    QTest::newRow("uint 255") << QByteArray("uint:255") << QByteArray("ccff");
    QTest::newRow("uint 256") << QByteArray("uint:256") << QByteArray("cd0100");
    QTest::newRow("uint 65535") << QByteArray("uint:65535") << QByteArray("cdffff");
    QTest::newRow("uint 65536") << QByteArray("uint:65536") << QByteArray("ce00010000");
    QTest::newRow("uint 2^32") << QByteArray("uint:4294967296") << QByteArray("cf0000000100000000");
    QTest::newRow("float 1.5") << QByteArray("float:1.5") << QByteArray("ca3fc00000");
    QTest::newRow("double -2") << QByteArray("double:-2") << QByteArray("cbc000000000000000");
    // Times use extension type -1 (0xff). The 32-bit form holds seconds only and is used when
    // nanoseconds are 0 and seconds fit 32 unsigned bits. The 64-bit form puts nanoseconds in the
    // top 30 bits and seconds in the low 34. The 96-bit form has 4 nanosecond bytes, then 8 signed
    // second bytes.
    QTest::newRow("time 32") << QByteArray("t:4294967295:0") << QByteArray("d6ffffffffff");
    QTest::newRow("time 64 by seconds")
            << QByteArray("t:4294967296:0") << QByteArray("d7ff0000000100000000");
    // One nanosecond shifted up 34 bits gives 0x0000000400000000.
    QTest::newRow("time 64 by nanoseconds")
            << QByteArray("t:0:1") << QByteArray("d7ff0000000400000000");
    // 2^34 - 1 seconds and 999999999 ns (0x3B9AC9FF): 0x3B9AC9FF << 2 is 0xEE6B27FC, plus the top
    // two second bits (3) gives 0xEE6B27FF, followed by 0xFFFFFFFF; one more second no longer fits
    // 34 bits.
    QTest::newRow("time 64 largest")
            << QByteArray("t:17179869183:999999999") << QByteArray("d7ffee6b27ffffffffff");
    QTest::newRow("time 96 by seconds")
            << QByteArray("t:17179869184:0") << QByteArray("c70cff000000000000000400000000");
    // A negative second count only fits the 96-bit form, here eight 0xff bytes for -1.
    QTest::newRow("time 96 negative")
            << QByteArray("t:-1:5") << QByteArray("c70cff00000005ffffffffffffffff");
    QTest::newRow("empty string") << QByteArray("''") << QByteArray("a0");
    // Strings use fixstr (0xa0 plus length) up to 31 bytes, then str 8, 16 and 32 from 32, 256 and
    // 65536 bytes.
    QTest::newRow("string 31") << hexOf(QByteArray(31, 'x')) << "bf" + QByteArray(31, 'x').toHex();
    QTest::newRow("string 32") << hexOf(QByteArray(32, 'x'))
                               << "d920" + QByteArray(32, 'x').toHex();
    QTest::newRow("string 256") << hexOf(QByteArray(256, 'y'))
                                << "da0100" + QByteArray(256, 'y').toHex();
    QTest::newRow("string 65536") << hexOf(QByteArray(65536, 'z'))
                                  << "db00010000" + QByteArray(65536, 'z').toHex();
    // Binary has no one-byte form, so even empty data takes bin 8 with length 0.
    QTest::newRow("binary 0") << QByteArray("b:") << QByteArray("c400");
    QTest::newRow("binary 256") << "b:" + QByteArray(256, '\x01').toHex()
                                << "c50100" + QByteArray(256, '\x01').toHex();
    QTest::newRow("binary 65536") << "b:" + QByteArray(65536, '\x02').toHex()
                                  << "c600010000" + QByteArray(65536, '\x02').toHex();
    // Payloads of 1, 2, 4, 8 or 16 bytes use fixext (0xd4 to 0xd8) followed by the type as a
    // signed byte, so -5 is 0xfb; other lengths use ext 8, 16 or 32, with the length before the
    // type.
    QTest::newRow("fixext 1") << QByteArray("e:5:ab") << QByteArray("d405ab");
    QTest::newRow("fixext 2") << QByteArray("e:-5:abcd") << QByteArray("d5fbabcd");
    QTest::newRow("fixext 4") << QByteArray("e:127:01020304") << QByteArray("d67f01020304");
    QTest::newRow("fixext 8") << QByteArray("e:-128:0102030405060708")
                              << QByteArray("d7800102030405060708");
    QTest::newRow("fixext 16") << "e:1:" + QByteArray(16, '\x07').toHex()
                               << "d801" + QByteArray(16, '\x07').toHex();
    // Zero and three bytes have no fixext form, so ext 8 is used.
    QTest::newRow("ext 0") << QByteArray("e:1:") << QByteArray("c70001");
    QTest::newRow("ext 3") << QByteArray("e:1:010203") << QByteArray("c70301010203");
    QTest::newRow("ext 256") << "e:2:" + QByteArray(256, '\x03').toHex()
                             << "c8010002" + QByteArray(256, '\x03').toHex();
    QTest::newRow("ext 65536") << "e:2:" + QByteArray(65536, '\x04').toHex()
                               << "c90001000002" + QByteArray(65536, '\x04').toHex();
    QTest::newRow("empty list") << QByteArray("[]") << QByteArray("90");
    QTest::newRow("empty map") << QByteArray("{}") << QByteArray("80");
    // A fixarray holds up to 15 elements; 16 and 65536 switch to array 16 (0xdc) and array 32
    // (0xdd), and a 16-entry map takes map 16 (0xde).
    QTest::newRow("list 15") << "[" + joined("nil", 15) + "]"
                             << "9f" + repeated("c0", 15);
    QTest::newRow("list 16") << "[" + joined("nil", 16) + "]"
                             << "dc0010" + repeated("c0", 16);
    QTest::newRow("list 65536") << "[" + joined("nil", 65536) + "]"
                                << "dd00010000" + repeated("c0", 65536);
    QTest::newRow("map 16") << "{" + joined("'':nil", 16) + "}"
                            << "de0010" + repeated("a0c0", 16);
    QTest::newRow("nested") << QByteArray("{'a':[1,{'b':[]}]}") << QByteArray("81a16192c081a16290");
}

void TestMsgPack::encoding()
{
    QFETCH(QByteArray, tree);
    QFETCH(QByteArray, hex);
    NodePool pool;
    Node *root = TreeText::build(&pool, tree);
    QCOMPARE(TreeText::encode(root).toHex(), hex);
    root->release();
}

void TestMsgPack::decoding_data()
{
    QTest::addColumn<QByteArray>("hex");
    // Typed text expected from TreeText::text for the decoded hex.
    QTest::addColumn<QByteArray>("tree");
    // A positive fixint carries no sign, so it decodes as UInt.
    QTest::newRow("fixint is uint") << QByteArray("05") << QByteArray("uint:5");
    QTest::newRow("negative fixint") << QByteArray("e0") << QByteArray("int:-32");
    QTest::newRow("uint 8") << QByteArray("ccff") << QByteArray("uint:255");
    QTest::newRow("uint 64") << QByteArray("cfffffffffffffffff")
                             << QByteArray("uint:18446744073709551615");
    QTest::newRow("int 8") << QByteArray("d080") << QByteArray("int:-128");
    QTest::newRow("int 16 positive") << QByteArray("d17fff") << QByteArray("int:32767");
    QTest::newRow("int 32") << QByteArray("d280000000") << QByteArray("int:-2147483648");
    QTest::newRow("int 64") << QByteArray("d3fffffffffffffffe") << QByteArray("int:-2");
    // Floats and doubles appear in typed text as the 16-hex-digit bit pattern of the value as a
    // double, so float -1 shows as bff0000000000000.
    QTest::newRow("float") << QByteArray("cabf800000") << QByteArray("float:bff0000000000000");
    QTest::newRow("double") << QByteArray("cb3ff8000000000000")
                            << QByteArray("double:3ff8000000000000");
    QTest::newRow("time 32") << QByteArray("d6ff00000010") << QByteArray("t:16:0");
    // 0x0000000c >> 2 gives 3 ns, and its low two bits, 0, sit above 0x00000003 to give 3 seconds.
    QTest::newRow("time 64") << QByteArray("d7ff0000000c00000003") << QByteArray("t:3:3");
    QTest::newRow("time 96") << QByteArray("c70cff00000001fffffffffffffffe")
                             << QByteArray("t:-2:1");
    // A timestamp is recognized by extension type -1 and its payload length, not by the header
    // form, so ext 8 with 4 bytes decodes like the 32-bit form.
    QTest::newRow("ext -1 of 4 via ext 8") << QByteArray("c704ff00000001") << QByteArray("t:1:0");
    QTest::newRow("str 8") << QByteArray("d90161") << QByteArray("s:61");
    QTest::newRow("str 16") << QByteArray("da000162") << QByteArray("s:62");
    QTest::newRow("str 32") << QByteArray("db0000000163") << QByteArray("s:63");
    QTest::newRow("bin 16") << QByteArray("c5000201ff") << QByteArray("b:01ff");
    QTest::newRow("ext 16") << QByteArray("c8000105aa") << QByteArray("e:5:aa");
    QTest::newRow("ext 32") << QByteArray("c900000001fbaa") << QByteArray("e:-5:aa");
    QTest::newRow("array 16") << QByteArray("dc0002c2c3") << QByteArray("[false,true]");
    QTest::newRow("array 32") << QByteArray("dd00000001c0") << QByteArray("[nil]");
    QTest::newRow("map 16") << QByteArray("de0001a0c0") << QByteArray("{s::nil}");
    QTest::newRow("map 32") << QByteArray("df00000001a17890") << QByteArray("{s:78:[]}");
    // Decoding stops after one complete root value; the 0xc1 that follows is not read, though on
    // its own it fails as an unknown type.
    QTest::newRow("trailing bytes ignored") << QByteArray("c0c1") << QByteArray("nil");
}

void TestMsgPack::decoding()
{
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, tree);
    NodePool pool;
    const DecodeResult result = decode(&pool, QByteArray::fromHex(hex));
    QCOMPARE(result.error, QByteArray());
    QCOMPARE(result.text, tree);
}

// Values come back the same, except that Int 0..127 come back as UInt.
void TestMsgPack::roundTrip_data()
{
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<QByteArray>("expected"); // empty: the tree itself
    // Int 0 to 127 are written as positive fixints, which decoding returns as UInt.
    QTest::newRow("small int becomes uint")
            << QByteArray("[int:5,int:0,int:127]") << QByteArray("[uint:5,uint:0,uint:127]");
    QTest::newRow("other ints stay")
            << QByteArray("[int:128,int:-1,int:32767,int:-32769]") << QByteArray();
    QTest::newRow("every type") << QByteArray("{'n':nil,'b':true,'u':uint:1000,'f':float:-0.5,"
                                              "'d':double:1e300,'t':t:-5:7,'s':'text',"
                                              "'x':b:00ff,'e':e:9:0102}")
                                << QByteArray();
    QTest::newRow("long values") << "[" + hexOf(QByteArray(100, 'l'))
                                            + ",b:" + QByteArray(70, '\x05').toHex()
                                            + ",e:3:" + QByteArray(90, '\x06').toHex() + "]"
                                 << QByteArray();
}

void TestMsgPack::roundTrip()
{
    QFETCH(QByteArray, tree);
    QFETCH(QByteArray, expected);
    NodePool pool;
    Node *root = TreeText::build(&pool, tree);
    const DecodeResult result = decode(&pool, TreeText::encode(root));
    QCOMPARE(result.error, QByteArray());
    // An empty expected column means the decoded tree must print exactly as the original.
    QCOMPARE(result.text, expected.isEmpty() ? TreeText::text(root) : expected);
    root->release();
}

void TestMsgPack::decodeErrors_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("parse");
    QTest::addColumn<QByteArray>("tree"); // typed text of the exception's tree
    // No input, or a cut integer at the root, raises a plain Exception, not a ParseNodeException,
    // and leaves no tree.
    QTest::newRow("empty input") << QByteArray("") << QByteArray("Buffer read error.") << false
                                 << QByteArray();
    QTest::newRow("cut scalar at root")
            << QByteArray("cd01") << QByteArray("Buffer read error.") << false << QByteArray();
    QTest::newRow("never used byte")
            << QByteArray("c1") << QByteArray("Unknown data type.") << true << QByteArray();
    // An extension of type -1 with 3 bytes has no valid timestamp length; the next row carries
    // 10^9 nanoseconds (0x3B9ACA00), one more than the largest valid value.
    QTest::newRow("invalid time") << QByteArray("c703ff000000") << QByteArray("Invalid time.")
                                  << true << QByteArray();
    QTest::newRow("nanoseconds too large") << QByteArray("c70cff3b9aca000000000000000000")
                                           << QByteArray("Invalid time.") << true << QByteArray();
    // 0xEE6B2800 >> 2 is 0x3B9ACA00, which is 10^9.
    QTest::newRow("nanoseconds too large in timestamp 64")
            << QByteArray("d7ffee6b280000000000") << QByteArray("Invalid time.") << true
            << QByteArray();
    // The partial tree keeps the first map entry; decoding stops at the integer second key.
    QTest::newRow("integer key") << QByteArray("82a1610101c0") << QByteArray("String key expected.")
                                 << true << QByteArray("{s:61:uint:1}");
    QTest::newRow("cut in third element")
            << QByteArray("930102cd") << QByteArray("Buffer read error.") << true
            << QByteArray("[uint:1,uint:2]");
    // left(12) keeps six bytes, so the three-byte string has only two of them; the partial tree
    // keeps the bytes that arrived.
    QTest::newRow("cut string third element")
            << QByteArray("930102a3616263").left(12) << QByteArray("Buffer read error.") << true
            << QByteArray("[uint:1,uint:2,s:6162]");
    QTest::newRow("cut string at root")
            << QByteArray("a26a") << QByteArray("Buffer read error.") << true << QByteArray("s:6a");
    QTest::newRow("cut inside value")
            << QByteArray("81a161a47879") << QByteArray("Buffer read error.") << true
            << QByteArray("{s:61:s:7879}");
    // A key without its value is dropped, leaving an empty map, while a cut value keeps what
    // arrived of it.
    QTest::newRow("cut before value")
            << QByteArray("81a161") << QByteArray("Buffer read error.") << true << QByteArray("{}");
    // A cut second key is dropped, leaving only the complete first entry.
    QTest::newRow("cut inside key")
            << QByteArray("82a161c0a37879") << QByteArray("Buffer read error.") << true
            << QByteArray("{s:61:nil}");
    // The unknown byte inside the innermost list adds nothing, leaving that list empty, while the
    // outer lists keep their elements.
    QTest::newRow("nested error") << QByteArray("9201920291c1") << QByteArray("Unknown data type.")
                                  << true << QByteArray("[uint:1,[uint:2,[]]]");
}

void TestMsgPack::decodeErrors()
{
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, message);
    QFETCH(bool, parse);
    QFETCH(QByteArray, tree);
    // The pool holds 100 nodes, and each row must give all of them back, partial trees included;
    // this depends on decode() releasing the exception's tree.
    NodePool pool(100);
    const DecodeResult result = decode(&pool, QByteArray::fromHex(hex));
    QCOMPARE(result.error, message);
    QCOMPARE(result.parse, parse);
    QCOMPARE(result.text, tree);
    if (parse)
        QVERIFY(result.treeOk);
    QCOMPARE(pool.freeCount(), 100);
}

void TestMsgPack::cutMessagesLoseNoNode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    NodePool pool;
    // Trees are only needed to produce bytes, so each is released right after encoding, and rows
    // carry bytes alone.
    auto add = [&pool](const char *name, Node *tree) {
        QTest::newRow(name) << TreeText::encode(tree);
        tree->release();
    };
    add("tracking 1", TrackingMessages::tracking(&pool, 1, true, true));
    add("tracking 64", TrackingMessages::tracking(&pool, 64));
    add("definition 64", TrackingMessages::definition(&pool, 64));
    // One map covers each node type, a negative time, long string, binary and extension payloads,
    // nested empty containers and a long key.
    add("every type",
        TreeText::build(
                &pool, "{'n':nil,'b':false,'i':int:-70000,'u':uint:70000,'f':float:2,'d':double:3,"
                       "'t':t:1:2,'tt':t:-1:2,'s':'"
                               + QByteArray(80, 's') + "','x':b:" + QByteArray(40, '\x01').toHex()
                               + ",'e':e:4:" + QByteArray(30, '\x02').toHex()
                               + ",'l':[[],{},['a']]," + hexOf(QByteArray(40, 'k')) + ":e:-3:01}"));
}

void TestMsgPack::cutMessagesLoseNoNode()
{
    QFETCH(QByteArray, bytes);
    NodePool pool(2000);
    // Every strict prefix, from empty to one byte short, must fail with a buffer read error
    // wherever the cut falls, and must return all 2000 nodes.
    for (int n = 0; n < bytes.size(); ++n) {
        const DecodeResult result = decode(&pool, bytes.left(n));
        QCOMPARE(result.error, QByteArray("Buffer read error."));
        QCOMPARE(pool.freeCount(), 2000);
    }
    // The whole message must decode, which shows that the failures above come from the cuts alone.
    const DecodeResult whole = decode(&pool, bytes);
    QCOMPARE(whole.error, QByteArray());
    QCOMPARE(pool.freeCount(), 2000);
}

void TestMsgPack::nestingDepthIsBounded_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<QByteArray>("message");
    // At exactly MaxDepth list levels the message still decodes.
    const int max = MsgPackDeserializer::MaxDepth;
    QTest::newRow("at the limit") << max << QByteArray();
    QTest::newRow("one too deep") << max + 1 << QByteArray("Nesting too deep.");
    QTest::newRow("datagram of 0x91") << 1500 << QByteArray("Nesting too deep.");
}

void TestMsgPack::nestingDepthIsBounded()
{
    QFETCH(int, levels);
    QFETCH(QByteArray, message);
    NodePool pool(200);
    // Each 0x91 byte is a one-element list holding the next, and a single nil ends the chain.
    const DecodeResult result = decode(&pool, QByteArray(levels, '\x91') + '\xc0');
    QCOMPARE(result.error, message);
    if (message.isEmpty())
        QCOMPARE(result.text, repeated("[", levels) + "nil" + repeated("]", levels));
    else
        QCOMPARE(result.text, repeated("[", MsgPackDeserializer::MaxDepth)
                                      + repeated("]", MsgPackDeserializer::MaxDepth));
    // All 200 nodes must be free again after each row.
    QCOMPARE(pool.freeCount(), 200);
}

void TestMsgPack::encodeRefusals_data()
{
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<QByteArray>("message");
    // "written" is the hex left in the buffer after the refusal, which shows what was written
    // before the bad node.
    QTest::addColumn<QByteArray>("written");
    // The list header 0x92 and the first element are written before the time is refused, so the
    // serializer writes as it walks the tree.
    QTest::newRow("nanoseconds 10^9") << QByteArray("[int:1,t:0:1000000000]")
                                      << QByteArray("Invalid time.") << QByteArray("9201");
    // Nanoseconds must stay below 10^9.
    QTest::newRow("nanoseconds max")
            << QByteArray("t:5:4294967295") << QByteArray("Invalid time.") << QByteArray();
    // Extension types must fit a signed byte, -128 to 127, so 128 and -129 are refused.
    QTest::newRow("extension type 128")
            << QByteArray("e:128:01") << QByteArray("Invalid extension type.") << QByteArray();
    QTest::newRow("extension type -129")
            << QByteArray("[e:-129:01]") << QByteArray("Invalid extension type.")
            << QByteArray("91");
}

void TestMsgPack::encodeRefusals()
{
    QFETCH(QByteArray, tree);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, written);
    NodePool pool;
    Node *root = TreeText::build(&pool, tree);
    ByteArrayWriteBuffer buffer;
    try {
        MsgPackSerializer(buffer).serialize(root);
        QFAIL("the tree was encoded");
    } catch (const ConvertNodeException &e) {
        QCOMPARE(QByteArray(e.what()), message);
        // The exception names the node it refused.
        QVERIFY(e.node() != nullptr);
    }
    buffer.finish();
    QCOMPARE(buffer.bytes().toHex(), written);
    root->release();
}

// A list whose length says 2 while its chain holds 3 writes a header of 2
// followed by 3 values; a plain buffer too small for it keeps what fitted.
void TestMsgPack::fullBufferFailsWrite()
{
    NodePool pool;
    Node *list = pool.take();
    list->makeList();
    for (int i = 0; i < 3; ++i) {
        Node *element = pool.take();
        element->setUInt(200 + i);
        // add() is used for two elements and append() for the third, and the header below shows
        // that only the add() calls raised the count.
        if (i < 2)
            list->add(element);
        else
            list->append(element);
    }
    // Each value from 200 to 202 needs uint 8, 0xcc plus one byte, so the full encoding is seven
    // bytes.
    QCOMPARE(TreeText::encode(list).toHex(), QByteArray("92ccc8ccc9ccca"));
    QByteArray storage(8, '#');
    // The buffer sees only the first 4 of the 8 storage bytes; the rest stay '#' (0x23), which
    // shows that nothing was written past the limit.
    WriteBuffer buffer(reinterpret_cast<uint8_t *>(storage.data()), 4);
    try {
        MsgPackSerializer(buffer).serialize(list);
        QFAIL("the tree did not fit but was written");
    } catch (const Exception &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("Buffer write error."));
    }
    // The header, the first value and the type byte of the second value fit; the second value's
    // payload byte does not, so the write fails there.
    QCOMPARE(storage.toHex(), QByteArray("92ccc8cc23232323"));
    QCOMPARE(buffer.size(), 4);
    list->release();
}

// The portable routines give every NaN one pattern and drop the sign of zero.
void TestMsgPack::floatSpecialValues()
{
    // A quiet NaN of either sign packs to all bits set except the sign bit.
    QCOMPARE(packFloat(std::numeric_limits<float>::quiet_NaN()), 0x7FFFFFFFu);
    QCOMPARE(packDouble(-std::numeric_limits<double>::quiet_NaN()), 0x7FFFFFFFFFFFFFFFull);
    // Negative zero packs to the pattern of positive zero.
    QCOMPARE(packFloat(-0.0f), 0u);
    QCOMPARE(packDouble(-0.0), 0ull);
    // An all-ones exponent with a nonzero fraction unpacks as a NaN, whatever the sign or payload.
    QVERIFY(std::isnan(unpackFloat(0xFFC00001u)));
    QVERIFY(std::isnan(unpackDouble(0x7FF0000000000001ull)));
    // Infinity keeps its sign.
    QCOMPARE(unpackDouble(0xFFF0000000000000ull), -std::numeric_limits<double>::infinity());
}

void TestMsgPack::floatRoutines_data()
{
    // Each value lies within float range, so float(value) is finite except for the infinity rows;
    // zero here is positive, so the dropped sign of zero does not matter.
    QTest::addColumn<double>("value");
    QTest::newRow("one") << 1.0;
    QTest::newRow("fraction") << -3.75;
    QTest::newRow("small") << 1.5e-30;
    QTest::newRow("large") << 3.0e38;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("infinity") << double(std::numeric_limits<float>::infinity());
    QTest::newRow("minus infinity") << -double(std::numeric_limits<float>::infinity());
    QTest::newRow("smallest normal float") << double(std::numeric_limits<float>::min());
    QTest::newRow("largest float") << double(std::numeric_limits<float>::max());
}

void TestMsgPack::floatRoutines()
{
    QFETCH(double, value);
    // With the native format the portable routines must match the in-memory bit patterns, which
    // are read below with memcpy.
    QCOMPARE(floatFormat(), FloatFormat::Native);
    QCOMPARE(doubleFormat(), FloatFormat::Native);
    const auto single = float(value);
    uint32_t floatBits = 0;
    uint64_t doubleBits = 0;
    // memcpy copies the object representation without breaking aliasing rules.
    std::memcpy(&floatBits, &single, sizeof floatBits);
    std::memcpy(&doubleBits, &value, sizeof doubleBits);
    QCOMPARE(packFloat(single), floatBits);
    QCOMPARE(packDouble(value), doubleBits);
    // Unpacking must give back the same value, so the bits round-trip both ways.
    QCOMPARE(unpackFloat(floatBits), single);
    QCOMPARE(unpackDouble(doubleBits), value);
    QCOMPARE(floatToBits(single), floatBits);
    QCOMPARE(bitsToDouble(doubleBits), value);
}

ORV_TEST_MAIN(TestMsgPack)
#include "tst_msgpack.moc"
