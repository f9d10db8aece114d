/*
 * Dumps a node tree to a text stream for people to read. serialize resets the depth and hands the
 * root to writeValue, which picks a line format by node type and recurses through writeList and
 * writeMap. Containers raise the depth, and newLine indents each child by three blanks per level.
 * forEachByte reads string and byte bodies through a NodeReader one fill at a time, so a value
 * stored in several pieces prints as one run.
 */
#include "DebugSerializer.h"

#include "ListCursor.h"
#include "MapCursor.h"
#include "Node.h"
#include "NodeReader.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <ostream>
#include <string>

namespace Serialization {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// Calls f for every byte of a byte value; the end of the value ends the loop.
template<typename F>
void forEachByte(const Node *node, F f)
{
    // When the bytes of the current fill are used up, refill moves the reader on; a count still at
    // or below 0 after that means the value has no more bytes.
    NodeReader reader(node);
    for (;;) {
        if (reader.count() <= 0) {
            reader.refill(false);
            if (reader.count() <= 0)
                return;
        }
        f(reader.readByte());
    }
}

} // namespace

DebugSerializer::DebugSerializer(std::ostream &stream)
    : m_stream(stream)
{
    m_stream.imbue(std::locale::classic());
}

void DebugSerializer::serialize(Node *root)
{
    m_depth = 0;
    writeValue(root);
    m_stream << '\n';
    m_stream.flush();
}

void DebugSerializer::writeValue(Node *node)
{
    switch (node->type()) {
    case NodeType::Bool:
        m_stream << (node->toBool() ? "true" : "false");
        break;
    case NodeType::Int:
        m_stream << "int: " << node->toInt();
        break;
    case NodeType::UInt:
        m_stream << "uint: " << node->toUInt();
        break;
    case NodeType::Float:
        // The precision is set again before each floating value because it stays on the stream: a
        // Float prints with 6 significant digits, a Double with 15.
        m_stream << std::setprecision(6) << "float: " << node->toFloat();
        break;
    case NodeType::Double:
        m_stream << std::setprecision(15) << "double: " << node->toDouble();
        break;
    case NodeType::Time:
        writeTime(node->timeSeconds(), node->timeNanoseconds());
        break;
    case NodeType::List:
        writeList(node);
        break;
    case NodeType::Map:
        writeMap(node);
        break;
    case NodeType::String:
        m_stream << "string: ";
        writeQuoted(node);
        break;
    case NodeType::Binary:
    case NodeType::Extension:
        writeBinary(node);
        break;
    // Nil, and any type not listed above, prints as null.
    default:
        m_stream << "null";
        break;
    }
}

void DebugSerializer::newLine()
{
    // For example, at depth 2 a child starts on a new line after 6 blanks.
    m_stream << '\n' << std::string(size_t(m_indentStep * m_depth), ' ');
}

void DebugSerializer::writeList(Node *list)
{
    m_stream << "list with " << list->length() << " elements:";
    ++m_depth;
    for (ListCursor cursor(list); cursor.current(); cursor.advance()) {
        newLine();
        writeValue(cursor.current());
    }
    --m_depth;
}

void DebugSerializer::writeMap(Node *map)
{
    m_stream << "map with " << map->length() << " elements:";
    ++m_depth;
    for (MapCursor cursor(map); cursor.key(); cursor.advance()) {
        newLine();
        writeQuoted(cursor.key());
        m_stream << " -> ";
        // A key with no value after it prints with nothing after the arrow.
        if (cursor.value())
            writeValue(cursor.value());
    }
    --m_depth;
}

void DebugSerializer::writeQuoted(Node *node)
{
    m_stream << '"';
    forEachByte(node, [this](uint8_t byte) {
        // Backslash and quote get a backslash in front; other bytes from 0x20 to 0x7F print as
        // they are, and every other byte prints as \x and two upper-case hex digits, so a newline
        // prints as \x0A.
        if (byte == '\\' || byte == '"')
            m_stream << '\\' << char(byte);
        else if (byte >= 0x20 && byte <= 0x7F)
            m_stream << char(byte);
        else
            m_stream << "\\x" << HexDigits[byte >> 4] << HexDigits[byte & 0x0F];
    });
    m_stream << '"';
}

void DebugSerializer::writeBinary(Node *node)
{
    if (node->type() == NodeType::Extension)
        m_stream << "ext: " << node->extensionType() << "   ";
    m_stream << "binary:";
    forEachByte(node, [this](uint8_t byte) {
        m_stream << ' ' << HexDigits[byte >> 4] << HexDigits[byte & 0x0F];
    });
}

void DebugSerializer::writeTime(int64_t seconds, uint32_t nanoseconds)
{
    m_stream << "time: ";
    const auto time = std::time_t(seconds);
    std::tm fields{};
    // The first test is true when time_t cannot hold the count, so no truncated value reaches
    // localtime_r; the fields it fills are in the local time zone.
    if (time != seconds || !localtime_r(&time, &fields)) {
        // Outside the calendar the C runtime can convert: the plain count.
        m_stream << seconds << " s";
    } else {
        m_stream << std::setfill('0') << std::setw(4) << fields.tm_year + 1900 << '-'
                 << std::setw(2) << fields.tm_mon + 1 << '-' << std::setw(2) << fields.tm_mday
                 << 'T' << std::setw(2) << fields.tm_hour << ':' << std::setw(2) << fields.tm_min
                 << ':' << std::setw(2) << fields.tm_sec;
    }
    // Padded to nine digits so it reads as a fraction: 5000000 ns prints as .005000000.
    if (nanoseconds != 0)
        m_stream << std::setfill('0') << '.' << std::setw(9) << nanoseconds;
    // The fill is reset because, unlike the width, it stays on the stream.
    m_stream << std::setfill(' ');
}

} // namespace Serialization
