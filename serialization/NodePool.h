#pragma once

#include "Node.h"

namespace Serialization {

// Keeps returned nodes on a free list so that building and dropping one tree
// per message stops allocating once the pool is warm. The pool owns only the
// nodes on its free list: it must outlive every node taken from it.
//
// A released container goes on the free list with its children still linked
// to it; take() splices them in when it reaches the container, and resets
// each node it hands out. So dropping a tree costs one step, as dropping an
// arena does, and the walk over its nodes is shared with building the next.
// Once nodes of this pool and another were linked together, trees are
// walked when released, each node going back to its own pool.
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
        if (node->hasChildren())
            spliceChildren(node);
        m_free = node->m_next;
        // The next take() reads it: a tree that waited in a cell is cold.
        __builtin_prefetch(m_free, 1);
        node->m_next = nullptr;
        node->reset();
        node->m_attached = false;
        node->m_payload.container = { nullptr, nullptr };
        return node;
    }
    Node *create() { return new Node(this); }
    // Creates fresh nodes until at least n are free, so that the pool need
    // not grow while a leak check compares free counts.
    void reserve(int n);
    // Counts the free nodes, children of released containers included; for
    // tests and leak checks.
    int freeCount() const;

private:
    friend class Node;
    // A container keeps its children for take() to splice in.
    void put(Node *node)
    {
        node->m_next = m_free;
        m_free = node;
    }
    // Nodes linked through next from head to tail.
    void putRun(Node *head, Node *tail)
    {
        tail->m_next = m_free;
        m_free = head;
    }
    // Puts the children of a free container on the free list behind it.
    static void spliceChildren(Node *node)
    {
        node->lastChainNode()->m_next = node->m_next;
        node->m_next = node->m_payload.container.first;
        node->m_payload.container = { nullptr, nullptr };
    }
    static int countFree(const Node *node);

    Node *m_free = nullptr;
    bool m_mixed = false;
};

} // namespace Serialization
