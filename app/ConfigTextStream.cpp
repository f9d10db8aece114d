#include "ConfigTextStream.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Media {

namespace {

// Numbers and words longer than this are cut; inside a map or list the cut
// token then touches the next character and is rejected.
constexpr int MaxTokenLength = 1000;

// Each open map or list costs a few stack frames. Real configurations nest
// three or four levels; the bound keeps hostile input from exhausting the
// stack.
constexpr int MaxNesting = 256;

// Characters taken from the stream at a time. QTextStream's reading of one
// character scans ahead over the whole run of blanks after it, which made a
// long gap cost time in the square of its length.
constexpr int PieceLength = 16384;

bool isNumberChar(QChar c)
{
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')
           || c == QLatin1Char('E') || c == QLatin1Char('e');
}

bool isWordChar(QChar c)
{
    return c.isLetter();
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"');
}

int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool isContainer(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantMap
           || value.userType() == QMetaType::QVariantList;
}

// The stream's default 6 significant digits when they give the value back,
// else the fewest more that do: 6 digits alone would change a value on every
// save. A null string for infinities and NaN, which no number token reads as.
template<typename T>
QString numberText(T value)
{
    if (!std::isfinite(value))
        return QString();
    for (int digits = 6;; ++digits) {
        const QString text = QString::number(double(value), 'g', digits);
        if (digits >= std::numeric_limits<T>::max_digits10 || T(text.toDouble()) == value)
            return text;
    }
}

} // namespace

ConfigTextStream::ConfigTextStream(QTextStream *stream)
    : m_stream(stream)
{ }

bool ConfigTextStream::read(QVariant &value)
{
    if (!m_stream)
        return false;
    m_error = false;
    m_stopped = false;
    if (m_atEnd) {
        fail();
        return false;
    }
    readChar();
    if (skipSpace())
        readValue(value);
    return !m_error;
}

// Reads the next character into m_current and counts its position.
void ConfigTextStream::readChar()
{
    if (!good())
        return;
    if (m_next == m_piece.size() && !takePiece())
        return;
    const QChar c = m_piece.at(m_next++);
    m_current = c;
    if (c == QLatin1Char('\n')) {
        ++m_line;
        m_column = 0;
    } else {
        ++m_column;
    }
}

// The next piece of the text; false at its end (which sets m_atEnd), on a
// stream that reports an error and when the stop check says so.
bool ConfigTextStream::takePiece()
{
    if (m_stopCheck && m_stopCheck()) {
        m_stopped = true;
        fail();
        return false;
    }
    m_piece = m_stream->read(PieceLength);
    m_next = 0;
    switch (m_stream->status()) {
    case QTextStream::Ok:
        break;
    case QTextStream::ReadPastEnd:
        m_piece.clear();
        break;
    default:
        fail();
        return false;
    }
    if (m_piece.isEmpty()) {
        m_atEnd = true;
        m_current = QLatin1Char('\n');
        return false;
    }
    return true;
}

// Skips whitespace and comments; every gap is followed by something, so the
// end of the text inside one is an error.
bool ConfigTextStream::skipSpace()
{
    while (good()) {
        if (m_current.isSpace()) {
            readChar();
        } else if (m_current == QLatin1Char('#')) {
            skipLineComment();
        } else if (m_current == QLatin1Char('/')) {
            readChar();
            if (!good())
                break;
            if (m_current == QLatin1Char('/'))
                skipLineComment();
            else if (m_current == QLatin1Char('*'))
                skipBlockComment();
            else
                fail();
        } else {
            return true;
        }
    }
    if (m_atEnd)
        fail();
    return false;
}

// Leaves the line feed that ends the comment as whitespace.
void ConfigTextStream::skipLineComment()
{
    while (good() && m_current != QLatin1Char('\n'))
        readChar();
}

// Starts on the "*" of "/*", which cannot also begin the closing "*/".
void ConfigTextStream::skipBlockComment()
{
    readChar();
    bool star = false;
    while (good()) {
        if (star && m_current == QLatin1Char('/')) {
            readChar();
            return;
        }
        star = m_current == QLatin1Char('*');
        readChar();
    }
}

void ConfigTextStream::readValue(QVariant &value)
{
    const QChar c = m_current;
    if (c == QLatin1Char('{')) {
        QVariantMap map;
        readItems(QLatin1Char('}'), [&] { return readMember(map); });
        value = map;
    } else if (c == QLatin1Char('[')) {
        QVariantList list;
        readItems(QLatin1Char(']'), [&] {
            list.append(QVariant());
            readValue(list.last());
            return !m_error;
        });
        value = list;
    } else if (isQuote(c)) {
        QString text;
        readString(text);
        value = text;
    } else if (c.isDigit() || c == QLatin1Char('-')) {
        readNumber(value);
    } else if (c.isLetter()) {
        readWord(value);
    } else {
        fail();
    }
}

// Reads the members or elements of a map or list from its opener to its
// closer, and the character after the closer.
template<typename ReadItem>
void ConfigTextStream::readItems(QChar closer, ReadItem readItem)
{
    if (m_nesting == MaxNesting) {
        fail();
        return;
    }
    ++m_nesting;
    readChar();
    bool more = skipSpace();
    while (more && m_current != closer)
        more = readItem() && endOfItem(closer);
    if (more)
        readChar();
    --m_nesting;
}

bool ConfigTextStream::readMember(QVariantMap &map)
{
    if (!isQuote(m_current)) {
        fail();
        return false;
    }
    QString key;
    readString(key);
    if (!skipSpace())
        return false;
    if (m_current != QLatin1Char(':')) {
        fail();
        return false;
    }
    readChar();
    if (!skipSpace())
        return false;
    QVariant &value = map[key];
    value.clear();
    readValue(value);
    return !m_error;
}

// After a member or element: the value must end at whitespace, a comma or the
// closer; then a gap and an optional comma with its gap.
bool ConfigTextStream::endOfItem(QChar closer)
{
    if (!m_current.isSpace() && m_current != QLatin1Char(',') && m_current != closer) {
        fail();
        return false;
    }
    if (!skipSpace())
        return false;
    if (m_current != QLatin1Char(','))
        return true;
    readChar();
    return skipSpace();
}

void ConfigTextStream::readString(QString &text)
{
    const QChar quote = m_current;
    for (readChar(); good() && m_current != quote; readChar()) {
        if (m_current == QLatin1Char('\\'))
            readEscape(text);
        else
            text.append(m_current);
    }
    if (m_atEnd)
        fail();
    readChar();
}

void ConfigTextStream::readEscape(QString &text)
{
    readChar();
    if (!good())
        return;
    switch (m_current.unicode()) {
    case 'b':
        text.append(QChar(0x08));
        break;
    case 'f':
        text.append(QChar(0x0c));
        break;
    case 'n':
        text.append(QChar(0x0a));
        break;
    case 'r':
        text.append(QChar(0x0d));
        break;
    case 't':
        text.append(QChar(0x09));
        break;
    case 'u':
        readHex4(text);
        break;
    default:
        text.append(m_current);
    }
}

// The four hexadecimal digits of "\u": one UTF-16 code unit.
void ConfigTextStream::readHex4(QString &text)
{
    ushort unit = 0;
    for (int i = 0; i < 4; ++i) {
        readChar();
        if (!good())
            return;
        const int digit = hexDigitValue(m_current);
        if (digit < 0) {
            fail();
            return;
        }
        unit = ushort(unit * 16 + digit);
    }
    text.append(QChar(unit));
}

// The current character and those after it that belong to the token. A token
// that reaches its limit ends on its last character, which stays current.
QString ConfigTextStream::readToken(bool (*belongs)(QChar))
{
    QString token(m_current);
    while (token.size() < MaxTokenLength) {
        readChar();
        if (!good() || !belongs(m_current))
            break;
        token.append(m_current);
    }
    return token;
}

void ConfigTextStream::readNumber(QVariant &value)
{
    const QString token = readToken(isNumberChar);
    if (m_error)
        return;
    bool ok = false;
    const int i = m_locale.toInt(token, &ok);
    if (ok) {
        value = i;
        return;
    }
    const qlonglong ll = m_locale.toLongLong(token, &ok);
    if (ok) {
        value = ll;
        return;
    }
    const double d = m_locale.toDouble(token, &ok);
    if (ok)
        value = d;
    else
        fail();
}

void ConfigTextStream::readWord(QVariant &value)
{
    const QString word = readToken(isWordChar);
    if (m_error)
        return;
    if (word == QLatin1String("true"))
        value = true;
    else if (word == QLatin1String("false"))
        value = false;
    else if (word == QLatin1String("null"))
        value = QVariant();
    else
        fail();
}

bool ConfigTextStream::write(const QVariant &value)
{
    return m_stream && writeValue(value);
}

bool ConfigTextStream::writeValue(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QVariantMap:
        return writeMap(value.toMap());
    case QMetaType::QVariantList:
        return writeList(value.toList());
    case QMetaType::Bool:
        *m_stream << (value.toBool() ? "true" : "false");
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
        *m_stream << QString::number(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *m_stream << QString::number(value.toULongLong());
        return true;
    case QMetaType::Double:
        return writeNumber(numberText(value.toDouble()));
    case QMetaType::Float:
        return writeNumber(numberText(value.toFloat()));
    default:
        return writeOther(value);
    }
}

bool ConfigTextStream::writeMap(const QVariantMap &map)
{
    if (map.isEmpty()) {
        *m_stream << "{}";
        return true;
    }
    *m_stream << '{';
    ++m_depth;
    bool ok = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it != map.cbegin())
            *m_stream << ',';
        newLine();
        writeString(it.key());
        *m_stream << ": ";
        ok = writeValue(it.value()) && ok;
    }
    --m_depth;
    newLine();
    *m_stream << '}';
    return ok;
}

// A list of plain values goes on one line, any other one element per line.
bool ConfigTextStream::writeList(const QVariantList &list)
{
    if (list.isEmpty()) {
        *m_stream << "[]";
        return true;
    }
    const bool oneLine = std::none_of(list.cbegin(), list.cend(), isContainer);
    const auto separate = [&] {
        if (oneLine)
            *m_stream << ' ';
        else
            newLine();
    };
    *m_stream << '[';
    ++m_depth;
    bool ok = true;
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            *m_stream << ',';
        separate();
        ok = writeValue(list.at(i)) && ok;
    }
    --m_depth;
    separate();
    *m_stream << ']';
    return ok;
}

// A number without a text (infinite or NaN) is written as null, so that the
// text still reads back, and fails.
bool ConfigTextStream::writeNumber(const QString &text)
{
    *m_stream << (text.isNull() ? QStringLiteral("null") : text);
    return !text.isNull();
}

// Whatever converts to a string is written as one; null and invalid values
// as null. Anything else cannot be written: it is written as null too, so
// that the text reads back, but the write fails.
bool ConfigTextStream::writeOther(const QVariant &value)
{
    if (value.canConvert<QString>()) {
        writeString(value.toString());
        return true;
    }
    *m_stream << "null";
    return value.isNull();
}

void ConfigTextStream::writeString(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(QLatin1Char('"'));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x08:
            quoted.append(QLatin1String("\\b"));
            break;
        case '\t':
            quoted.append(QLatin1String("\\t"));
            break;
        case '\n':
            quoted.append(QLatin1String("\\n"));
            break;
        case 0x0c:
            quoted.append(QLatin1String("\\f"));
            break;
        case '\r':
            quoted.append(QLatin1String("\\r"));
            break;
        case '"':
        case '/':
        case '\\':
            quoted.append(QLatin1Char('\\'));
            quoted.append(c);
            break;
        default:
            quoted.append(c);
        }
    }
    quoted.append(QLatin1Char('"'));
    *m_stream << quoted;
}

void ConfigTextStream::newLine()
{
    *m_stream << '\n' << QString(m_indent * m_depth, QLatin1Char(' '));
}

} // namespace Media
