#pragma once

#include "NodeException.h"

namespace Serialization {

// A MessagePack value could not be decoded. The tree is the detached root of
// everything decoded so far; it belongs to whoever catches the exception,
// who must release it to its pool.
class ParseNodeException : public NodeException
{
public:
    ParseNodeException(const char *message, Node *node, Node *tree) noexcept
        : NodeException(message, node)
        , m_tree(tree)
    { }
    Node *tree() const noexcept { return m_tree; }

private:
    Node *m_tree;
};

} // namespace Serialization
