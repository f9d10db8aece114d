#pragma once

#include "FloatBits.h"
#include "Node.h"
#include "Serializer.h"
#include "WriteBuffer.h"

#include <cstdint>
#include <cstring>

namespace Serialization {

// Writes a node tree as one MessagePack value into a write buffer. The form
// of each node is fixed (see encode), including the Int boundaries, so that
// peers comparing bytes see the same output for the same tree. A container's
// header carries its length field; its children are then written as the
// chain holds them.
class MsgPackSerializer : public Serializer
{
public:
    explicit MsgPackSerializer(WriteBuffer &buffer);
    // Refuses, with ConvertNodeException, a Time whose nanoseconds are not
    // below 10^9 and an extension type outside -128..127: neither can be
    // written without changing the value. Bytes written before stay.
    void serialize(Node *root) override;

private:
    void encode(Node *node);
    void encodeInt(int64_t value);
    void encodeUInt(uint64_t value);
    void encodeTime(Node *node);
    void encodeContainer(Node *node);
    [[gnu::always_inline]] void encodeChild(Node *node)
    {
        if (!encodeWhole(node))
            encode(node);
    }
    // The forms most messages are made of, written in one step when the
    // storage has room for the longest of them; false, writing nothing,
    // otherwise. Inlined into the container loops, which the compiler would
    // not do by itself.
    [[gnu::always_inline]] bool encodeWhole(const Node *node)
    {
        if (m_buffer.count() < 1 + Node::ChunkSize)
            return false;
        uint8_t *out = m_buffer.position();
        int n = 1;
        switch (node->type()) {
        case NodeType::Float: {
            const uint32_t bits = floatToBits(node->toFloat());
            out[0] = 0xCA;
            out[1] = uint8_t(bits >> 24);
            out[2] = uint8_t(bits >> 16);
            out[3] = uint8_t(bits >> 8);
            out[4] = uint8_t(bits);
            n = 5;
            break;
        }
        case NodeType::UInt:
            if (node->toUInt() > 127)
                return false;
            out[0] = uint8_t(node->toUInt());
            break;
        case NodeType::Int:
            if (node->toInt() < -32 || node->toInt() > 127)
                return false;
            out[0] = uint8_t(node->toInt());
            break;
        case NodeType::String:
            if (node->isContinued() || node->chunkLength() >= 32)
                return false;
            n += node->chunkLength();
            out[0] = uint8_t(0xA0 | node->chunkLength());
            std::memcpy(out + 1, node->chunkData(), size_t(n - 1));
            break;
        default:
            return false;
        }
        m_buffer.claim(n);
        return true;
    }
    void encodeBytes(Node *node);
    void writeHeader(uint8_t code, uint64_t value, int bytes);
    void writeNumber(uint64_t value, int bytes);
    void writeLength(uint8_t code8, uint32_t n);

    WriteBuffer &m_buffer;
};

} // namespace Serialization
