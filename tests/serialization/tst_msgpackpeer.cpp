/*
 * Checks our MessagePack encoder and decoder against an external peer run as a Python child
 * process. initTestCase builds and encodes every case tree. It sends all the encodings to the peer
 * in one "decode" run, then asks the peer for its own packings in one "pack" run. It stores the
 * three results in members indexed by case position. peerReadsOurs then compares the peer's
 * decoded text and re-packing with ours for each case, and weReadPeers decodes each peer packing
 * and compares the value text. QtTest calls initTestCase before any data function, and both data
 * functions depend on the members it fills.
 */
#include "ChildProcess.h"
#include "Node.h"
#include "NodePool.h"
#include "ParseNodeException.h"
#include "TrackingMessages.h"
#include "TreeText.h"

#include <QtTest>

using namespace Serialization;

// Our encodings are read by an independent MessagePack implementation, and
// its packings by our decoder. Where our chosen form and the peer's differ
// (positive Int from 128, negative Int from -32769 to -2^31, 32-bit floats
// that the peer packs as 64-bit) the values are compared and the bytes are
// checked to differ; elsewhere the bytes must be the same.
namespace {

// One round-trip case. Its name is the test row name and, when tree is empty, also picks and sizes
// the generated message in buildCase; sameBytes chooses between a byte-for-byte check and a
// must-differ check of the peer's re-packing.
struct Case
{
    const char *name;
    QByteArray tree; // typed text; empty: a tracking message below
    bool sameBytes;
};

// Joins n copies of pattern with commas, each '#' replaced by the hex of the index's decimal text,
// so keys stay distinct: items("s:#:nil", 2) gives "s:30:nil,s:31:nil", and index 10 becomes
// "3130".
QByteArray items(const QByteArray &pattern, int n)
{
    QByteArrayList parts;
    for (int i = 0; i < n; ++i)
        parts << QByteArray(pattern).replace("#", QByteArray::number(i).toHex());
    return parts.join(',');
}

// A typed-text string of n copies of c, written as hex after "s:", e.g. string(2) gives "s:7373".
QByteArray string(int n, char c = 's')
{
    return "s:" + QByteArray(n, c).toHex();
}

// Built once and kept in a fixed order, because the peer's decode output is matched to cases by
// line position, and m_ours and the peerReadsOurs rows use the same indices.
const QList<Case> &cases()
{
    static const QList<Case> list{
        { "nil", "nil", true },
        { "bool", "[true,false]", true },
        { "int 0 and 127", "[int:0,int:127]", true },
        { "int 128", "int:128", false },
        { "int 32766", "int:32766", false },
        { "int 32767", "int:32767", false },
        { "int 2147483647", "int:2147483647", false },
        { "int max", "int:9223372036854775807", false },
        { "int -1 -32 -33", "[int:-1,int:-32,int:-33]", true },
        { "int -128 -129 -32768", "[int:-128,int:-129,int:-32768]", true },
        { "int -32769", "int:-32769", false },
        { "int -2^31", "int:-2147483648", false },
        { "int below -2^31", "[int:-2147483649,int:-9223372036854775808]", true },
        { "uint forms",
          "[uint:127,uint:128,uint:255,uint:256,uint:65535,uint:65536,"
          "uint:4294967295,uint:4294967296,uint:18446744073709551615]",
          true },
        { "float", "[float:1.5,float:-0.25]", false },
        { "double", "[double:1.5,double:-1e300,double:0]", true },
        { "time 32", "t:4294967295:0", true },
        { "time 64", "[t:4294967296:0,t:0:1,t:17179869183:999999999]", true },
        { "time 96", "[t:17179869184:0,t:-1:5,t:-9223372036854775808:999999999]", true },
        { "string boundaries",
          "[" + string(0) + "," + string(31) + "," + string(32) + "," + string(255) + ","
                  + string(256) + "," + string(65535) + "]",
          true },
        { "string 65536", string(65536, 'z'), true },
        { "binary boundaries",
          "[b:,b:" + QByteArray(255, '\x01').toHex() + ",b:" + QByteArray(256, '\x02').toHex()
                  + ",b:" + QByteArray(65535, '\x03').toHex() + "]",
          true },
        { "binary 65536", "b:" + QByteArray(65536, '\x04').toHex(), true },
        { "fixext",
          "[e:1:01,e:2:0102,e:4:01020304,e:8:" + QByteArray(8, '\x05').toHex()
                  + ",e:127:" + QByteArray(16, '\x06').toHex() + "]",
          true },
        { "ext",
          "[e:0:,e:3:010203,e:17:" + QByteArray(17, '\x07').toHex() + ",e:9:"
                  + QByteArray(255, '\x08').toHex() + ",e:10:" + QByteArray(256, '\x09').toHex()
                  + ",e:11:" + QByteArray(65535, '\x0a').toHex() + "]",
          true },
        { "ext 65536", "e:12:" + QByteArray(65536, '\x0b').toHex(), true },
        { "lists", "[[],[" + items("nil", 15) + "],[" + items("nil", 16) + "]]", true },
        { "list 65535", "[" + items("nil", 65535) + "]", true },
        { "list 65536", "[" + items("nil", 65536) + "]", true },
        { "maps", "[{},{" + items("s:#:nil", 15) + "},{" + items("s:#:nil", 16) + "}]", true },
        { "map 65536", "{" + items("s:#:true", 65536) + "}", true },
        { "nested", "{'a':[uint:1,{'b':[[],{}]},e:3:7a],'c':{'d':{'e':[[[nil]]]}}}", true },
        { "tracking 1", "", false },
        { "tracking 64", "", false },
        { "tracking 64 full", "", false },
        { "definition 1", "", true },
        { "definition 64", "", true },
    };
    return list;
}

// Cases with typed text are parsed directly; the others are generated from the name alone.
Node *buildCase(NodePool *pool, const Case &c)
{
    const QByteArray name(c.name);
    if (!c.tree.isEmpty())
        return TreeText::build(pool, c.tree);
    // The second word of the name is the joint count, e.g. "tracking 64 full" gives 64; a name
    // without a second word gives 0.
    const int joints = name.split(' ').value(1).toInt();
    if (name.startsWith("definition"))
        return TrackingMessages::definition(pool, joints);
    // Both trailing flags of tracking are set together, only for names ending in "full".
    const bool full = name.endsWith("full");
    return TrackingMessages::tracking(pool, joints, full, full);
}

// Returns the peer's stdout split into lines, or a one-element list with an error text that the
// size checks in initTestCase then print.
QByteArrayList runPeer(const QString &mode, const QByteArray &input)
{
    QProcess peer;
    peer.start("/usr/bin/python3", { QStringLiteral(PEER_SCRIPT), mode });
    if (!peer.waitForStarted(10000))
        return { "peer did not start" };
    peer.write(input);
    // Closing stdin gives the peer end of input; without it the peer would wait for more and time
    // out.
    peer.closeWriteChannel();
    if (!peer.waitForFinished(60000)) {
        // After a timeout the peer is killed and reaped before returning.
        peer.kill();
        peer.waitForFinished();
        return { "peer timed out" };
    }
    if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
        return { "peer failed: " + peer.readAllStandardError() };
    // A final newline leaves an empty last element, so n output lines give n + 1 items.
    return peer.readAllStandardOutput().split('\n');
}

} // namespace

// Data-driven tests in both directions, using the peer output gathered once in initTestCase.
class TestMsgPackPeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void peerReadsOurs_data();
    void peerReadsOurs();
    void weReadPeers_data();
    void weReadPeers();

private:
    QList<QByteArray> m_ours; // our encodings, by case
    QByteArrayList m_peerDecoded; // peer's "text hex" lines, by case
    QByteArrayList m_peerPacked; // peer's "name hex text" lines
};

// Encodes every case once and runs the peer once per direction, so the tests do not each start a
// new process.
void TestMsgPackPeer::initTestCase()
{
    NodePool pool;
    QByteArray input;
    for (const Case &c : cases()) {
        Node *tree = buildCase(&pool, c);
        m_ours << TreeText::encode(tree);
        // The encoded bytes are kept in m_ours, so the tree can go back to the pool at once.
        tree->release();
        // Hex keeps arbitrary encoded bytes, newlines included, inside one input line per case.
        input += m_ours.last().toHex() + '\n';
    }
    m_peerDecoded = runPeer("decode", input);
    // At least one line per case plus the trailing empty item; a one-line error result fails here
    // and shows its message.
    QVERIFY2(m_peerDecoded.size() > cases().size(), m_peerDecoded.value(0).constData());
    // Pack mode needs no input; the peer chooses its own values.
    m_peerPacked = runPeer("pack", {});
    QVERIFY2(m_peerPacked.size() > 50, m_peerPacked.value(0).constData());
}

// Rows carry only the case index, so each row looks up its case and its peer line by that index.
void TestMsgPackPeer::peerReadsOurs_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << i;
}

// Rebuilds the case tree to get the expected value text, because m_ours holds only bytes.
void TestMsgPackPeer::peerReadsOurs()
{
    QFETCH(int, index);
    const Case &c = cases()[index];
    NodePool pool;
    Node *tree = buildCase(&pool, c);
    const QByteArray expected = TreeText::text(tree, TreeText::Mode::Values);
    tree->release();
    // Each decode line is "text hex", so the value text must contain no space.
    const QByteArrayList fields = m_peerDecoded[index].split(' ');
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields[0], expected);
    const QByteArray peerBytes = QByteArray::fromHex(fields[1]);
    // Comparing hex rather than raw bytes makes a mismatch readable in the failure output.
    if (c.sameBytes)
        QCOMPARE(peerBytes.toHex(), m_ours[index].toHex());
    else
        QVERIFY2(peerBytes != m_ours[index], "the peer now picks our form: mark the case same");
}

void TestMsgPackPeer::weReadPeers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    // Lines without exactly three fields, such as the trailing empty one, add no row.
    for (const QByteArray &line : m_peerPacked) {
        const QByteArrayList fields = line.split(' ');
        if (fields.size() == 3)
            QTest::newRow(fields[0].constData()) << QByteArray::fromHex(fields[1]) << fields[2];
    }
}

// Decodes one peer packing and compares its value text with the text the peer gave for it.
void TestMsgPackPeer::weReadPeers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    NodePool pool;
    Node *tree = nullptr;
    try {
        tree = TreeText::decode(bytes, &pool);
    } catch (const ParseNodeException &e) {
        // The parse exception can carry a partly built tree, which is released here so its nodes
        // go back to the pool before the test fails.
        if (e.tree())
            e.tree()->release();
        QFAIL(e.what());
    } catch (const Exception &e) {
        QFAIL(e.what());
    }
    QCOMPARE(TreeText::text(tree, TreeText::Mode::Values), expected);
    // Non-negative fixints come back as UInt.
    if (bytes.size() == 1 && uint8_t(bytes[0]) < 0x80)
        QCOMPARE(tree->type(), NodeType::UInt);
    // QFAIL returns from the function, so this release is reached only after a successful decode.
    tree->release();
}

ORV_TEST_MAIN(TestMsgPackPeer)
#include "tst_msgpackpeer.moc"
