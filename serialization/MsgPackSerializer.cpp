/*
 * Encodes a node tree as MessagePack by a recursive walk. encode picks the form from the node
 * type, and integers, times, containers and byte values each have their own encoder. Every
 * multi-byte number is written big-endian through writeHeader or writeNumber. Those two take one
 * contiguous span from the buffer when claim grants it, and otherwise fall back to single
 * writeByte calls, so the bytes come out the same either way. Children go through encodeChild,
 * which tries the one-step short forms before the general path.
 */
#include "MsgPackSerializer.h"

#include "ConvertNodeException.h"
#include "FloatBits.h"
#include "Node.h"
#include "WriteBuffer.h"

#include <cstring>

namespace Serialization {

MsgPackSerializer::MsgPackSerializer(WriteBuffer &buffer)
    : m_buffer(buffer)
{ }

void MsgPackSerializer::serialize(Node *root)
{
    encode(root);
    // Reached only when encode returns without throwing.
    m_buffer.finish();
}

void MsgPackSerializer::writeNumber(uint64_t value, int bytes)
{
    // Big-endian: the loop fills from the last byte back, shifting value right by 8 each step, so
    // 0x1234 over 2 bytes gives 12 34.
    if (uint8_t *out = m_buffer.claim(bytes)) {
        for (int i = bytes - 1; i >= 0; --i, value >>= 8)
            out[i] = uint8_t(value);
        return;
    }
    // Same order when no contiguous span is granted: the highest byte goes first.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        m_buffer.writeByte(uint8_t(value >> shift));
}

void MsgPackSerializer::writeHeader(uint8_t code, uint64_t value, int bytes)
{
    if (uint8_t *out = m_buffer.claim(1 + bytes)) {
        out[0] = code;
        // The value follows the code big-endian in out[1..bytes]; code 0xCD with 300 over 2 bytes
        // gives CD 01 2C.
        for (int i = bytes; i >= 1; --i, value >>= 8)
            out[i] = uint8_t(value);
        return;
    }
    m_buffer.writeByte(code);
    writeNumber(value, bytes);
}

// The 8-, 16- and 32-bit length forms of one kind have consecutive codes.
void MsgPackSerializer::writeLength(uint8_t code8, uint32_t n)
{
    // n = 300 picks code8 + 1 with 2 length bytes, so a 300-byte string gets 0xDA rather than
    // 0xD9.
    if (n < 256)
        writeHeader(code8, n, 1);
    else if (n < 65536)
        writeHeader(code8 + 1, n, 2);
    else
        writeHeader(code8 + 2, n, 4);
}

void MsgPackSerializer::encode(Node *node)
{
    switch (node->type()) {
    case NodeType::Bool:
        m_buffer.writeByte(node->toBool() ? 0xC3 : 0xC2);
        break;
    case NodeType::Int:
        encodeInt(node->toInt());
        break;
    case NodeType::UInt:
        encodeUInt(node->toUInt());
        break;
    case NodeType::Float:
        writeHeader(0xCA, floatToBits(node->toFloat()), 4);
        break;
    case NodeType::Double:
        writeHeader(0xCB, doubleToBits(node->toDouble()), 8);
        break;
    case NodeType::Time:
        encodeTime(node);
        break;
    case NodeType::List:
    case NodeType::Map:
        encodeContainer(node);
        break;
    case NodeType::String:
    case NodeType::Binary:
    case NodeType::Extension:
        encodeBytes(node);
        break;
    // Nil, and any type not listed above, becomes nil, 0xC0.
    default:
        m_buffer.writeByte(0xC0);
        break;
    }
}

// Positive values take int 32 from 32767 and int 64 from 2147483647, and
// negative ones skip int 32: peers read the same value either way, and
// existing receivers compare these exact bytes.
void MsgPackSerializer::encodeInt(int64_t value)
{
    if (value >= 0) {
        if (value <= 127)
            m_buffer.writeByte(uint8_t(value));
        else if (value <= 32766)
            writeHeader(0xD1, uint64_t(value), 2);
        else if (value <= 2147483646)
            writeHeader(0xD2, uint64_t(value), 4);
        else
            writeHeader(0xD3, uint64_t(value), 8);
    } else if (value >= -32) {
        m_buffer.writeByte(uint8_t(value));
    } else if (value >= -128) {
        // Negative values are passed as their two's-complement uint64 and writeHeader keeps only
        // the low bytes: -100 gives D0 9C.
        writeHeader(0xD0, uint64_t(value), 1);
    } else if (value >= -32768) {
        writeHeader(0xD1, uint64_t(value), 2);
    } else {
        // Below -32768 goes straight to int 64, nine bytes in all.
        writeHeader(0xD3, uint64_t(value), 8);
    }
}

void MsgPackSerializer::encodeUInt(uint64_t value)
{
    if (value <= 127)
        m_buffer.writeByte(uint8_t(value));
    else if (value <= 0xFF)
        writeHeader(0xCC, value, 1);
    else if (value <= 0xFFFF)
        writeHeader(0xCD, value, 2);
    else if (value <= 0xFFFFFFFF)
        writeHeader(0xCE, value, 4);
    else
        writeHeader(0xCF, value, 8);
}

void MsgPackSerializer::encodeTime(Node *node)
{
    // A negative seconds value becomes a huge unsigned one here, so it always takes the 96-bit
    // form below.
    const auto seconds = uint64_t(node->timeSeconds());
    const uint32_t nanoseconds = node->timeNanoseconds();
    // Timestamp 64 keeps only 30 bits of nanoseconds.
    if (nanoseconds >= 1000000000)
        throw ConvertNodeException("Invalid time.", node);
    // Timestamp 32: no nanoseconds and seconds within 32 bits, written as D6 FF and four bytes of
    // seconds.
    if (nanoseconds == 0 && seconds >> 32 == 0) {
        writeHeader(0xD6, 0xFF, 1);
        writeNumber(seconds, 4);
    } else if (seconds >> 34 == 0) {
        writeHeader(0xD7, 0xFF, 1);
        // Nanoseconds take the top 30 bits and seconds the low 34: seconds 1 with 500 ns gives
        // (500 << 34) | 1.
        writeNumber(uint64_t(nanoseconds) << 34 | seconds, 8);
    } else {
        // Timestamp 96: ext 8 of 12 bytes with type -1, then 4 bytes of nanoseconds and 8 of
        // seconds, a signed value appearing as two's complement.
        writeHeader(0xC7, 12, 1);
        m_buffer.writeByte(0xFF);
        writeNumber(nanoseconds, 4);
        writeNumber(seconds, 8);
    }
}

void MsgPackSerializer::encodeContainer(Node *node)
{
    const bool isMap = node->type() == NodeType::Map;
    const auto n = uint32_t(node->length());
    // Fixmap 0x80 or fixarray 0x90 holds a count up to 15 in the code itself; for a map the count
    // is pairs, taken from length().
    if (n < 16)
        m_buffer.writeByte(uint8_t((isMap ? 0x80 : 0x90) | n));
    else if (n < 65536)
        writeHeader(isMap ? 0xDE : 0xDC, n, 2);
    else
        writeHeader(isMap ? 0xDF : 0xDD, n, 4);
    if (!isMap) {
        for (Node *child = node->first(); child; child = child->next())
            encodeChild(child);
        return;
    }
    // Keys and values alternate in one chain, and next() steps over a value's chunks, so
    // key->next() is its value even for a chunked string key. A key with no value after it ends
    // the walk.
    Node *key = node->first();
    while (key) {
        Node *value = key->next();
        if (!value)
            break;
        encodeChild(key);
        encodeChild(value);
        key = value->next();
    }
}

void MsgPackSerializer::encodeBytes(Node *node)
{
    const auto n = uint32_t(node->length());
    switch (node->type()) {
    case NodeType::String:
        // Fixstr holds up to 31 bytes in its code; longer strings use str 8, 16 or 32 through
        // writeLength.
        if (n < 32)
            m_buffer.writeByte(uint8_t(0xA0 | n));
        else
            writeLength(0xD9, n);
        break;
    case NodeType::Binary:
        writeLength(0xC4, n);
        break;
    default: {
        const int32_t type = node->extensionType();
        if (type < -128 || type > 127)
            throw ConvertNodeException("Invalid extension type.", node);
        // Sizes 1, 2, 4, 8 and 16 have fixext codes that carry no length byte; any other size, 0
        // included, takes ext 8, 16 or 32.
        switch (n) {
        case 1:
            m_buffer.writeByte(0xD4);
            break;
        case 2:
            m_buffer.writeByte(0xD5);
            break;
        case 4:
            m_buffer.writeByte(0xD6);
            break;
        case 8:
            m_buffer.writeByte(0xD7);
            break;
        case 16:
            m_buffer.writeByte(0xD8);
            break;
        default:
            writeLength(0xC7, n);
            break;
        }
        // The type byte follows the header in both forms; a negative type is written as its
        // two's-complement byte.
        m_buffer.writeByte(uint8_t(type));
        break;
    }
    }
    // The payload is copied chunk by chunk from the chain; n above was the sum over these same
    // chunks.
    for (const Node *chunk = node; chunk; chunk = chunk->nextChunk())
        m_buffer.writeBytes(chunk->chunkData(), chunk->chunkLength());
}

} // namespace Serialization
