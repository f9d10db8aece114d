/*
 * Manages a buffer's storage: allocated and owned for a positive capacity, otherwise borrowed from
 * the caller, with owned storage freed when it is replaced or the buffer is destroyed.
 */
#include "Buffer.h"

#include <cstddef>

namespace Serialization {

Buffer::Buffer(int capacity)
    : m_data(capacity > 0 ? new uint8_t[size_t(capacity)] : nullptr)
    , m_ownsData(capacity > 0)
    , m_capacity(capacity > 0 ? capacity : 0)
    , m_count(m_capacity)
    , m_position(m_data)
{ }

Buffer::Buffer(uint8_t *data, int capacity)
    : m_data(data)
    , m_capacity(capacity > 0 ? capacity : 0)
    , m_count(m_capacity)
    , m_position(data)
{ }

Buffer::~Buffer()
{
    freeData();
}

void Buffer::setData(uint8_t *data, int capacity)
{
    freeData();
    m_data = data;
    m_capacity = capacity > 0 ? capacity : 0;
}

void Buffer::freeData()
{
    if (m_ownsData)
        delete[] m_data;
    // Cleared so that borrowed storage set afterwards is never deleted by a later setData or by
    // the destructor.
    m_ownsData = false;
}

} // namespace Serialization
