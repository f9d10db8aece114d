/*
 * Checks for a cursor over a List's elements. Each expectation tests the current element and
 * throws a ConvertNodeException naming it (null at the end) when it does not fit. Otherwise it
 * advances, so checks can be chained.
 */
#include "ListCursor.h"

#include "ConvertNodeException.h"
#include "Node.h"

namespace Serialization {

ListCursor::ListCursor(Node *list)
    : m_list(list)
{
    if (list->type() != NodeType::List)
        throw ConvertNodeException("List expected.", list);
    // An empty list leaves the cursor at the end, with a null current element.
    m_current = list->first();
}

ListCursor &ListCursor::expectNil()
{
    if (!m_current || m_current->type() != NodeType::Nil)
        throw ConvertNodeException("Nil value expected.", m_current);
    return advance();
}

ListCursor &ListCursor::expectString(const char *text)
{
    if (!m_current || !m_current->equals(text))
        throw ConvertNodeException("String does not match the expected value.", m_current);
    return advance();
}

ListCursor &ListCursor::expectOneOf(const char *const *texts, int n, int *index)
{
    if (!m_current || !m_current->isOneOf(texts, n, index))
        throw ConvertNodeException("String does not match any expected value.", m_current);
    return advance();
}

} // namespace Serialization
