/*
 * Implements typed setters, checked conversions that throw ConvertNodeException, and text matching
 * and copying over chunked byte values. It also covers container linking, release to pools, deep
 * cloning and map sorting. A byte value longer than one chunk is spread by fillChunks into fresh
 * nodes spliced in right behind it. Every reader therefore walks nextChunk, and every chain walker
 * steps over chunks with next() or lastChunk. clear and recycle hand nodes back in runs: a
 * container of a pool never flagged as mixed returns its whole chain at once, while otherwise
 * releaseChain splits the chain per pool.
 */
#include "Node.h"

#include "BuildNodeException.h"
#include "ConvertNodeException.h"
#include "MapEditCursor.h"
#include "NodePool.h"

#include <algorithm>
#include <cstring>

namespace Serialization {

namespace {

bool isContainerType(NodeType type)
{
    return type == NodeType::List || type == NodeType::Map;
}

bool isByteType(NodeType type)
{
    return type == NodeType::String || type == NodeType::Binary || type == NodeType::Extension;
}

} // namespace

Node::Node(NodePool *pool)
    : m_pool(pool)
{
    // A new node is Nil with an empty container payload, so first() and hasChildren see no
    // children.
    m_payload.container = { nullptr, nullptr };
}

bool Node::isByteValue() const
{
    return isByteType(m_type);
}

Node *Node::setString(const char *text)
{
    // The text is measured once and its terminator is not stored.
    return storeBytes(NodeType::String, 0, text, int(std::strlen(text)));
}

Node *Node::setBinary(const void *data, int n)
{
    return storeBytes(NodeType::Binary, 0, data, n);
}

Node *Node::setExtension(int32_t type, const void *data, int n)
{
    return storeBytes(NodeType::Extension, type, data, n);
}

Node *Node::appendString(const char *data, int n)
{
    // Appending needs a node that is already a String; start it with setString.
    if (m_type != NodeType::String)
        throw BuildNodeException("String expected.", this);
    return appendBytes(NodeType::String, 0, data, n);
}

Node *Node::appendBinary(const void *data, int n)
{
    if (m_type != NodeType::Binary)
        throw BuildNodeException("Binary data expected.", this);
    return appendBytes(NodeType::Binary, 0, data, n);
}

Node *Node::appendExtension(int32_t type, const void *data, int n)
{
    if (m_type != NodeType::Extension)
        throw BuildNodeException("Extension type data expected.", this);
    // All chunks of one extension value carry the same type, so a different type is refused.
    if (m_payload.extension.type != type)
        throw BuildNodeException("Incompatible extension data type.", this);
    return appendBytes(NodeType::Extension, type, data, n);
}

Node *Node::appendBytes(NodeType type, int32_t extensionType, const void *data, int n)
{
    // An empty or negative append takes no node from the pool.
    if (n <= 0)
        return this;
    Node *last = lastChunk();
    // The new chunk goes right after the last chunk, so a following sibling stays linked behind
    // the grown chain.
    Node *chain = m_pool->take();
    chain->m_next = last->m_next;
    last->m_next = chain;
    last->m_continued = true;
    chain->fillChunks(type, extensionType, static_cast<const uint8_t *>(data), n);
    return this;
}

// Fills this node and as many fresh chunks as needed; whatever followed this
// node ends up behind the last chunk.
void Node::fillChunks(NodeType type, int32_t extensionType, const uint8_t *data, int n)
{
    Node *chunk = this;
    for (;;) {
        // Each chunk gets the type, and for Extension the type number, so chunkCapacity answers 28
        // there rather than 32.
        chunk->startChunk(type, extensionType);
        const int capacity = chunk->chunkCapacity();
        const int taken = std::min(n, capacity);
        // Example: a String of 70 bytes puts 32 in this node with continued set, 32 in a fresh one
        // with continued set, and 6 in a third with continued clear.
        chunk->m_continued = n > capacity;
        if (taken > 0)
            std::memcpy(chunk->chunkStorage(), data, size_t(taken));
        chunk->m_length = taken;
        if (!chunk->m_continued)
            return;
        data += taken;
        n -= taken;
        // The fresh chunk is inserted between this chunk and its follower, which therefore moves
        // one place back on each round and ends behind the last chunk.
        Node *fresh = m_pool->take();
        fresh->m_next = chunk->m_next;
        chunk->m_next = fresh;
        chunk = fresh;
    }
}

bool Node::toBoolRefused() const
{
    // Declared to return bool so toBool can use it in its conditional; it only throws.
    throw ConvertNodeException("Boolean value expected.", self());
}

int64_t Node::toIntConverted() const
{
    switch (m_type) {
    case NodeType::Int:
        return m_payload.integer;
    case NodeType::UInt:
        // A UInt converts only below 2^63; 2^63 itself throws.
        if (m_payload.unsignedInteger < (uint64_t(1) << 63))
            return int64_t(m_payload.unsignedInteger);
        break;
    case NodeType::Bool:
        return m_payload.boolean ? 1 : 0;
    default:
        break;
    }
    throw ConvertNodeException("Signed integer value expected.", self());
}

uint64_t Node::toUIntConverted() const
{
    switch (m_type) {
    case NodeType::UInt:
        return m_payload.unsignedInteger;
    case NodeType::Int:
        if (m_payload.integer >= 0)
            return uint64_t(m_payload.integer);
        break;
    case NodeType::Bool:
        return m_payload.boolean ? 1 : 0;
    default:
        break;
    }
    throw ConvertNodeException("Unsigned integer value expected.", self());
}

float Node::toFloatConverted() const
{
    switch (m_type) {
    case NodeType::Int:
        // Bool is refused here, unlike in the integer conversions; a Float is answered inline by
        // toFloat.
        return float(m_payload.integer);
    case NodeType::UInt:
        return float(m_payload.unsignedInteger);
    case NodeType::Double:
        return float(m_payload.dbl);
    default:
        throw ConvertNodeException("Floating-point value expected.", self());
    }
}

double Node::toDouble() const
{
    switch (m_type) {
    case NodeType::Int:
        return double(m_payload.integer);
    case NodeType::UInt:
        return double(m_payload.unsignedInteger);
    case NodeType::Float:
        return double(m_payload.single);
    case NodeType::Double:
        return m_payload.dbl;
    default:
        throw ConvertNodeException("Double precision floating-point value expected.", self());
    }
}

int64_t Node::timeSeconds() const
{
    if (m_type != NodeType::Time)
        throw ConvertNodeException("Time expected.", self());
    return m_payload.time.seconds;
}

uint32_t Node::timeNanoseconds() const
{
    if (m_type != NodeType::Time)
        throw ConvertNodeException("Time expected.", self());
    return m_payload.time.nanoseconds;
}

int32_t Node::extensionType() const
{
    if (m_type != NodeType::Extension)
        throw ConvertNodeException("Extension type data expected.", self());
    return m_payload.extension.type;
}

int Node::chainLength() const
{
    int sum = 0;
    // length() calls this only for a continued value; a single chunk answers m_length directly.
    for (const Node *chunk = this; chunk; chunk = chunk->nextChunk())
        sum += chunk->m_length;
    return sum;
}

int Node::matchText(const char *text) const
{
    if (m_type != NodeType::String)
        return -1;
    const auto *wanted = reinterpret_cast<const uint8_t *>(text);
    for (const Node *chunk = this; chunk; chunk = chunk->nextChunk()) {
        // wanted steps through text alongside the string bytes. For the String "abc", the text
        // "ab" ends inside the loop (0, a prefix), "abc" ends with it (1), and "abcd" leaves 'd'
        // unmatched (-1).
        for (int i = 0; i < chunk->m_length; ++i, ++wanted) {
            if (*wanted == 0)
                return 0;
            if (chunk->m_payload.bytes[i] != *wanted)
                return -1;
        }
    }
    return *wanted == 0 ? 1 : -1;
}

bool Node::startsWith(const char *text) const
{
    return matchText(text) >= 0;
}

bool Node::equals(const char *text) const
{
    return matchText(text) == 1;
}

bool Node::isOneOf(const char *const *texts, int n, int *index) const
{
    if (m_type != NodeType::String)
        return false;
    int i = 0;
    // equals checks the type again for each text; when nothing matches, index is set to n.
    while (i < n && !equals(texts[i]))
        ++i;
    if (index)
        *index = i;
    return i < n;
}

void Node::requireString() const
{
    if (m_type != NodeType::String)
        throw ConvertNodeException("String expected.", self());
}

int Node::compare(const Node *other) const
{
    requireString();
    other->requireString();
    const Node *a = this;
    const Node *b = other;
    int i = 0;
    int j = 0;
    for (;;) {
        // These loops skip chunks that are used up, empty ones included, before each byte is read.
        while (a && i == a->m_length) {
            a = a->nextChunk();
            i = 0;
        }
        while (b && j == b->m_length) {
            b = b->nextChunk();
            j = 0;
        }
        if (!a || !b)
            return a ? 1 : (b ? -1 : 0);
        // Bytes compare as signed 8-bit values, so any byte from 0x80 up sorts before every ASCII
        // byte.
        const auto x = int8_t(a->m_payload.bytes[i++]);
        const auto y = int8_t(b->m_payload.bytes[j++]);
        if (x != y)
            return x < y ? -1 : 1;
    }
}

int Node::copyString(char *buffer, int size) const
{
    requireString();
    // With no room even for a terminator, nothing is written.
    if (size < 1)
        return 0;
    int remaining = size - 1;
    int copied = 0;
    for (const Node *chunk = this; chunk && remaining > 0; chunk = chunk->nextChunk()) {
        const int n = std::min(chunk->m_length, remaining);
        std::memcpy(buffer + copied, chunk->m_payload.bytes, size_t(n));
        copied += n;
        remaining -= n;
    }
    // The result is always terminated and cut to size - 1 bytes: "hello world" into 5 bytes gives
    // "hell" and returns 4, not the full length.
    buffer[copied] = '\0';
    return copied;
}

int Node::copyBytes(NodeType type, const char *message, void *buffer, unsigned n) const
{
    if (m_type != type)
        throw ConvertNodeException(message, self());
    auto *out = static_cast<uint8_t *>(buffer);
    unsigned copied = 0;
    // Copies at most n bytes with no terminator and returns how many it copied; for Extension,
    // chunkData points into the extension data area.
    for (const Node *chunk = this; chunk && copied < n; chunk = chunk->nextChunk()) {
        const unsigned k = std::min(unsigned(chunk->m_length), n - copied);
        std::memcpy(out + copied, chunk->chunkData(), k);
        copied += k;
    }
    return int(copied);
}

int Node::copyBinary(void *buffer, unsigned n) const
{
    return copyBytes(NodeType::Binary, "Binary data expected.", buffer, n);
}

int Node::copyExtension(void *buffer, unsigned n) const
{
    return copyBytes(NodeType::Extension, "Extension type data expected.", buffer, n);
}

void Node::refuseAttached(Node *child)
{
    throw BuildNodeException("Attempted to add a child node.", child);
}

Node *Node::setNext(Node *node, bool asChunk)
{
    // adopt flags both pools when node comes from another pool, so later releases split their runs
    // per pool.
    if (node)
        adopt(node);
    Node *last = lastChunk();
    // node is linked behind the last chunk of this value, and the displaced follower is returned
    // for the caller to place.
    Node *former = last->m_next;
    last->m_next = node;
    if (asChunk)
        last->m_continued = true;
    return former;
}

void Node::findLast()
{
    Node *last = m_payload.container.first;
    // next() steps over each child's chunks, so last ends on the last child itself; the container
    // must be non-empty.
    while (Node *following = last->next())
        last = following;
    m_payload.container.last = last;
}

void Node::unlinkRun(Node **link, Node *end)
{
    Node **endLink = end->nextLink();
    // A cached last child inside the removed run would point outside the chain, so the cache is
    // dropped and found again on the next append.
    if (m_payload.container.last == end)
        m_payload.container.last = nullptr;
    *link = *endLink;
    *endLink = nullptr;
    // The count drops by one for the whole run, however many nodes it spans.
    --m_length;
}

void Node::markMixed(const Node *child)
{
    // Once a pool is flagged, clear and recycle in it take the per-pool path through releaseChain.
    m_pool->m_mixed = true;
    child->m_pool->m_mixed = true;
}

// Hands every node from head on to its own pool, a run at a time; the
// children of containers are spliced into the walk.
void Node::releaseChain(Node *head)
{
    NodePool *pool = head->m_pool;
    Node *tail = nullptr;
    for (Node *node = head; node; node = node->m_next) {
        if (node->hasChildren())
            NodePool::spliceChildren(node);
        // Each change of pool hands back the run so far, head up to the node before this one; this
        // node goes back later, after its next has been read.
        if (node->m_pool != pool) {
            pool->putRun(head, tail);
            pool = node->m_pool;
            head = node;
        }
        tail = node;
    }
    pool->putRun(head, tail);
}

void Node::clear(bool releaseChunks)
{
    if (isContainerType(m_type)) {
        if (Node *first = m_payload.container.first) {
            // In an unmixed pool every child and chunk belongs to this pool, so the chain from
            // first to the last chunk of the last child goes back as one run.
            if (m_pool->m_mixed)
                releaseChain(first);
            else
                m_pool->putRun(first, lastChainNode());
        }
        m_payload.container = { nullptr, nullptr };
    } else if (isByteType(m_type) && releaseChunks && m_continued) {
        // Only the continuation chunks are cut out; the follower behind the last chunk is relinked
        // to this node, so a surrounding sibling chain stays whole.
        Node *last = m_next;
        while (last->m_continued)
            last = last->m_next;
        Node *following = last->m_next;
        last->m_next = nullptr;
        releaseChain(m_next);
        m_next = following;
    }
    // Only type, continued flag and length go back to Nil defaults; the payload bytes are left as
    // they are.
    reset();
}

// A container of a pool without mixed trees goes back whole: its children
// follow it out of the pool.
void Node::recycle(bool releaseChunks)
{
    // An unmixed container goes to the pool without clear, its children still linked behind it.
    m_attached = false;
    if (!isContainerType(m_type) || m_pool->m_mixed)
        clear(releaseChunks);
    m_pool->put(this);
}

void Node::release()
{
    // Only a detached root may be released; a child must first be unlinked from its container.
    if (m_attached)
        throw BuildNodeException("Attempted to release a child node.", this);
    recycle(true);
}

Node *Node::clone(NodePool *pool) const
{
    // Any type after Extension in NodeType's order is refused before a node is taken.
    if (m_type > NodeType::Extension)
        throw BuildNodeException("Unknown node type.", self());
    Node *copy = pool->take();
    copy->m_type = m_type;
    // The count is copied here, and the children are then linked with append, which does not
    // count, so the count is not doubled.
    copy->m_length = m_length;
    if (isContainerType(m_type)) {
        copy->m_payload.container = { nullptr, nullptr };
        try {
            for (Node *child = first(); child; child = child->next())
                copy->append(child->clone(pool));
        } catch (...) {
            // On failure, the partial copy and every child cloned so far go back to the pool
            // before the rethrow.
            copy->release();
            throw;
        }
        return copy;
    }
    // Scalars and the first chunk of a byte value are copied as raw payload bytes.
    std::memcpy(&copy->m_payload, &m_payload, sizeof(Payload));
    if (!isByteType(m_type))
        return copy;
    Node *target = copy;
    // Each continuation chunk gets its own fresh node from the target pool, linked behind the
    // previous one with continued set.
    for (const Node *chunk = this; chunk->m_continued && chunk->m_next;) {
        chunk = chunk->m_next;
        Node *fresh = pool->take();
        fresh->m_type = chunk->m_type;
        fresh->m_length = chunk->m_length;
        std::memcpy(&fresh->m_payload, &chunk->m_payload, sizeof(Payload));
        target->m_continued = true;
        target->m_next = fresh;
        target = fresh;
    }
    return copy;
}

// Selection sort that moves pairs rather than contents; a strict comparison
// keeps equal keys in their order.
void Node::sortMap()
{
    // Only a Map may be sorted; compare throws for any non-String key, and pairs already moved
    // stay where they are.
    if (m_type != NodeType::Map)
        throw ConvertNodeException("Map expected.", this);
    MapEditCursor position(this);
    while (position.key()) {
        MapEditCursor smallest = position;
        for (MapEditCursor scan = position; scan.advance().key();) {
            // Strict less-than keeps the earliest of equal keys as the smallest, so equal keys
            // keep their order; n pairs cost about n²/2 compares.
            if (scan.key()->compare(smallest.key()) < 0)
                smallest = scan;
        }
        if (smallest.key() != position.key()) {
            Node *key = nullptr;
            Node *value = smallest.extract(&key);
            position.insert(key, value);
        }
        position.advance();
    }
}

} // namespace Serialization
