/*
 * Fills, tops up, empties and counts the pool's free list, on which a released container still
 * carries its children until they are spliced in behind it.
 */
#include "NodePool.h"

namespace Serialization {

NodePool::NodePool(int n)
{
    for (int i = 0; i < n; ++i)
        put(create());
}

NodePool::~NodePool()
{
    while (Node *node = m_free) {
        // Splicing before advancing puts the children next in line, so the loop deletes them as
        // well.
        if (node->hasChildren())
            spliceChildren(node);
        m_free = node->m_next;
        delete node;
    }
}

void NodePool::reserve(int n)
{
    for (int i = freeCount(); i < n; ++i)
        put(create());
}

int NodePool::countFree(const Node *node)
{
    int n = 1;
    if (node->hasChildren()) {
        for (const Node *child = node->m_payload.container.first; child; child = child->m_next)
            n += countFree(child);
    }
    return n;
}

int NodePool::freeCount() const
{
    int n = 0;
    for (const Node *node = m_free; node; node = node->m_next)
        n += countFree(node);
    return n;
}

} // namespace Serialization
