#pragma once

namespace Serialization {

class Node;

// Writes one node tree somewhere.
class Serializer
{
public:
    virtual ~Serializer() = default;
    virtual void serialize(Node *root) = 0;
};

} // namespace Serialization
