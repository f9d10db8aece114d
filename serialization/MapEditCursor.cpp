/*
 * Edits a Map in place, pair by pair, through a pointer to the link that holds the current key;
 * keys and values sit in one sibling chain, each key followed by its value. Insertion splices both
 * nodes in before the current pair and counts one pair. Extraction unlinks both and hands them out
 * detached.
 */
#include "MapEditCursor.h"

#include "BuildNodeException.h"
#include "ConvertNodeException.h"
#include "Node.h"
#include "NodePool.h"

#include <initializer_list>

namespace Serialization {

MapEditCursor::MapEditCursor(Node *map)
    : m_map(map)
{
    if (map->type() != NodeType::Map)
        throw ConvertNodeException("Map expected.", map);
    m_link = &map->m_payload.container.first;
    m_key = *m_link;
    m_value = m_key ? m_key->next() : nullptr;
}

MapEditCursor &MapEditCursor::advance()
{
    // With no value after the key, the cursor moves to the end.
    if (!m_value) {
        m_key = nullptr;
        return *this;
    }
    m_link = m_value->nextLink();
    m_key = *m_link;
    m_value = m_key ? m_key->next() : nullptr;
    return *this;
}

bool MapEditCursor::find(const char *key)
{
    for (MapEditCursor scan(m_map); scan.m_key; scan.advance()) {
        if (scan.m_key->equals(key)) {
            *this = scan;
            return true;
        }
    }
    return false;
}

MapEditCursor &MapEditCursor::insert(Node *key, Node *value)
{
    // Both are checked before either is linked, so a refused pair changes nothing.
    const char *refusal
            = m_key ? "Attempted to insert a child node." : "Attempted to add a child node.";
    for (Node *node : { key, value }) {
        if (node->m_attached)
            throw BuildNodeException(refusal, node);
    }
    if (!m_key) {
        // Taken before the appends, so it becomes the link that holds the new key.
        m_link = m_map->tailLink();
        m_map->append(key);
        m_map->append(value);
    } else {
        // The splice makes the chain run link, key, value, old current key.
        m_map->adopt(key);
        m_map->adopt(value);
        key->m_attached = true;
        value->m_attached = true;
        *value->nextLink() = m_key;
        *key->nextLink() = value;
        *m_link = key;
    }
    m_key = key;
    m_value = value;
    ++m_map->m_length;
    return *this;
}

MapEditCursor &MapEditCursor::insert(const char *key, Node *value)
{
    Node *keyNode = m_map->pool()->take();
    keyNode->setString(key);
    // If the pair is refused, the key made here goes back to the pool, and the value stays with
    // the caller.
    try {
        return insert(keyNode, value);
    } catch (...) {
        keyNode->release();
        throw;
    }
}

Node *MapEditCursor::extract(Node **keyOut)
{
    if (!m_key || !m_value)
        throw BuildNodeException("No current map node to extract.", m_map);
    Node *key = m_key;
    Node *value = m_value;
    // The run from the current key through its value is unlinked. The key's own link to the value
    // is then cleared, so the key leaves as a node on its own.
    m_map->unlinkRun(m_link, value);
    *key->nextLink() = nullptr;
    key->m_attached = false;
    value->m_attached = false;
    m_key = *m_link;
    m_value = m_key ? m_key->next() : nullptr;
    *keyOut = key;
    return value;
}

Node *MapEditCursor::extractValue()
{
    Node *key = nullptr;
    Node *value = extract(&key);
    key->release();
    return value;
}

} // namespace Serialization
