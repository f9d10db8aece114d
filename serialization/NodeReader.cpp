/*
 * Reads a byte value by making each chunk's payload the buffer's storage in turn, stepping to the
 * next chunk node whenever a fill is used up.
 */
#include "NodeReader.h"

#include "ConvertNodeException.h"
#include "Node.h"

namespace Serialization {

NodeReader::NodeReader(const Node *node)
    : m_node(node)
{
    if (!node->isByteValue())
        throw ConvertNodeException("String/binary/extension type data expected.",
                                   const_cast<Node *>(node));
    expose();
    m_filled = m_count = node->chunkLength();
}

void NodeReader::expose()
{
    // Reading never writes into the storage, so the chunk is not copied.
    Buffer::setData(const_cast<uint8_t *>(m_node->chunkData()), m_node->chunkLength());
    m_position = m_data;
}

// The arguments go unused: the following chunk becomes the storage itself, and its length becomes
// the fill.
int NodeReader::read(uint8_t *, int)
{
    const Node *following = m_node->nextChunk();
    if (!following)
        return 0;
    m_node = following;
    expose();
    return m_node->chunkLength();
}

} // namespace Serialization
