/*
 * Decodes one MessagePack value from a ReadBuffer into a tree of pool nodes. decode reads the
 * format byte and dispatches to the readers for numbers, byte bodies, extensions, times and
 * containers. Containers call back into decode through decodeChild, one depth level higher. When a
 * value breaks off, the error climbs through every container level, and each level attaches what
 * it has read so far, so the exception carries the partial tree up to the root.
 */
#include "MsgPackDeserializer.h"

#include "FloatBits.h"
#include "Node.h"
#include "NodePool.h"
#include "NodeWriter.h"
#include "ParseNodeException.h"
#include "ReadBuffer.h"

namespace Serialization {

MsgPackDeserializer::MsgPackDeserializer(ReadBuffer &buffer)
    : m_buffer(buffer)
{ }

Node *MsgPackDeserializer::deserialize(NodePool *pool)
{
    // The pool supplies every node taken while decoding; the root starts at depth 0.
    m_pool = pool;
    return decode(0);
}

uint64_t MsgPackDeserializer::readNumber(int bytes)
{
    uint64_t value = 0;
    // Big-endian: the bytes {0x01, 0x02} give 0x0102, which is 258. When claim yields a pointer,
    // the bytes are read from it directly; otherwise each one comes from readByte.
    if (const uint8_t *in = m_buffer.claim(bytes)) {
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | in[i];
        return value;
    }
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | m_buffer.readByte();
    return value;
}

Node *MsgPackDeserializer::decode(int depth)
{
    const uint8_t code = m_buffer.readByte();
    if (code <= 0x7F)
        return uintNode(code);
    // Fixmap and fixarray keep the count in the low four bits, so 0x93 is a list of 3.
    if (code <= 0x8F)
        return decodeContainer(NodeType::Map, code & 0x0F, depth);
    if (code <= 0x9F)
        return decodeContainer(NodeType::List, code & 0x0F, depth);
    if (code <= 0xBF)
        return decodeBytes(NodeType::String, code & 0x1F, 0);
    // Negative fixint: the byte read as int8_t, so 0xE0 is -32 and 0xFF is -1.
    if (code >= 0xE0)
        return intNode(int8_t(code));
    switch (code) {
    case 0xC0:
        return m_pool->take();
    case 0xC2:
    case 0xC3: {
        Node *node = m_pool->take();
        node->setBool(code == 0xC3);
        return node;
    }
    case 0xC4:
    case 0xC5:
    case 0xC6:
        // The width of the length doubles with each code: 0xC4, 0xC5 and 0xC6 read 1, 2 and 4
        // bytes. The ext, unsigned and str codes below use the same shift.
        return decodeBytes(NodeType::Binary, uint32_t(readNumber(1 << (code - 0xC4))), 0);
    case 0xC7:
    case 0xC8:
    case 0xC9:
        return decodeExtension(uint32_t(readNumber(1 << (code - 0xC7))));
    case 0xCA: {
        const float value = bitsToFloat(uint32_t(readNumber(4)));
        Node *node = m_pool->take();
        node->setFloat(value);
        return node;
    }
    case 0xCB: {
        const double value = bitsToDouble(readNumber(8));
        Node *node = m_pool->take();
        node->setDouble(value);
        return node;
    }
    case 0xCC:
    case 0xCD:
    case 0xCE:
    case 0xCF:
        return uintNode(readNumber(1 << (code - 0xCC)));
    case 0xD0:
        return intNode(int8_t(readNumber(1)));
    case 0xD1:
        return intNode(int16_t(readNumber(2)));
    case 0xD2:
        return intNode(int32_t(readNumber(4)));
    case 0xD3:
        return intNode(int64_t(readNumber(8)));
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7:
    case 0xD8:
        // Fixed extensions hold 1, 2, 4, 8 or 16 body bytes and have no length field.
        return decodeExtension(1u << (code - 0xD4));
    case 0xD9:
    case 0xDA:
    case 0xDB:
        return decodeBytes(NodeType::String, uint32_t(readNumber(1 << (code - 0xD9))), 0);
    case 0xDC:
    case 0xDD:
        // 2 << 0 and 2 << 1 give the 2- and 4-byte counts of the 16- and 32-bit forms.
        return decodeContainer(NodeType::List, uint32_t(readNumber(2 << (code - 0xDC))), depth);
    case 0xDE:
    case 0xDF:
        return decodeContainer(NodeType::Map, uint32_t(readNumber(2 << (code - 0xDE))), depth);
    default:
        // This includes 0xC1, which the format never uses.
        throw ParseNodeException("Unknown data type.", nullptr, nullptr);
    }
}

Node *MsgPackDeserializer::decodeContainer(NodeType type, uint32_t n, int depth)
{
    // Checked before a node is taken, so input nested too deeply leaves nothing to release at this
    // level.
    if (depth >= MaxDepth)
        throw ParseNodeException("Nesting too deep.", nullptr, nullptr);
    Node *node = m_pool->take();
    const bool isMap = type == NodeType::Map;
    if (isMap)
        node->makeMap();
    else
        node->makeList();
    // A map's keys and values alternate in one loop, so that the fast path
    // has a single call site. Each child needs at least one input byte, so a
    // hostile count ends with the input rather than with memory.
    // The children are fresh, so they are linked without the checks of add.
    const uint64_t children = isMap ? uint64_t(n) * 2 : n;
    Node **link = &node->m_payload.container.first;
    Node *key = nullptr;
    for (uint64_t i = 0; i < children; ++i) {
        Node *child = decodeWhole(m_buffer.position(), m_buffer.count());
        if (!child)
            child = decodeChild(node, key, depth);
        if (!isMap) {
            // appendAt returns the link behind the child it stored, so each later child goes after
            // it without walking the list.
            link = node->appendAt(link, child);
            ++node->m_length;
        } else if (key) {
            link = node->appendAt(node->appendAt(link, key), child);
            ++node->m_length;
            key = nullptr;
        } else if (child->type() == NodeType::String) {
            key = child;
        } else {
            child->release();
            // The non-String key was never linked, so it is released here.
            throw ParseNodeException("String key expected.", node, node);
        }
    }
    return node;
}

// Decodes one child. On failure the partial element of a list, or a key with
// its partial value, joins the container, a partial key is released, and the
// error is raised again carrying the container as the tree.
Node *MsgPackDeserializer::decodeChild(Node *container, Node *key, int depth)
{
    Node *partial = nullptr;
    const char *message = nullptr;
    try {
        return decode(depth + 1);
    } catch (const ParseNodeException &e) {
        partial = e.tree();
        message = e.what();
    } catch (const Exception &e) {
        message = e.what();
    }
    if (!partial) {
        if (key)
            key->release();
    } else if (key) {
        container->addPair(key, partial);
    } else if (container->type() == NodeType::List) {
        container->add(partial);
    } else {
        partial->release();
    }
    throw ParseNodeException(message, container, container);
}

Node *MsgPackDeserializer::decodeBytes(NodeType type, uint32_t n, int32_t extensionType)
{
    Node *node = m_pool->take();
    // Compared in int64_t, which holds every uint32_t length and every int count, so the test is
    // exact for both.
    if (int64_t(n) <= m_buffer.count()) {
        // The whole body is in this fill: store it in one go.
        const uint8_t *bytes = nullptr;
        m_buffer.readSpan(&bytes, n);
        if (type == NodeType::String)
            node->setString(reinterpret_cast<const char *>(bytes), int(n));
        else if (type == NodeType::Binary)
            node->setBinary(bytes, int(n));
        else
            node->setExtension(extensionType, bytes, int(n));
        return node;
    }
    // Otherwise the body is streamed: each readSpan gives up to n bytes, which the writer appends.
    NodeWriter writer(node, int(type), extensionType);
    try {
        while (n > 0) {
            const uint8_t *bytes = nullptr;
            const int k = m_buffer.readSpan(&bytes, n);
            writer.writeBytes(bytes, k);
            n -= uint32_t(k);
        }
    } catch (const Exception &e) {
        // finish keeps the bytes read so far, and the node leaves as the partial tree of the
        // error.
        writer.finish();
        throw ParseNodeException(e.what(), node, node);
    }
    writer.finish();
    return node;
}

Node *MsgPackDeserializer::decodeExtension(uint32_t n)
{
    const auto type = int8_t(m_buffer.readByte());
    // Type -1 is the MessagePack timestamp extension.
    if (type == -1)
        return decodeTime(n);
    return decodeBytes(NodeType::Extension, n, type);
}

Node *MsgPackDeserializer::decodeTime(uint32_t n)
{
    int64_t seconds = 0;
    uint64_t nanoseconds = 0;
    if (n == 4) {
        seconds = int64_t(readNumber(4));
    } else if (n == 8) {
        const uint64_t packed = readNumber(8);
        // The upper 30 bits hold nanoseconds and the lower 34 hold seconds, so (5 << 34) | 10 is
        // 10 s and 5 ns.
        nanoseconds = packed >> 34;
        seconds = int64_t(packed & ((uint64_t(1) << 34) - 1));
    } else if (n == 12) {
        // Only this 12-byte form can give negative seconds.
        nanoseconds = readNumber(4);
        seconds = int64_t(readNumber(8));
    } else {
        throw ParseNodeException("Invalid time.", nullptr, nullptr);
    }
    // The format allows no more; such a time could not be written again.
    if (nanoseconds >= 1000000000)
        throw ParseNodeException("Invalid time.", nullptr, nullptr);
    Node *node = m_pool->take();
    node->setTime(seconds, uint32_t(nanoseconds));
    return node;
}

} // namespace Serialization
