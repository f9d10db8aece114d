#pragma once

namespace Serialization {

class Node;

// Inserts and extracts pairs of a Map at the cursor position. The link is the
// one that points at the current key.
class MapEditCursor
{
public:
    explicit MapEditCursor(Node *map);

    Node *map() const { return m_map; }
    Node *key() const { return m_key; }
    Node *value() const { return m_value; }
    MapEditCursor &advance();

    bool find(const char *key);
    // Takes detached key and value nodes in as a pair before the current
    // pair, or at the end; the pair becomes current.
    MapEditCursor &insert(Node *key, Node *value);
    MapEditCursor &insert(const char *key, Node *value);
    // Returns the current value detached and hands over the key detached;
    // the cursor moves to the next pair.
    Node *extract(Node **keyOut);
    // As extract, releasing the key to its pool.
    Node *extractValue();

private:
    Node *m_map;
    Node *m_key;
    Node *m_value;
    Node **m_link;
};

} // namespace Serialization
