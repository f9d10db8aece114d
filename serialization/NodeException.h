#pragma once

#include "Exception.h"

namespace Serialization {

class Node;

// An error about one node. The node is only a reference, never owned.
class NodeException : public Exception
{
public:
    NodeException(const char *message, Node *node) noexcept
        : Exception(message)
        , m_node(node)
    { }
    Node *node() const noexcept { return m_node; }

private:
    Node *m_node;
};

} // namespace Serialization
