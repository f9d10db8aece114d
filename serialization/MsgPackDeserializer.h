#pragma once

#include "Deserializer.h"
#include "NodeType.h"

#include <cstdint>

namespace Serialization {

class Node;
class NodePool;
class ReadBuffer;

// Reads one MessagePack value from a read buffer and builds the tree from
// nodes of the given pool. Non-negative fixints come back as UInt.
//
// On failure no node is lost: the outermost exception is a
// ParseNodeException whose tree holds everything decoded so far (owned by
// the catcher), or, for a failing scalar at the root, the leaf error itself.
class MsgPackDeserializer : public Deserializer
{
public:
    // Far above the few levels of the tracking messages, and low enough that
    // the recursion stays small on any thread's stack.
    static constexpr int MaxDepth = 100;

    explicit MsgPackDeserializer(ReadBuffer &buffer);
    Node *deserialize(NodePool *pool) override;

private:
    Node *decode(int depth);
    Node *decodeContainer(NodeType type, uint32_t n, int depth);
    Node *decodeChild(Node *container, Node *key, int depth);
    Node *decodeWhole();
    Node *decodeBytes(NodeType type, uint32_t n, int32_t extensionType);
    Node *decodeExtension(uint32_t n);
    Node *decodeTime(uint32_t n);
    uint64_t readNumber(int bytes);
    Node *uintNode(uint64_t value);
    Node *intNode(int64_t value);

    ReadBuffer &m_buffer;
    NodePool *m_pool = nullptr;
};

} // namespace Serialization
