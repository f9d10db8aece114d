#pragma once

#include "Node.h"

namespace Serialization {

// Walks the elements of a List and checks what it finds. Holds plain
// pointers into a tree it does not own; changing the tree other than
// through the cursor invalidates it. A failed expectation leaves the cursor
// where it was; at the end of the list every expectation fails with a null
// node.
class ListCursor
{
public:
    explicit ListCursor(Node *list);

    Node *list() const { return m_list; }
    Node *current() const { return m_current; }
    ListCursor &advance()
    {
        if (m_current)
            m_current = m_current->next();
        return *this;
    }

    ListCursor &expectNil();
    ListCursor &expectString(const char *text);
    ListCursor &expectOneOf(const char *const *texts, int n, int *index);

private:
    Node *m_list;
    Node *m_current;
};

} // namespace Serialization
