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
    // Up to max bytes in place (at least one, refilling on demand); the
    // buffer moves past them.
    int readSpan(const uint8_t **bytes, uint32_t max);

protected:
    // The source: fills data with up to capacity bytes, returns how many.
    virtual int read(uint8_t *data, int capacity);

    int m_filled = 0;

private:
    void startFill(int length);
};

} // namespace Serialization
