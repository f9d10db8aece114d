/*
 * Checks for a cursor over a Map, whose keys and values are consecutive siblings: a key's next is
 * its value, and a value's next is the following key. The expect checks test the current value
 * without moving, so several checks can be made on one pair.
 */
#include "MapCursor.h"

#include "ConvertNodeException.h"
#include "Node.h"

namespace Serialization {

MapCursor::MapCursor(Node *map)
    : m_map(map)
{
    if (map->type() != NodeType::Map)
        throw ConvertNodeException("Map expected.", map);
    m_key = map->first();
    m_value = valueOf(m_key);
}

bool MapCursor::find(const char *key)
{
    // The scan starts from the first pair whatever the cursor's position, so find returns the
    // first match in the whole map.
    for (MapCursor scan(m_map); scan.m_key; scan.advance()) {
        if (scan.m_key->equals(key)) {
            *this = scan;
            return true;
        }
    }
    return false;
}

MapCursor &MapCursor::expectKey(const char *key)
{
    if (!find(key))
        throw ConvertNodeException("Expected key not found.", m_map);
    return *this;
}

MapCursor &MapCursor::expectNil()
{
    if (!m_value || m_value->type() != NodeType::Nil)
        throw ConvertNodeException("Nil value expected.", m_value);
    return *this;
}

MapCursor &MapCursor::expectString(const char *text)
{
    if (!m_value || !m_value->equals(text))
        throw ConvertNodeException("String does not match the expected value.", m_value);
    return *this;
}

MapCursor &MapCursor::expectOneOf(const char *const *texts, int n, int *index)
{
    if (!m_value || !m_value->isOneOf(texts, n, index))
        throw ConvertNodeException("String does not match any expected value.", m_value);
    return *this;
}

} // namespace Serialization
