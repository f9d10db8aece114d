/*
 * Writes a byte value straight into chunk nodes, using each chunk's payload as the buffer's
 * storage. When a chunk is full, it is closed and chained to a fresh node taken from the pool.
 */
#include "NodeWriter.h"

#include "BuildNodeException.h"
#include "Node.h"
#include "NodePool.h"

namespace Serialization {

NodeWriter::NodeWriter(Node *node, int type, int32_t extensionType)
    : WriteBuffer(0)
    , m_tail(node)
{
    if (type != int(NodeType::String) && type != int(NodeType::Binary)
        && type != int(NodeType::Extension))
        throw BuildNodeException("String/binary/extension type data expected.", node);
    const auto nodeType = NodeType(type);
    // Any type beyond Time, whether container, byte value or unknown code, is cleared before the
    // chunk starts; scalars are not.
    if (node->type() > NodeType::Time)
        node->clear(true);
    node->startChunk(nodeType, extensionType);
    node->m_length = 0;
    expose();
}

void NodeWriter::expose()
{
    Buffer::setData(m_tail->chunkStorage(), m_tail->chunkCapacity());
    m_position = m_data;
    m_count = m_capacity;
}

int NodeWriter::write(const uint8_t *, int n)
{
    Node *fresh = m_tail->m_pool->take();
    // The fresh chunk takes over the tail's next link, so whatever followed the value still
    // follows its last chunk.
    fresh->m_next = m_tail->m_next;
    fresh->startChunk(m_tail->m_type, m_tail->m_payload.extension.type);
    m_tail->m_length = n;
    m_tail->m_continued = true;
    m_tail->m_next = fresh;
    m_tail = fresh;
    expose();
    return n;
}

void NodeWriter::finish()
{
    m_tail->m_length = int(m_position - m_data);
}

} // namespace Serialization
