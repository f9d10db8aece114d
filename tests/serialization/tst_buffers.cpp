/*
 * Qt Test cases for the buffer layer. They cover a plain WriteBuffer over fixed storage,
 * ReadBuffer and WriteBuffer subclasses that move data through overridden read and write, and
 * NodeWriter and NodeReader, which stream string, binary and extension bytes into and out of pool
 * nodes as chunk chains. Failures are checked by catching Serialization::Exception through
 * failure() and comparing its message. Node tests end by releasing what they built.
 */
#include "BuildNodeException.h"
#include "ChildProcess.h"
#include "ConvertNodeException.h"
#include "Node.h"
#include "NodePool.h"
#include "NodeReader.h"
#include "NodeWriter.h"
#include "ReadBuffer.h"
#include "TreeText.h"
#include "WriteBuffer.h"

#include <QtTest>

#include <cstring>
#include <functional>

using namespace Serialization;

namespace {

uint8_t *bytesOf(QByteArray &array)
{
    return reinterpret_cast<uint8_t *>(array.data());
}

// A source handing out the given blocks one per fill.
class BlockReadBuffer : public ReadBuffer
{
public:
    explicit BlockReadBuffer(QByteArrayList blocks)
        : ReadBuffer(16)
        , m_blocks(blocks)
    { }

protected:
    // Hands out the next block whole, cut to capacity if longer, and returns 0 once no blocks are
    // left, so later fills bring nothing.
    int read(uint8_t *data, int capacity) override
    {
        if (m_blocks.isEmpty())
            return 0;
        const QByteArray block = m_blocks.takeFirst().left(capacity);
        std::memcpy(data, block.constData(), size_t(block.size()));
        return block.size();
    }

private:
    QByteArrayList m_blocks;
};

// A sink taking at most a few bytes per flush.
class TrickleWriteBuffer : public WriteBuffer
{
public:
    TrickleWriteBuffer(int capacity, int perFlush)
        : WriteBuffer(capacity)
        , m_perFlush(perFlush)
    { }
    QByteArray taken;

protected:
    // Takes only the first m_perFlush bytes of a flush and reports that count, so the buffer is
    // left holding the rest for a later flush.
    int write(const uint8_t *data, int n) override
    {
        const int k = qMin(n, m_perFlush);
        taken.append(reinterpret_cast<const char *>(data), k);
        return k;
    }

private:
    int m_perFlush;
};

QByteArray readAll(ReadBuffer &buffer, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += char(buffer.readByte());
    return out;
}

// Returns the message of the Serialization::Exception that f throws, or an empty array when f
// returns normally.
QByteArray failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.what();
    }
    return QByteArray();
}

} // namespace

class TestBuffers : public QObject
{
    Q_OBJECT

private slots:
    void plainWriteBufferNeverWritesPastStorage_data();
    void plainWriteBufferNeverWritesPastStorage();
    void partialFlushesKeepOrder();
    void setDataStartsNewCount();
    void readBufferDemandsRefill();
    void readBufferSetDataStaysInCapacity_data();
    void readBufferSetDataStaysInCapacity();
    void readBufferCountsFills();
    void discard();
    void nodeWriterChunks_data();
    void nodeWriterChunks();
    void nodeWriterOnLastChildKeepsTail();
    void nodeWriterRefusesType();
    void nodeReaderFills();
    void nodeReaderRefusesType();
};

void TestBuffers::plainWriteBufferNeverWritesPastStorage_data()
{
    QTest::addColumn<int>("capacity");
    QTest::newRow("four bytes") << 4;
    QTest::newRow("one byte") << 1;
    QTest::newRow("no storage") << 0;
}

// The storage has four '#' guard bytes past capacity. After capacity bytes, both a one-byte and a
// two-byte write must throw and leave the guards as they were, so a write that does not fit stores
// none of its bytes. With capacity 1 the storage ends as "0####"; capacity 0 runs with no storage
// pointer at all.
void TestBuffers::plainWriteBufferNeverWritesPastStorage()
{
    QFETCH(int, capacity);
    QByteArray storage(capacity + 4, '#');
    WriteBuffer buffer(capacity ? bytesOf(storage) : nullptr, capacity);
    for (int i = 0; i < capacity; ++i)
        buffer.writeByte(uint8_t('0' + i));
    QCOMPARE(failure([&] { buffer.writeByte('x'); }), QByteArray("Buffer write error."));
    QCOMPARE(failure([&] { buffer.writeBytes(reinterpret_cast<const uint8_t *>("yz"), 2); }),
             QByteArray("Buffer write error."));
    QCOMPARE(storage, QByteArray("0123").left(capacity) + "####");
    QCOMPARE(buffer.size(), capacity);
}

void TestBuffers::partialFlushesKeepOrder()
{
    TrickleWriteBuffer buffer(4, 3);
    const QByteArray text("abcdefghijklmnopq");
    for (char c : text)
        buffer.writeByte(uint8_t(c));
    // size() counts all 17 bytes written, although with capacity 4 most of them already went out
    // in earlier flushes.
    QCOMPARE(buffer.size(), text.size());
    // Each flush moves at most 3 pending bytes, so this loop drains until the write position is
    // back at the start of storage.
    while (buffer.position() != buffer.data())
        buffer.flush();
    QCOMPARE(buffer.taken, text);
    QCOMPARE(buffer.total(), text.size());
}

// "Error after N bytes" must refer to the current block alone.
void TestBuffers::setDataStartsNewCount()
{
    TrickleWriteBuffer buffer(4, 4);
    for (int i = 0; i < 10; ++i)
        buffer.writeByte(uint8_t(i));
    QCOMPARE(buffer.size(), 10);
    QByteArray storage(6, '\0');
    // After 10 bytes through the old storage, setData resets size() and total() to 0 and count()
    // to the 6 free bytes of the new storage, whose first byte takes the next write.
    buffer.setData(bytesOf(storage), storage.size());
    QCOMPARE(buffer.size(), 0);
    QCOMPARE(buffer.total(), 0);
    QCOMPARE(buffer.count(), 6);
    buffer.writeByte(7);
    QCOMPARE(buffer.size(), 1);
    QCOMPARE(storage.at(0), '\x07');
}

void TestBuffers::readBufferDemandsRefill()
{
    QByteArray storage("abc");
    // Storage of 3 filled bytes with no source behind it: once they are read, readByte throws and
    // refill(false) brings nothing.
    ReadBuffer buffer(bytesOf(storage), 3, 3);
    QCOMPARE(readAll(buffer, 3), QByteArray("abc"));
    QCOMPARE(failure([&] { buffer.readByte(); }), QByteArray("Buffer read error."));
    QCOMPARE(buffer.count(), 0);
    buffer.refill(false);
    QCOMPARE(buffer.count(), 0);
}

void TestBuffers::readBufferSetDataStaysInCapacity_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("delivered");
    QTest::newRow("length within") << 2 << QByteArray("ab");
    QTest::newRow("length above capacity") << 9 << QByteArray("abcd");
    QTest::newRow("negative length") << -3 << QByteArray();
}

void TestBuffers::readBufferSetDataStaysInCapacity()
{
    QFETCH(int, length);
    QFETCH(QByteArray, delivered);
    QByteArray storage("abcdEFGHI");
    QByteArray first("xy");
    ReadBuffer buffer(bytesOf(first), 2, 2);
    QCOMPARE(readAll(buffer, 2), QByteArray("xy"));
    // With capacity 4, the requested fill length is clamped into 0..4: 2 stays 2, 9 becomes 4
    // ("abcd") and -3 becomes 0. Exactly that many bytes can be read before readByte fails, and
    // total() starts again at 0.
    buffer.setData(bytesOf(storage), 4, length);
    QCOMPARE(buffer.filled(), delivered.size());
    QCOMPARE(buffer.total(), 0);
    QCOMPARE(readAll(buffer, delivered.size()), delivered);
    QCOMPARE(failure([&] { buffer.readByte(); }), QByteArray("Buffer read error."));
}

void TestBuffers::readBufferCountsFills()
{
    BlockReadBuffer buffer({ "abc", "de", "fghij" });
    QCOMPARE(readAll(buffer, 10), QByteArray("abcdefghij"));
    // Blocks of 3, 2 and 5 bytes arrive one per fill. After all 10 are read, filled() is the
    // current fill of 5 and total() is the 3 + 2 of the earlier fills; the refill tried by the
    // failing read adds the last 5, giving 10.
    QCOMPARE(buffer.total(), 5);
    QCOMPARE(buffer.filled(), 5);
    QCOMPARE(failure([&] { buffer.readByte(); }), QByteArray("Buffer read error."));
    QCOMPARE(buffer.total(), 10);
}

void TestBuffers::discard()
{
    QByteArray storage("0123456789");
    ReadBuffer buffer(bytesOf(storage), 10, 10);
    readAll(buffer, 4);
    buffer.discard();
    QCOMPARE(buffer.count(), 0);
    QCOMPARE(buffer.position(), buffer.data() + 10);
}

void TestBuffers::nodeWriterChunks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("chunks");
    // String and binary data split into 32-byte chunks and extension data into 28-byte ones, so 33
    // string bytes give 32 + 1 and 60 extension bytes give 28 + 28 + 4. An empty value is still
    // one chunk of length 0.
    QTest::newRow("string 33") << 9 << 33 << QList<int>{ 32, 1 };
    QTest::newRow("string 32") << 9 << 32 << QList<int>{ 32 };
    QTest::newRow("string 0") << 9 << 0 << QList<int>{ 0 };
    QTest::newRow("binary 64") << 10 << 64 << QList<int>{ 32, 32 };
    QTest::newRow("extension 28") << 11 << 28 << QList<int>{ 28 };
    QTest::newRow("extension 60") << 11 << 60 << QList<int>{ 28, 28, 4 };
}

void TestBuffers::nodeWriterChunks()
{
    QFETCH(int, type);
    QFETCH(int, n);
    QFETCH(QList<int>, chunks);
    NodePool pool(10);
    Node *node = pool.take();
    // The target starts as a list with one child, and the final freeCount of 10 shows the writer
    // gave that child back to the pool.
    node->makeList();
    node->add(pool.take());
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes += char(i);
    NodeWriter writer(node, type, -9);
    writer.writeBytes(reinterpret_cast<const uint8_t *>(bytes.constData()), n);
    writer.finish();
    QCOMPARE(int(node->type()), type);
    QList<int> lengths;
    for (const Node *chunk = node; chunk; chunk = chunk->nextChunk()) {
        lengths << chunk->chunkLength();
        QCOMPARE(int(chunk->type()), type);
    }
    QCOMPARE(lengths, chunks);
    QCOMPARE(TreeText::bytes(node), bytes);
    if (type == 11)
        QCOMPARE(node->extensionType(), -9);
    node->release();
    QCOMPARE(pool.freeCount(), 10);
}

void TestBuffers::nodeWriterOnLastChildKeepsTail()
{
    NodePool pool;
    Node *list = pool.take();
    list->makeList();
    // The child already holds a 50-byte string before the writer rewrites it with 70 bytes. The
    // nil added afterwards must follow the new value, and the expected text shows none of the old
    // bytes remain.
    Node *child = pool.take()->setString(QByteArray(50, 'o').constData());
    list->add(child);
    NodeWriter writer(child, 9, 0);
    const QByteArray text(70, 'n');
    writer.writeBytes(reinterpret_cast<const uint8_t *>(text.constData()), text.size());
    writer.finish();
    list->add(pool.take());
    QCOMPARE(TreeText::text(list), "[s:" + text.toHex() + ",nil]");
    list->release();
}

void TestBuffers::nodeWriterRefusesType()
{
    NodePool pool;
    Node *node = pool.take();
    try {
        // Type 8 is refused at construction with a BuildNodeException naming the node.
        NodeWriter writer(node, 8, 0);
        QFAIL("a map type was accepted");
    } catch (const BuildNodeException &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("String/binary/extension type data expected."));
        QCOMPARE(e.node(), node);
    }
    node->release();
}

void TestBuffers::nodeReaderFills()
{
    NodePool pool;
    const QByteArray text(70, 'r');
    Node *node = pool.take()->setString(text.constData(), text.size());
    NodeReader reader(node);
    QList<int> fills;
    QByteArray read;
    // NodeReader serves one chunk per fill, so 70 bytes arrive as 32, 32 and 6. The refill after
    // the last chunk drops count() to 0 with total() at 70.
    while (reader.count() > 0) {
        fills << reader.count();
        read += readAll(reader, reader.count());
        reader.refill(false);
    }
    QCOMPARE(fills, (QList<int>{ 32, 32, 6 }));
    QCOMPARE(read, text);
    QCOMPARE(reader.total(), 70);
    QCOMPARE(failure([&] { reader.readByte(); }), QByteArray("Buffer read error."));
    node->release();
}

void TestBuffers::nodeReaderRefusesType()
{
    NodePool pool;
    Node *node = pool.take();
    node->setDouble(1);
    try {
        // A double is refused at construction with a ConvertNodeException naming the node.
        NodeReader reader(node);
        QFAIL("a double was accepted");
    } catch (const ConvertNodeException &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("String/binary/extension type data expected."));
        QCOMPARE(e.node(), node);
    }
    node->release();
}

ORV_TEST_MAIN(TestBuffers)
#include "tst_buffers.moc"
