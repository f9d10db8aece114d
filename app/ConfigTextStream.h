#pragma once

#include <QChar>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

class QTextStream;

namespace Media {

// Reads and writes the configuration text: nested maps ("{...}") and lists
// ("[...]") of strings in single or double quotes, numbers, true, false and
// null, with "#", "//" and "/* */" comments; commas between members may be
// left out. Values are QVariant trees (QVariantMap, QVariantList).
//
// Use one object for either reading or writing. A failed read leaves line()
// and column() on the last character read, where the error was detected:
// lines count from 1, columns from 0, so an ordinary character is reported at
// its column counted from 1 and a line feed at column 0 of the line it begins.
//
// The reader takes the text from the stream in pieces and walks each piece
// once, so reading takes time in proportion to the text, however long its
// gaps, comments and strings are.
class ConfigTextStream
{
public:
    ConfigTextStream() = default;
    explicit ConfigTextStream(QTextStream *stream); // not owned

    // Reads one value; the text after it is not looked at, though the stream
    // may have been read up to one piece beyond it.
    bool read(QVariant &value);
    // Writes one value without a line break after it. A part that cannot be
    // written (not a map, list, string, bool or finite number) is written as
    // null and makes the result false; the text still reads back.
    bool write(const QVariant &value);

    int line() const { return m_line; }
    int column() const { return m_column; }

    // Asked before each piece of text is taken from the stream; true stops
    // reading there: read() returns false and stopped() tells why.
    void setStopCheck(std::function<bool()> check) { m_stopCheck = std::move(check); }
    bool stopped() const { return m_stopped; }

private:
    void readChar();
    bool takePiece();
    bool skipSpace();
    void skipLineComment();
    void skipBlockComment();
    void readValue(QVariant &value);
    template<typename ReadItem>
    void readItems(QChar closer, ReadItem readItem);
    bool readMember(QVariantMap &map);
    bool endOfItem(QChar closer);
    void readString(QString &text);
    void readEscape(QString &text);
    void readHex4(QString &text);
    QString readToken(bool (*belongs)(QChar));
    void readNumber(QVariant &value);
    void readWord(QVariant &value);
    void fail() { m_error = true; }
    bool good() const { return !m_error && !m_atEnd; }

    bool writeValue(const QVariant &value);
    bool writeMap(const QVariantMap &map);
    bool writeList(const QVariantList &list);
    bool writeNumber(const QString &text);
    bool writeOther(const QVariant &value);
    void writeString(const QString &text);
    void newLine();

    QTextStream *m_stream = nullptr;
    int m_indent = 3;
    int m_depth = 0; // writing

    // reading
    bool m_error = false;
    bool m_atEnd = false;
    bool m_stopped = false;
    std::function<bool()> m_stopCheck;
    QString m_piece; // taken from the stream, read up to m_next
    int m_next = 0;
    QChar m_current;
    int m_line = 1;
    int m_column = 0;
    int m_nesting = 0; // maps and lists open while reading
    QLocale m_locale = QLocale::c();
};

} // namespace Media
