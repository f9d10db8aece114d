#pragma once

#include "NodeType.h"

#include <cstdint>
#include <cstring>

namespace Serialization {

class NodePool;

// One node of a message tree, taken from a NodePool and returned to it.
//
// A tree belongs to whoever holds its detached root; release() returns the
// whole tree to the pool. Children of a List or Map form one chain through
// next, starting at the container's first child. Byte values (String, Binary,
// Extension) longer than one chunk continue in further nodes of the same pool
// linked through next with continued set; the chain of a container passes
// through them, so the next sibling is the next of a value's last chunk.
//
// A container caches its last child (not the link behind it): a last child
// whose chunks grow or shrink keeps the cache right, and the link for the
// next append is found by stepping over that child's chunks.
//
// A pool and its trees are used by one thread at a time. A node and the
// allocator's header fill 64 bytes: nodes made one after another lie one
// cache line apart, so a tree decoded in order is read back as a stream.
class Node
{
public:
    static constexpr int ChunkSize = 32;
    static constexpr int ExtensionChunkSize = 28;

    explicit Node(NodePool *pool);
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    NodePool *pool() const { return m_pool; }
    NodeType type() const { return m_type; }
    bool isAttached() const { return m_attached; }
    bool isContinued() const { return m_continued; }
    bool isByteValue() const;

    void setNil() { prepare(NodeType::Nil); }
    void setBool(bool value)
    {
        prepare(NodeType::Bool);
        m_payload.boolean = value;
    }
    void setInt(int64_t value)
    {
        prepare(NodeType::Int);
        m_payload.integer = value;
    }
    void setUInt(uint64_t value)
    {
        prepare(NodeType::UInt);
        m_payload.unsignedInteger = value;
    }
    void setFloat(float value)
    {
        prepare(NodeType::Float);
        m_payload.single = value;
    }
    void setDouble(double value)
    {
        prepare(NodeType::Double);
        m_payload.dbl = value;
    }
    void setTime(int64_t seconds, uint32_t nanoseconds)
    {
        prepare(NodeType::Time);
        m_payload.time = { seconds, nanoseconds };
    }
    void makeList() { makeContainer(NodeType::List); }
    void makeMap() { makeContainer(NodeType::Map); }
    Node *setString(const char *data, int n) { return storeBytes(NodeType::String, 0, data, n); }
    Node *setString(const char *text);
    Node *setBinary(const void *data, int n);
    Node *setExtension(int32_t type, const void *data, int n);
    Node *appendString(const char *data, int n);
    Node *appendBinary(const void *data, int n);
    Node *appendExtension(int32_t type, const void *data, int n);

    bool toBool() const { return m_type == NodeType::Bool ? m_payload.boolean : toBoolRefused(); }
    int64_t toInt() const { return m_type == NodeType::Int ? m_payload.integer : toIntConverted(); }
    uint64_t toUInt() const
    {
        return m_type == NodeType::UInt ? m_payload.unsignedInteger : toUIntConverted();
    }
    float toFloat() const
    {
        return m_type == NodeType::Float ? m_payload.single : toFloatConverted();
    }
    double toDouble() const;
    int64_t timeSeconds() const;
    uint32_t timeNanoseconds() const;
    int32_t extensionType() const;
    // Bytes of a byte value, elements of a list, pairs of a map, else 0.
    int length() const { return m_continued ? chainLength() : m_length; }

    bool equals(const char *text) const;
    bool startsWith(const char *text) const;
    bool isOneOf(const char *const *texts, int n, int *index) const;
    int compare(const Node *other) const;
    int copyString(char *buffer, int size) const;
    int copyBinary(void *buffer, unsigned n) const;
    int copyExtension(void *buffer, unsigned n) const;

    // Chunks of a byte value, for readers that walk them in place.
    const uint8_t *chunkData() const
    {
        return m_type == NodeType::Extension ? m_payload.extension.data : m_payload.bytes;
    }
    int chunkLength() const { return m_length; }
    const Node *nextChunk() const { return m_continued ? m_next : nullptr; }

    // The first child of a List or Map, null when empty.
    Node *first() const { return m_payload.container.first; }
    void append(Node *child)
    {
        if (child->m_attached)
            refuseAttached(child);
        adopt(child);
        *tailLink() = child;
        child->m_attached = true;
        m_payload.container.last = child;
    }
    void add(Node *element)
    {
        append(element);
        ++m_length;
    }
    void addPair(Node *key, Node *value)
    {
        append(key);
        append(value);
        ++m_length;
    }
    Node *next() const { return lastChunk()->m_next; }
    Node **nextLink() { return &lastChunk()->m_next; }
    Node *setNext(Node *node, bool asChunk);
    Node **tailLink()
    {
        if (!m_payload.container.first)
            return &m_payload.container.first;
        if (!m_payload.container.last)
            findLast();
        return m_payload.container.last->nextLink();
    }

    void clear(bool releaseChunks);
    void release();
    void recycle(bool releaseChunks);

    Node *clone(NodePool *pool) const;
    void sortMap();

private:
    friend class NodePool;
    friend class NodeWriter;
    friend class ListEditCursor;
    friend class MapEditCursor;
    friend class MsgPackDeserializer;

    union Payload
    {
        bool boolean;
        int64_t integer;
        uint64_t unsignedInteger;
        float single;
        double dbl;
        struct
        {
            int64_t seconds;
            uint32_t nanoseconds;
        } time;
        struct
        {
            Node *first;
            Node *last; // last child, null when not known
        } container;
        uint8_t bytes[ChunkSize];
        struct
        {
            int32_t type;
            uint8_t data[ExtensionChunkSize];
        } extension;
    };

    void prepare(NodeType type)
    {
        if (m_type > NodeType::Time)
            clear(true);
        m_type = type;
    }
    void makeContainer(NodeType type)
    {
        prepare(type);
        m_length = 0;
        m_payload.container = { nullptr, nullptr };
    }
    bool toBoolRefused() const;
    int64_t toIntConverted() const;
    uint64_t toUIntConverted() const;
    float toFloatConverted() const;
    // How text compares with a String: -1 differs (or not a String), 0 text
    // ends first, 1 both end together. One walk, without measuring text.
    int matchText(const char *text) const;
    [[noreturn]] static void refuseAttached(Node *child);
    // Notes a link between nodes of two pools (see NodePool).
    void adopt(const Node *child)
    {
        if (child->m_pool != m_pool)
            markMixed(child);
    }
    void markMixed(const Node *child);
    static void releaseChain(Node *head);
    void findLast();
    // Links a detached child at link, the link behind this container's last
    // child, and returns the link behind the new last child.
    Node **appendAt(Node **link, Node *child)
    {
        *link = child;
        child->m_attached = true;
        m_payload.container.last = child;
        return child->nextLink();
    }
    // A non-empty List or Map (on the free list: one whose children wait).
    bool hasChildren() const
    {
        return (m_type == NodeType::List || m_type == NodeType::Map) && m_payload.container.first;
    }
    // The last chunk of the last child; the container must not be empty.
    Node *lastChainNode()
    {
        if (!m_payload.container.last)
            findLast();
        return m_payload.container.last->lastChunk();
    }
    void reset()
    {
        m_type = NodeType::Nil;
        m_continued = false;
        m_length = 0;
    }
    // A negative count stores nothing.
    Node *storeBytes(NodeType type, int32_t extensionType, const void *data, int n)
    {
        if (n < 0)
            n = 0;
        prepare(type);
        startChunk(type, extensionType);
        if (n > chunkCapacity()) {
            fillChunks(type, extensionType, static_cast<const uint8_t *>(data), n);
            return this;
        }
        if (n > 0)
            std::memcpy(chunkStorage(), data, size_t(n));
        m_length = n;
        m_continued = false;
        return this;
    }
    int chainLength() const;
    Node *appendBytes(NodeType type, int32_t extensionType, const void *data, int n);
    void fillChunks(NodeType type, int32_t extensionType, const uint8_t *data, int n);
    void startChunk(NodeType type, int32_t extensionType)
    {
        m_type = type;
        if (type == NodeType::Extension)
            m_payload.extension.type = extensionType;
    }
    int copyBytes(NodeType type, const char *message, void *buffer, unsigned n) const;
    uint8_t *chunkStorage()
    {
        return m_type == NodeType::Extension ? m_payload.extension.data : m_payload.bytes;
    }
    int chunkCapacity() const
    {
        return m_type == NodeType::Extension ? ExtensionChunkSize : ChunkSize;
    }
    const Node *lastChunk() const
    {
        const Node *chunk = this;
        while (chunk->m_continued && chunk->m_next)
            chunk = chunk->m_next;
        return chunk;
    }
    Node *lastChunk() { return const_cast<Node *>(static_cast<const Node *>(this)->lastChunk()); }
    // Unlinks the run of children from *link up to the one ending at end;
    // the run keeps its attached flags.
    void unlinkRun(Node **link, Node *end);
    void requireString() const;
    Node *self() const { return const_cast<Node *>(this); }

    NodePool *m_pool;
    Payload m_payload;
    NodeType m_type = NodeType::Nil;
    bool m_continued = false;
    bool m_attached = false;
    int32_t m_length = 0;
    Node *m_next = nullptr;
};

static_assert(sizeof(Node) == 56, "a node and its heap header fill 64 bytes");

} // namespace Serialization
