#pragma once

#include "ReadBuffer.h"

namespace Serialization {

class Node;

// Reads the bytes of a String, Binary or Extension value chunk by chunk, each
// chunk's payload exposed in place as the buffer's storage.
class NodeReader : public ReadBuffer
{
public:
    explicit NodeReader(const Node *node);

protected:
    // Moves to the next chunk; 0 when the value has no further chunk.
    int read(uint8_t *data, int capacity) override;

private:
    void expose();

    const Node *m_node;
};

} // namespace Serialization
