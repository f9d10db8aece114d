#pragma once

#include "Serializer.h"

#include <cstdint>

namespace Serialization {

class WriteBuffer;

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
    void encodeBytes(Node *node);
    void writeHeader(uint8_t code, uint64_t value, int bytes);
    void writeNumber(uint64_t value, int bytes);
    void writeLength(uint8_t code8, uint32_t n);

    WriteBuffer &m_buffer;
};

} // namespace Serialization
