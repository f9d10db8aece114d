#pragma once

#include "WriteBuffer.h"

namespace Serialization {

class Node;

// Writes bytes into a node as a String (9), Binary (10) or Extension (11)
// value, each chunk's payload exposed in place as the buffer's storage and a
// new chunk node taken from the node's pool whenever a byte arrives for a
// full chunk. finish() must be called before the value is used.
class NodeWriter : public WriteBuffer
{
public:
    NodeWriter(Node *node, int type, int32_t extensionType);
    void finish() override;

protected:
    // Closes the full chunk and continues in a new one; takes all n bytes.
    int write(const uint8_t *data, int n) override;

private:
    void expose();

    Node *m_tail;
};

} // namespace Serialization
