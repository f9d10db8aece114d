/*
 * Collects output in the buffer's storage and drains it through write(), keeping any bytes the
 * sink did not take at the front of the storage.
 */
#include "WriteBuffer.h"

#include "Exception.h"

#include <algorithm>
#include <cstring>

namespace Serialization {

WriteBuffer::WriteBuffer(int capacity)
    : Buffer(capacity)
{ }

WriteBuffer::WriteBuffer(uint8_t *data, int capacity)
    : Buffer(data, capacity)
{ }

WriteBuffer &WriteBuffer::setData(uint8_t *data, int capacity)
{
    Buffer::setData(data, capacity);
    m_position = m_data;
    m_count = m_capacity;
    m_total = 0;
    return *this;
}

void WriteBuffer::flush()
{
    const int n = int(m_position - m_data);
    if (n <= 0)
        return;
    const int w = write(m_data, n);
    if (w < 1)
        throw Exception("Buffer write error.");
    m_total += w;
    // With 10 bytes buffered and w = 4, bytes 4..9 move to the front, the position ends at 6, and
    // capacity minus 6 bytes are free.
    const int left = n - std::min(w, n);
    if (left > 0)
        std::memmove(m_data, m_data + w, size_t(left));
    m_position = m_data + left;
    m_count = m_capacity - left;
}

void WriteBuffer::makeRoom()
{
    flush();
    if (m_count < 1)
        throw Exception("Buffer write error.");
}

void WriteBuffer::writeBytes(const uint8_t *bytes, int n)
{
    while (n > 0) {
        // Copies in pieces no larger than the free room, flushing whenever it runs out.
        if (m_count < 1)
            makeRoom();
        const int k = std::min(m_count, n);
        std::memcpy(m_position, bytes, size_t(k));
        m_position += k;
        m_count -= k;
        bytes += k;
        n -= k;
    }
}

void WriteBuffer::finish() { }

int WriteBuffer::write(const uint8_t *, int)
{
    return 0;
}

} // namespace Serialization
