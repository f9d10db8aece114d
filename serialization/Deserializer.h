#pragma once

namespace Serialization {

class Node;
class NodePool;

// Reads one node tree, built from nodes of the given pool; the caller owns
// the returned detached root.
class Deserializer
{
public:
    virtual ~Deserializer() = default;
    virtual Node *deserialize(NodePool *pool) = 0;
};

} // namespace Serialization
