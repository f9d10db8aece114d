/*
 * Manages the fills of a read buffer. Each fill starts at the beginning of storage, and m_total
 * adds up the bytes of earlier fills so that counts cover the whole block.
 */
#include "ReadBuffer.h"

#include "Exception.h"

#include <algorithm>

namespace Serialization {

ReadBuffer::ReadBuffer(int capacity)
    : Buffer(capacity)
{
    startFill(0);
}

ReadBuffer::ReadBuffer(uint8_t *data, int capacity, int length)
    : Buffer(data, capacity)
{
    startFill(length);
}

ReadBuffer &ReadBuffer::setData(uint8_t *data, int capacity, int length)
{
    Buffer::setData(data, capacity);
    m_total = 0;
    startFill(length);
    return *this;
}

void ReadBuffer::startFill(int length)
{
    // Lengths outside 0..capacity are clamped; for example, length 10 with capacity 8 leaves 8
    // readable bytes.
    m_filled = m_count = std::clamp(length, 0, m_capacity);
    m_position = m_data;
}

void ReadBuffer::refill(bool demanded)
{
    m_total += m_filled;
    const int n = read(m_data, m_capacity);
    if (n < 1) {
        startFill(0);
        if (demanded)
            throw Exception("Buffer read error.");
        return;
    }
    startFill(n);
}

void ReadBuffer::discard()
{
    m_count = 0;
    m_position = m_data + m_filled;
}

int ReadBuffer::read(uint8_t *, int)
{
    return 0;
}

} // namespace Serialization
