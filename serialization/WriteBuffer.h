#pragma once

#include "Buffer.h"

namespace Serialization {

// Collects output bytes in its storage and hands full blocks to write(). The
// base class has no sink: what does not fit its storage fails with
// "Buffer write error.", and the bytes stay in the storage for the owner.
class WriteBuffer : public Buffer
{
public:
    explicit WriteBuffer(int capacity);
    WriteBuffer(uint8_t *data, int capacity);

    // Starts writing a new block at the start of data, with a new count.
    WriteBuffer &setData(uint8_t *data, int capacity);
    void flush();
    // Called after a whole tree is written.
    virtual void finish();
    // Bytes produced since the storage was last set.
    int size() const { return m_total + int(m_position - m_data); }

    void writeByte(uint8_t byte)
    {
        if (m_count < 1)
            makeRoom();
        --m_count;
        *m_position++ = byte;
    }
    void writeBytes(const uint8_t *bytes, int n);
    // Room for the next n bytes when the storage has it (the buffer moves
    // past them), else null and nothing moves.
    uint8_t *claim(int n)
    {
        if (m_count < n)
            return nullptr;
        uint8_t *bytes = m_position;
        m_position += n;
        m_count -= n;
        return bytes;
    }

protected:
    // The sink: takes up to n bytes, returns how many.
    virtual int write(const uint8_t *data, int n);

private:
    // Flushes; throws when that leaves no free byte, so nothing is ever
    // written past the storage.
    void makeRoom();
};

} // namespace Serialization
