#include "NodePool.h"

namespace Serialization {

NodePool::NodePool(int n)
{
    for (int i = 0; i < n; ++i)
        put(create());
}

NodePool::~NodePool()
{
    while (m_free) {
        Node *node = m_free;
        m_free = node->m_next;
        delete node;
    }
}

} // namespace Serialization
