#pragma once

#include "Node.h"

namespace Serialization {

// Keeps returned nodes on a free list so that building and dropping one tree
// per message stops allocating once the pool is warm. The pool owns only the
// nodes on its free list: it must outlive every node taken from it.
class NodePool
{
public:
    explicit NodePool(int n = 0);
    ~NodePool();
    NodePool(const NodePool &) = delete;
    NodePool &operator=(const NodePool &) = delete;

    // A detached Nil node; allocates only when the free list is empty.
    Node *take()
    {
        Node *node = m_free;
        if (!node)
            return create();
        m_free = node->m_next;
        node->m_next = nullptr;
        --m_freeCount;
        return node;
    }
    Node *create() { return new Node(this); }
    int freeCount() const { return m_freeCount; }

private:
    friend class Node;
    friend class FreeRun;
    // The node must be cleared and detached.
    void put(Node *node)
    {
        node->m_next = m_free;
        m_free = node;
        ++m_freeCount;
    }

    // Nodes linked through next from head to tail, all cleared and detached.
    void putRun(Node *head, Node *tail, int count)
    {
        tail->m_next = m_free;
        m_free = head;
        m_freeCount += count;
    }

    Node *m_free = nullptr;
    int m_freeCount = 0;
};

} // namespace Serialization
