#pragma once

#include "Buffer.h"

namespace Serialization {

// Serves input bytes from its storage and asks read() for the next fill when
// it runs dry. The base class has no source: it delivers what setData gave it.
class ReadBuffer : public Buffer
{
public:
    explicit ReadBuffer(int capacity = 0);
    // External storage holding length valid bytes (at most capacity).
    ReadBuffer(uint8_t *data, int capacity, int length);

    // Starts reading a new block: length valid bytes (at most capacity), and
    // a new count, so positions and errors refer to this block alone.
    ReadBuffer &setData(uint8_t *data, int capacity, int length);
    // Fetches the next fill; throws "Buffer read error." when demanded and
    // the source has nothing more.
    void refill(bool demanded);
    virtual void discard();
    int filled() const { return m_filled; }

    uint8_t readByte()
    {
        if (m_count <= 0)
            refill(true);
        --m_count;
        return *m_position++;
    }
    // The next n bytes in place when this fill holds them (the buffer moves
    // past them), else null and nothing moves.
    const uint8_t *claim(int n)
    {
        if (m_count < n)
            return nullptr;
        const uint8_t *bytes = m_position;
        m_position += n;
        m_count -= n;
        return bytes;
    }
    // Up to max bytes in place (at least one when max is not 0, refilling on
    // demand); the buffer moves past them.
    int readSpan(const uint8_t **bytes, uint32_t max)
    {
        *bytes = m_position;
        if (max == 0)
            return 0;
        if (m_count <= 0) {
            refill(true);
            *bytes = m_position;
        }
        const int n = uint32_t(m_count) < max ? m_count : int(max);
        m_position += n;
        m_count -= n;
        return n;
    }

protected:
    // The source: fills data with up to capacity bytes, returns how many.
    virtual int read(uint8_t *data, int capacity);

    int m_filled = 0;

private:
    void startFill(int length);
};

} // namespace Serialization
