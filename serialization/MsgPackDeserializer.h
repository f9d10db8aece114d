#pragma once

#include "Deserializer.h"
#include "FloatBits.h"
#include "Node.h"
#include "NodePool.h"
#include "NodeType.h"
#include "ReadBuffer.h"

#include <cstdint>
#include <cstring>

namespace Serialization {

// Reads one MessagePack value from a read buffer and builds the tree from
// nodes of the given pool. Non-negative fixints come back as UInt.
//
// On failure no node is lost: the outermost exception is a
// ParseNodeException whose tree holds everything decoded so far (owned by
// the catcher), or, for a failing scalar at the root, the leaf error itself.
class MsgPackDeserializer : public Deserializer
{
public:
    // Far above the few levels of the tracking messages, and low enough that
    // the recursion stays small on any thread's stack.
    static constexpr int MaxDepth = 100;

    explicit MsgPackDeserializer(ReadBuffer &buffer);
    Node *deserialize(NodePool *pool) override;

private:
    Node *decode(int depth);
    Node *decodeContainer(NodeType type, uint32_t n, int depth);
    Node *decodeChild(Node *container, Node *key, int depth);
    // The forms most messages are made of, when the count bytes at in (the
    // rest of this fill) hold all their bytes: built without the general
    // path, consuming nothing otherwise (null). Inlined into the one loop
    // that calls it, which the compiler would not do by itself.
    [[gnu::always_inline]] Node *decodeWhole(const uint8_t *in, int count)
    {
        if (count <= 0)
            return nullptr;
        const uint8_t code = in[0];
        if (code <= 0x7F || code >= 0xE0) {
            m_buffer.claim(1);
            return code <= 0x7F ? uintNode(code) : intNode(int8_t(code));
        }
        if (code >= 0xA0 && code <= 0xBF) {
            const int n = code & 0x1F;
            if (count < 1 + n)
                return nullptr;
            m_buffer.claim(1 + n);
            if (count < 1 + Node::ChunkSize)
                return m_pool->take()->setString(reinterpret_cast<const char *>(in + 1), n);
            // A whole chunk's copy of fixed size is quicker than one of n
            // bytes; what follows the string in the chunk is never read.
            Node *node = m_pool->take();
            node->m_type = NodeType::String;
            std::memcpy(node->m_payload.bytes, in + 1, Node::ChunkSize);
            node->m_length = n;
            return node;
        }
        if (code == 0xCA && count >= 5) {
            m_buffer.claim(5);
            Node *node = m_pool->take();
            node->setFloat(bitsToFloat(uint32_t(in[1]) << 24 | uint32_t(in[2]) << 16
                                       | uint32_t(in[3]) << 8 | in[4]));
            return node;
        }
        return nullptr;
    }
    Node *decodeBytes(NodeType type, uint32_t n, int32_t extensionType);
    Node *decodeExtension(uint32_t n);
    Node *decodeTime(uint32_t n);
    uint64_t readNumber(int bytes);
    // Scalars take their node only once their bytes are read, so a cut
    // message leaves no node behind.
    Node *uintNode(uint64_t value)
    {
        Node *node = m_pool->take();
        node->setUInt(value);
        return node;
    }
    Node *intNode(int64_t value)
    {
        Node *node = m_pool->take();
        node->setInt(value);
        return node;
    }

    ReadBuffer &m_buffer;
    NodePool *m_pool = nullptr;
};

} // namespace Serialization
