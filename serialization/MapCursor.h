#pragma once

#include "Node.h"

namespace Serialization {

// Walks the pairs of a Map and checks their values. Holds plain pointers into
// a tree it does not own. The expect operations check the current value and
// do not move; at the end of the map they fail with a null node.
class MapCursor
{
public:
    explicit MapCursor(Node *map);

    Node *map() const { return m_map; }
    Node *key() const { return m_key; }
    Node *value() const { return m_value; }
    MapCursor &advance()
    {
        m_key = m_value ? m_value->next() : nullptr;
        m_value = valueOf(m_key);
        return *this;
    }

    // Moves to the first pair whose key is a String equal to key; unmoved
    // and false when there is none.
    bool find(const char *key);
    MapCursor &expectKey(const char *key);
    MapCursor &expectNil();
    MapCursor &expectString(const char *text);
    MapCursor &expectOneOf(const char *const *texts, int n, int *index);

private:
    static Node *valueOf(Node *key) { return key ? key->next() : nullptr; }

    Node *m_map;
    Node *m_key;
    Node *m_value;
};

} // namespace Serialization
