#pragma once

namespace Serialization {

class Node;

// Inserts and extracts elements of a List at the cursor position. The link
// is the one that points at the current element: the list's first, or the
// next of the previous element's last chunk.
class ListEditCursor
{
public:
    explicit ListEditCursor(Node *list);

    Node *list() const { return m_list; }
    Node *current() const { return m_current; }
    ListEditCursor &advance();

    // Takes a detached node (with its chunks) in before the current element,
    // or at the end; it becomes the current element.
    ListEditCursor &insert(Node *node);
    // Returns the current element detached; the cursor moves to the next.
    Node *extract();

private:
    Node *m_list;
    Node *m_current;
    Node **m_link;
};

} // namespace Serialization
