#pragma once

#include <cstdint>

namespace Serialization {

// A block of bytes that a coder reads or writes one byte at a time. The
// storage is either the buffer's own (allocated when the capacity is above 0)
// or external memory that it does not own.
class Buffer
{
public:
    explicit Buffer(int capacity);
    Buffer(uint8_t *data, int capacity);
    virtual ~Buffer();
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    uint8_t *data() const { return m_data; }
    int capacity() const { return m_capacity; }
    // Write buffer: free bytes left. Read buffer: unread bytes of this fill.
    int count() const { return m_count; }
    uint8_t *position() const { return m_position; }
    // Bytes of earlier flushes or fills since the storage was last set.
    int total() const { return m_total; }

protected:
    // Frees owned storage and uses the external storage; counters unchanged.
    void setData(uint8_t *data, int capacity);

    uint8_t *m_data = nullptr;
    bool m_ownsData = false;
    int m_capacity = 0;
    int m_count = 0;
    uint8_t *m_position = nullptr;
    int m_total = 0;

private:
    void freeData();
};

} // namespace Serialization
