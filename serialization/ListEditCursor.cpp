/*
 * Edits a List in place through a pointer to the link that holds the current element, so inserting
 * before that element or removing it needs no search for the element before it. Each operation
 * leaves *m_link equal to m_current.
 */
#include "ListEditCursor.h"

#include "BuildNodeException.h"
#include "ConvertNodeException.h"
#include "Node.h"

namespace Serialization {

ListEditCursor::ListEditCursor(Node *list)
    : m_list(list)
{
    if (list->type() != NodeType::List)
        throw ConvertNodeException("List expected.", list);
    m_link = &list->m_payload.container.first;
    m_current = *m_link;
}

ListEditCursor &ListEditCursor::advance()
{
    if (m_current) {
        m_link = m_current->nextLink();
        m_current = *m_link;
    }
    return *this;
}

ListEditCursor &ListEditCursor::insert(Node *node)
{
    if (!m_current) {
        // The tail link is taken before append stores the node in it, so afterwards the link again
        // points at the new current element.
        m_link = m_list->tailLink();
        m_list->append(node);
    } else {
        if (node->m_attached)
            throw BuildNodeException("Attempted to insert a child node.", node);
        m_list->adopt(node);
        node->m_attached = true;
        *node->nextLink() = m_current;
        *m_link = node;
    }
    m_current = node;
    ++m_list->m_length;
    return *this;
}

Node *ListEditCursor::extract()
{
    Node *node = m_current;
    if (!node)
        throw BuildNodeException("No current list node to extract.", m_list);
    m_list->unlinkRun(m_link, node);
    node->m_attached = false;
    m_current = *m_link;
    return node;
}

} // namespace Serialization
