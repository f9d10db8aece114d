#pragma once

#include "Serializer.h"

#include <cstdint>
#include <iosfwd>

namespace Serialization {

class Node;

// Writes a node tree as readable, indented text. The layout is fixed down to
// the blanks, since people compare such dumps line by line. The stream is
// set to the classic locale, and the precision set for a Float or Double
// stays on it afterwards.
class DebugSerializer : public Serializer
{
public:
    explicit DebugSerializer(std::ostream &stream);
    void serialize(Node *root) override;

private:
    void writeValue(Node *node);
    void writeTime(int64_t seconds, uint32_t nanoseconds);
    void newLine();
    void writeQuoted(Node *node);
    void writeBinary(Node *node);
    void writeList(Node *list);
    void writeMap(Node *map);

    std::ostream &m_stream;
    int m_indentStep = 3;
    int m_depth = 0;
};

} // namespace Serialization
