/*
 * Tests ConfigTextStream, which reads one configuration value from a QTextStream into a QVariant
 * and writes a QVariant back as indented JSON-style text. readText and writeText wrap a QString in
 * a new stream for each call. They capture the success flag, the value or text, and the reader's
 * final line and column, so each slot only supplies rows of input and expectations. Reading checks
 * the lenient syntax, the exact error positions, the limits on token length and nesting, a stop
 * check between pieces of long texts, and agreement with QJsonDocument on random JSON from
 * JsonTextGenerator. Writing checks layout, number formatting, failures that leave null behind,
 * and round trips through the reader.
 */
#include "ChildProcess.h"
#include "ConfigTextStream.h"
#include "SameValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <cfloat>
#include <cmath>

using Media::ConfigTextStream;
using TestSupport::NumberTypes;
using TestSupport::sameValue;

namespace {

// Outcome of one read. Line and column are the reader's position after read returns, so they show
// where the value ended or where the text was rejected.
struct ReadResult
{
    bool ok = false;
    QVariant value;
    int line = 0;
    int column = 0;
};

// The text is taken by value because the stream needs a non-const QString to point at. A fresh
// stream and reader per call means no state carries over between rows.
ReadResult readText(QString text)
{
    QTextStream stream(&text, QIODevice::ReadOnly);
    ConfigTextStream reader(&stream);
    ReadResult result;
    result.ok = reader.read(result.value);
    // The position is taken after read returns, so it reflects where reading stopped even when
    // read failed.
    result.line = reader.line();
    result.column = reader.column();
    return result;
}

struct WriteResult
{
    bool ok = false;
    QString text;
};

WriteResult writeText(const QVariant &value)
{
    WriteResult result;
    QTextStream stream(&result.text, QIODevice::WriteOnly);
    result.ok = ConfigTextStream(&stream).write(value);
    // QTextStream buffers its output, so without this flush result.text could miss the tail of
    // what was written.
    stream.flush();
    return result;
}

// A later pair with a key already present replaces the earlier one, because QVariantMap::insert
// overwrites.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> members)
{
    QVariantMap m;
    for (const auto &member : members)
        m.insert(member.first, member.second);
    return m;
}

QString repeated(const char *piece, int count)
{
    return QString(QLatin1String(piece)).repeated(count);
}

// Random JSON texts with the features both readers share: nested objects
// and arrays, every JSON escape, raw and escaped non-ASCII text, integers of
// 32 and 64 bits and doubles in the forms JSON allows.
class JsonTextGenerator
{
public:
    // The seed fixes the whole sequence, so a document that fails comes back on every run.
    explicit JsonTextGenerator(quint32 seed)
        : m_random(seed)
    { }

    // The top level is an object or an array with equal chance. These are the only two kinds
    // agreesWithJsonReader unwraps.
    QString document() { return m_random.bounded(2) ? object(0) : array(0); }

private:
    // Returns a value from 0 to n - 1.
    int below(int n) { return int(m_random.bounded(n)); }

    QString gap()
    {
        // The empty gap appears twice, so one gap in three is empty. The rest are JSON whitespace,
        // including a CR LF pair.
        static const char *const gaps[] = { "", "", " ", "\n", "\t", "\r\n  " };
        return QLatin1String(gaps[below(6)]);
    }

    QString value(int depth)
    {
        // Below depth 4 all nine cases can occur: two of them give objects and one gives an array.
        // From depth 4 on only cases 0 to 5 remain, which are all scalars. This keeps nesting to
        // at most five containers, far below the reader's bound.
        switch (below(depth < 4 ? 9 : 6)) {
        case 0:
            return string();
        case 1:
            return integer();
        case 2:
            return real();
        case 3:
            return QStringLiteral("true");
        case 4:
            // false and null share one case, so each is half as likely as true.
            return below(2) ? QStringLiteral("false") : QStringLiteral("null");
        case 5:
            return below(2) ? string() : real();
        case 6:
        case 7:
            return object(depth + 1);
        default:
            return array(depth + 1);
        }
    }

    QString object(int depth)
    {
        QStringList members;
        QSet<QString> keys;
        // A repeated key is skipped, so an object can have fewer members than the n drawn. With
        // unique keys, the comparison never depends on how either reader treats a duplicate.
        for (int n = below(6); n > 0; --n) {
            const QString key = string();
            if (!keys.contains(key)) {
                keys.insert(key);
                // Gaps surround the key, the colon and the value. join puts commas only between
                // members, since JSON forbids a trailing comma.
                members << gap() + key + gap() + ':' + gap() + value(depth) + gap();
            }
        }
        // With no members this still gives a valid object: '{', a gap, '}'.
        return '{' + gap() + members.join(',') + '}';
    }

    QString array(int depth)
    {
        QStringList elements;
        for (int n = below(6); n > 0; --n)
            elements << gap() + value(depth) + gap();
        return '[' + gap() + elements.join(',') + ']';
    }

    QString string()
    {
        // Besides plain characters, the pieces hold every JSON escape, including a surrogate pair,
        // raw UTF-8 characters, and text that would start a comment or close a container outside
        // quotes. Inside quotes the reader must keep all of it as string content.
        static const char *const pieces[] = {
            "a",
            "Z",
            "7",
            " ",
            "'",
            "/",
            "\\/",
            "\\\"",
            "\\\\",
            "\\b",
            "\\f",
            "\\n",
            "\\r",
            "\\t",
            "\\u0001",
            "\\u001F",
            "\\u00e9",
            "\\u20AC",
            "\\ud83d\\ude00",
            "\xc3\xa9",
            "\xe2\x82\xac",
            "\xf0\x9f\x98\x80",
            "\xe4\xb8\xad",
            "key",
            "#",
            "//",
            "/*",
            "{",
            "]",
        };
        QString text = QStringLiteral("\"");
        // Draws zero to seven pieces, so empty strings occur as well. The sizeof ratio is the
        // number of pieces.
        for (int n = below(8); n > 0; --n)
            text += QString::fromUtf8(pieces[below(int(sizeof pieces / sizeof *pieces))]);
        return text + '"';
    }

    QString integer()
    {
        const qint64 limit = below(3) ? (Q_INT64_C(1) << 31) : (Q_INT64_C(1) << 53);
        return QString::number(qint64(m_random.generate64() % quint64(2 * limit)) - limit);
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, exponents small enough
    // for a double.
    QString real()
    {
        QString text = below(2) ? QStringLiteral("-") : QString();
        // Three times in four the integer part is from 1 to 999999 (the upper bound is exclusive);
        // otherwise it is "0". Either way it has no leading zero, as the grammar requires.
        text += below(4) ? QString::number(m_random.bounded(1, 1000000)) : QStringLiteral("0");
        if (below(4))
            text += '.' + digits(1 + below(17));
        if (below(2)) {
            static const char *const marks[] = { "e", "E", "e+", "e-", "E-" };
            // The exponent is 0 to 299. With at most six integer digits the value stays below
            // about 1e305. The smallest nonzero value, 0.00000000000000001e-299, is 1e-316, so
            // nothing overflows or rounds below the smallest subnormal.
            text += QLatin1String(marks[below(5)]) + QString::number(below(300));
        }
        return text;
    }

    QString digits(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar('0' + below(10));
        return text;
    }

    QRandomGenerator m_random;
};

// Compares a ConfigTextStream result with QJsonDocument's value for the same text. JSON null must
// be an invalid QVariant. A JSON number may come back as int, long long or double, since the
// reader picks the type from the text, and it is compared as a double. Strings, booleans and
// containers must have exactly the matching QVariant type.
bool sameAsJson(const QVariant &value, const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null:
        return !value.isValid();
    case QJsonValue::Bool:
        return value.userType() == QMetaType::Bool && value.toBool() == json.toBool();
    case QJsonValue::Double:
        return (value.userType() == QMetaType::Int || value.userType() == QMetaType::LongLong
                || value.userType() == QMetaType::Double)
               && value.toDouble() == json.toDouble();
    case QJsonValue::String:
        return value.userType() == QMetaType::QString && value.toString() == json.toString();
    case QJsonValue::Array: {
        const QJsonArray array = json.toArray();
        const QVariantList list = value.toList();
        // toList converts some other types too, so the userType check is what rejects a value that
        // only converts to a list.
        if (value.userType() != QMetaType::QVariantList || list.size() != array.size())
            return false;
        for (int i = 0; i < list.size(); ++i) {
            if (!sameAsJson(list.at(i), array.at(i)))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        const QVariantMap map = value.toMap();
        // The key lists must match in count and order. Only then are the values compared one by
        // one.
        if (value.userType() != QMetaType::QVariantMap || map.keys() != object.keys())
            return false;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!sameAsJson(it.value(), object.value(it.key())))
                return false;
        }
        return true;
    }
    // Also catches Undefined, which QJsonObject::value returns for a missing key.
    default:
        return false;
    }
}

} // namespace

// Each slot with a _data partner runs once per row that the partner adds.
class TestConfigTextStream : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void readError_data();
    void readError();
    void readNeedsAStreamThatIsGood();
    void longTextsAreReadInPieces_data();
    void longTextsAreReadInPieces();
    void stopCheckEndsReading();
    void write_data();
    void write();
    void writeFailureLeavesReadableText_data();
    void writeFailureLeavesReadableText();
    void doublesReadBackUnchanged_data();
    void doublesReadBackUnchanged();
    void textsRoundTrip_data();
    void textsRoundTrip();
    void agreesWithJsonReader();
};

void TestConfigTextStream::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    const auto row = [](const char *name, const QString &text, const QVariant &expected) {
        QTest::newRow(name) << text << expected;
    };

    // Members with no comma between them, a trailing comma inside a list, a repeated key whose
    // last value (3) wins, and text after the closing brace that the reader never looks at.
    row("separators, trailing comma, repeated key, trailing text",
        "{'a': 1 'b': [1 2,], 'c': 'x', 'a': 3} and then anything {",
        map({ { "a", 3 }, { "b", QVariantList{ 1, 2 } }, { "c", "x" } }));
    row("empty containers", "{'m': {}, 'l': [], '': [[]]}",
        map({ { "m", QVariantMap() },
              { "l", QVariantList() },
              { "", QVariantList{ QVariantList() } } }));
    row("members on lines of their own", "{\n\t'a' : 1\n,\n'b':2,\n}\n",
        map({ { "a", 1 }, { "b", 2 } }));
    // Every character before '[' and between the two numbers must be skipped as a blank.
    row("unusual whitespace",
        QString::fromUtf8("\xc2\xa0\xe2\x80\xa8\xc2\x85\v\f\r [1\xe2\x80\x83"
                          "2]"),
        QVariantList{ 1, 2 });

    row("comments", "# one\n// two\n/* three\n*/ /**/ /***/ /* * / **/ [1 # x\n, 2 // y\n]",
        QVariantList{ 1, 2 });
    row("comment after a blank", "{'a': 1 /* x */}", map({ { "a", 1 } }));

    row("double quotes inside apostrophes", "'say \"hi\"'", "say \"hi\"");
    row("apostrophe inside double quotes", "\"it's\"", "it's");
    row("escapes", R"("\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\q\/\\\'\"")",
        QString::fromUtf8("\b\f\n\r\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80q/\\'\""));
    row("raw line feed and tab", "'a\n\tb'", "a\n\tb");
    row("non-ASCII", QString::fromUtf8("{'Schlüssel': 'Größe ✓'}"),
        map({ { QString::fromUtf8("Schlüssel"), QString::fromUtf8("Größe ✓") } }));
    // Strings are not subject to the length cut that the rows below show for number tokens.
    row("string longer than the token buffer", "'" + repeated("x", 2500) + "'",
        repeated("x", 2500));

    // The type follows the value: int if it fits, otherwise long long if it fits in 64 bits,
    // otherwise double. So "2147483648" is a long long and 2^63 is a double.
    row("int", "12", 12);
    row("negative int", "-12", -12);
    row("largest int", "2147483647", 2147483647);
    row("smallest int", "-2147483648", int(-2147483647 - 1));
    row("64-bit", "3000000000", qlonglong(3000000000LL));
    row("just past int", "2147483648", qlonglong(2147483648LL));
    row("past 64 bits", "9223372036854775808", 9223372036854775808.0);
    row("leading zeros", "00012", 12);
    row("minus zero", "-0", 0);
    row("double", "1.5", 1.5);
    row("exponent", "1e3", 1000.0);
    row("capital exponent with sign", "-2.5E-2", -0.025);
    row("smallest subnormal", "5e-324", 5e-324);

    row("true", "true", true);
    row("false", "[false]", QVariantList{ false });
    row("null", "{'n': null}", map({ { "n", QVariant() } }));

    // At the top level the number ends at the 'x', and the rest counts as trailing text. "[0x10]"
    // in readError_data fails instead.
    row("number at the top ends where its letters start", "0x10", 0);
    // 999 zeros and "78" make 1001 characters. The top-level token is cut to its first 1000, so
    // the value is 7 and the 8 is left unread.
    row("top token cut at 1000 characters", repeated("0", 999) + "78", 7);
    // 998 zeros and a 7 make 999 characters, which a list accepts. The 1000-character case in
    // readError_data fails.
    row("999 characters inside a list", "[" + repeated("0", 998) + "7]", QVariantList{ 7 });
    // Starts with one empty list and wraps it 255 times, giving 256 levels, the deepest accepted.
    row("256 levels of nesting", repeated("[", 256) + repeated("]", 256), [] {
        QVariant v = QVariantList();
        for (int i = 1; i < 256; ++i)
            v = QVariantList{ v };
        return v;
    }());
}

void TestConfigTextStream::read()
{
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    const ReadResult result = readText(text);
    QVERIFY2(result.ok,
             qPrintable(QStringLiteral("failed at %1:%2").arg(result.line).arg(result.column)));
    // MustMatch makes int, long long and double count as different. On a mismatch the message
    // shows what was read, written back as text.
    QVERIFY2(sameValue(result.value, expected, NumberTypes::MustMatch),
             qPrintable(writeText(result.value).text));
}

void TestConfigTextStream::readError_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    // Line counts from 1 and advances at each line feed. Column counts the characters read on the
    // current line. So it is the 1-based position of a rejected character, or the length of the
    // last line when the text runs out. Examples: "{a: 1}" gives 1:2 at the 'a', and "" gives 1:0.
    const auto row = [](const char *name, const QString &text, int line, int column) {
        QTest::newRow(name) << text << line << column;
    };

    // Empty input, blanks or comments alone all fail, since a value is required.
    row("empty", "", 1, 0);
    row("only blanks", "   ", 1, 3);
    row("only comments", "# a\n/* b */", 2, 7);
    row("ends with a line feed", "\n\n", 3, 0);
    row("open block comment", "/* x", 1, 4);
    row("closing star belongs to the opening pair", "/*/ 1", 1, 5);
    row("slash before another character", "/x", 1, 2);
    row("slash at the end", "[1 /", 1, 4);
    row("comment touches the value", "{'a': 1/* x */}", 1, 8);
    // The line comment runs to the end of the text and takes the '}' with it, leaving the map open
    // at column 13.
    row("line comment swallows the closer", "{'a': 1 // x}", 1, 13);
    row("fifth character of the third line", "{\n'a': 1,\n 'b'x 2}", 3, 5);
    row("detected on a line feed", "[tru\n]", 2, 0);
    row("slash before a line feed", "{'a': /\n1}", 2, 0);
    row("map open at the end", "{'a': 1", 1, 7);
    row("map open at a final line feed", "{'a': 1\n", 2, 0);
    row("list open after a comma", "[1,", 1, 3);

    row("unquoted key", "{a: 1}", 1, 2);
    row("missing colon", "{'a' 1}", 1, 6);
    row("key without value", "{'a': 1 'b'}", 1, 12);
    row("two commas in a map", "{'a': 1,,}", 1, 9);
    row("two commas in a list", "[1,,2]", 1, 4);
    row("comma first", "[,]", 1, 2);
    row("quote touches the value", "{'a':1'b':2}", 1, 7);
    row("hexadecimal inside a list", "[0x10]", 1, 3);
    row("value after a string without a gap", "['a''b']", 1, 5);
    row("closer of the other kind", "[1}", 1, 3);

    row("open string", "'abc", 1, 4);
    row("open string after an escape", "'abc\\", 1, 5);
    row("bad hexadecimal digit", "'\\u12g4'", 1, 6);
    row("short hexadecimal escape", "'\\u12'", 1, 6);

    row("plus", "+1", 1, 1);
    row("point", ".5", 1, 1);
    row("lone minus", "-", 1, 1);
    row("exponent without digits", "1e", 1, 2);
    // A number token is checked as a whole when its end is reached, so this row and the next fail
    // at the closing bracket in column 7.
    row("two points", "[1.2.3]", 1, 7);
    row("overflowing double", "[1e400]", 1, 7);
    row("non-ASCII digits", QString::fromUtf8("\xd9\xa1\xd9\xa2"), 1, 2);
    // '[' plus a 1000-character token puts the token's last character at column 1001, where it is
    // refused.
    row("1000 characters inside a list", "[" + repeated("0", 999) + "7]", 1, 1001);

    // Words are case-sensitive. "True" fails at column 4, the end of the text; "[NULL]" fails at
    // column 6, the ']'.
    row("capitalised word", "True", 1, 4);
    row("upper-case null", "[NULL]", 1, 6);
    row("nan", "nan", 1, 3);
    row("unknown character", "@", 1, 1);

    // The 257th '[', at column 257, is refused.
    row("257 levels of nesting", repeated("[", 257) + repeated("]", 257), 1, 257);
    // Each "{'a':[" opens two containers; the 257th is the brace of the 129th.
    row("maps and lists beyond the bound", repeated("{'a':[", 200), 1, 128 * 6 + 1);
}

void TestConfigTextStream::readError()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    const ReadResult result = readText(text);
    // If read wrongly succeeds, the message shows what it read.
    QVERIFY2(!result.ok, qPrintable(writeText(result.value).text));
    QCOMPARE(result.line, line);
    QCOMPARE(result.column, column);
}

void TestConfigTextStream::readNeedsAStreamThatIsGood()
{
    QVariant value;
    // A ConfigTextStream built without a stream fails both read and write.
    QVERIFY(!ConfigTextStream().read(value));
    QVERIFY(!ConfigTextStream().write(1));

    QString text = QStringLiteral("[1]");
    QTextStream corrupt(&text, QIODevice::ReadOnly);
    // The stream is marked ReadCorruptData before reading, which makes read refuse a text that is
    // otherwise valid.
    corrupt.setStatus(QTextStream::ReadCorruptData);
    QVERIFY(!ConfigTextStream(&corrupt).read(value));

    // Reading past the end once makes every later read fail.
    QString number = QStringLiteral("7");
    QTextStream stream(&number, QIODevice::ReadOnly);
    ConfigTextStream reader(&stream);
    QVERIFY(reader.read(value));
    QCOMPARE(value, QVariant(7));
    QVERIFY(!reader.read(value));
}

// Megabytes of gaps, comments and strings: the stream is asked for the text
// in pieces, each walked once, never one character at a time (QTextStream's
// reading of one character scans ahead over the whole run of blanks after it,
// which took minutes for one megabyte of blanks). Positions count on across
// the pieces.
void TestConfigTextStream::longTextsAreReadInPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    // n is 4 Mi, 4194304 characters.
    const int n = 4 * 1024 * 1024;
    const QString blanks(n, QLatin1Char(' '));
    QTest::newRow("blanks before the value")
            << blanks + "[1]" << true << QVariant(QVariantList{ 1 }) << 1 << n + 3;
    QTest::newRow("blanks between members")
            << "{'a':" + blanks + "1" + blanks + ",'b': 2}" << true
            << QVariant(map({ { "a", 1 }, { "b", 2 } })) << 1 << 2 * n + 14;
    QTest::newRow("line feeds before an error")
            << QString(n, QLatin1Char('\n')) + "@" << false << QVariant() << n + 1 << 1;
    QTest::newRow("blanks before an error") << blanks + "@" << false << QVariant() << 1 << n + 1;
    QTest::newRow("line comment") << "# " + repeated("x ", n / 2) + "\n7 " << true << QVariant(7)
                                  << 2 << 2;
    QTest::newRow("block comment")
            << "/*" + repeated(" * /", n / 4) + "*/ 7 " << true << QVariant(7) << 1 << n + 7;
    QTest::newRow("open block comment") << "/*" + blanks << false << QVariant() << 1 << n + 2;
    // n blanks between two quotes, plus the blank after them, give column n + 3.
    QTest::newRow("string") << "'" + blanks + "' " << true << QVariant(blanks) << 1 << n + 3;
}

void TestConfigTextStream::longTextsAreReadInPieces()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QVariant, expected);
    QFETCH(int, line);
    QFETCH(int, column);
    QTextStream stream(&text, QIODevice::ReadOnly);
    ConfigTextStream reader(&stream);
    // Stops a reader that asks too often before it has spent its time.
    const int mostPieces = text.size() / 1000 + 2;
    int pieces = 0;
    // Counts every request and answers true once the count passes the bound. stopped() then
    // reports it to the test.
    reader.setStopCheck([&] { return ++pieces > mostPieces; });
    QVariant value;
    const bool read = reader.read(value);
    QVERIFY2(!reader.stopped(),
             qPrintable(QStringLiteral("the stream was asked for more than %1 pieces of %2 "
                                       "characters")
                                .arg(mostPieces)
                                .arg(text.size())));
    QCOMPARE(read, ok);
    QCOMPARE(reader.line(), line);
    QCOMPARE(reader.column(), column);
    if (ok)
        QVERIFY(sameValue(value, expected, NumberTypes::MustMatch));
}

// Asked before each piece, including the first: a stop makes the read fail
// without it counting as bad text.
void TestConfigTextStream::stopCheckEndsReading()
{
    QString text = "[" + repeated("1 ", 100000) + "]";
    for (const int allowed : { 0, 1, 3 }) {
        QTextStream stream(&text, QIODevice::ReadOnly);
        ConfigTextStream reader(&stream);
        int asked = 0;
        // The check answers true on request number allowed + 1. Finding asked equal to allowed + 1
        // afterwards shows the reader asks nothing more once told to stop.
        reader.setStopCheck([&] { return asked++ == allowed; });
        QVariant value;
        QVERIFY(!reader.read(value));
        QVERIFY(reader.stopped());
        QCOMPARE(asked, allowed + 1);
    }

    QString bad = QStringLiteral("[1 @]");
    QTextStream stream(&bad, QIODevice::ReadOnly);
    ConfigTextStream reader(&stream);
    // The check never stops the reader here, so this failure is bad text: stopped() stays false
    // and the column is 4, at the '@'.
    reader.setStopCheck([] { return false; });
    QVariant value;
    QVERIFY(!reader.read(value));
    QVERIFY(!reader.stopped());
    QCOMPARE(reader.column(), 4);
}

void TestConfigTextStream::write_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    const auto row = [](const char *name, const QVariant &value, const QString &text) {
        QTest::newRow(name) << value << text;
    };

    // Keys are written in ascending character order, so "C" comes before "a". Each member gets its
    // own line, indented three spaces per level.
    row("keys in ascending order", map({ { "b", 1 }, { "a", 2 }, { "C", 3 } }),
        "{\n   \"C\": 3,\n   \"a\": 2,\n   \"b\": 1\n}");
    row("nested indentation",
        map({ { "engine", map({ { "port", 1025 },
                                { "list", QVariantList{ map({ { "k", true } }), 2 } } }) } }),
        "{\n   \"engine\": {\n      \"list\": [\n         {\n            \"k\": true\n         },\n"
        "         2\n      ],\n      \"port\": 1025\n   }\n}");
    row("empty map", QVariantMap(), "{}");
    row("empty list", QVariantList(), "[]");
    row("empty containers as members", map({ { "l", QVariantList() }, { "m", QVariantMap() } }),
        "{\n   \"l\": [],\n   \"m\": {}\n}");
    // A list of scalars goes on one line, with a blank inside each bracket. A list holding any
    // container, even an empty one, is written one element per line, as the next rows show.
    row("list of ints on one line", QVariantList{ 1, 2, 3 }, "[ 1, 2, 3 ]");
    row("list of strings on one line", QVariantList{ "a", "b" }, "[ \"a\", \"b\" ]");
    row("list with an empty list", QVariantList{ QVariantList() }, "[\n   []\n]");
    row("list holding a map", QVariantList{ map({ { "k", 1 } }) },
        "[\n   {\n      \"k\": 1\n   }\n]");

    // '/' is written as "\/", and the controls with short escapes are escaped. The apostrophe, the
    // non-ASCII character and \x01 are written raw.
    row("escapes", QString::fromUtf8("a/b\"c\\d\b\t\n\f\r'\xc3\xa9\x01"),
        QString::fromUtf8("\"a\\/b\\\"c\\\\d\\b\\t\\n\\f\\r'\xc3\xa9\x01\""));
    // A null QString becomes an empty string. A byte array and a date are written as text, the
    // date in ISO yyyy-MM-dd form.
    row("null string", QString(), "\"\"");
    row("byte array as text", QByteArray("ab"), "\"ab\"");
    row("date as text", QDate(2020, 1, 2), "\"2020-01-02\"");

    row("true", true, "true");
    row("false", false, "false");
    row("negative int", -5, "-5");
    row("unsigned int", 4000000000u, "4000000000");
    row("64-bit", qlonglong(-9000000000LL), "-9000000000");
    row("unsigned 64-bit", qulonglong(18446744073709551615ULL), "18446744073709551615");

    // Doubles are written in the shortest text that reads back exactly, whole values without a
    // point. Exponents carry a sign and at least two digits, as in "1e-05", while 1234567 stays
    // plain.
    row("double 2.0", 2.0, "2");
    row("double 0.1", 0.1, "0.1");
    row("double 1e-05", 1e-5, "1e-05");
    row("double 1.5e+06", 1.5e6, "1.5e+06");
    row("double 100", 100.0, "100");
    row("more than 6 digits", 0.123456789, "0.123456789");
    row("7 digits stay plain", 1234567.0, "1234567");
    row("one third", 1.0 / 3, "0.3333333333333333");
    row("fraction of a large number", 123456789.125, "123456789.125");
    row("tiny", 1e-300, "1e-300");
    // -0.0 is written as "0".
    row("minus zero", -0.0, "0");
    row("2^53 + 2", 9007199254740994.0, "9007199254740994");
    // Floats are formatted at float precision, so 0.1f gives "0.1" rather than the digits of its
    // widened double.
    row("float 0.1", QVariant(0.1f), "0.1");
    row("float needing 8 digits", QVariant(1.0000001f), "1.0000001");
    row("largest float", QVariant(FLT_MAX), "3.4028235e+38");

    // An invalid QVariant and a null QRect both become null while write still succeeds. A non-null
    // rectangle makes write fail, as the next slot shows.
    row("invalid", QVariant(), "null");
    row("null rectangle", QVariant(QVariant::Rect), "null");
}

void TestConfigTextStream::write()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const WriteResult written = writeText(value);
    QVERIFY(written.ok);
    QCOMPARE(written.text, text);
}

void TestConfigTextStream::writeFailureLeavesReadableText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("readBack");

    // An unwritable value is replaced by null in place, writing goes on with later members, and
    // write returns false. The text still reads back, with an invalid QVariant in that spot.
    QTest::newRow("rectangle in a map, later members kept")
            << QVariant(map({ { "a", QRect(1, 2, 3, 4) }, { "b", 1 } }))
            << "{\n   \"a\": null,\n   \"b\": 1\n}"
            << QVariant(map({ { "a", QVariant() }, { "b", 1 } }));
    QTest::newRow("nested failure")
            << QVariant(map({ { "e", map({ { "p", QPoint(1, 1) } }) }, { "f", 2 } }))
            << "{\n   \"e\": {\n      \"p\": null\n   },\n   \"f\": 2\n}"
            << QVariant(map({ { "e", map({ { "p", QVariant() } }) }, { "f", 2 } }));
    QTest::newRow("infinity in a list")
            << QVariant(QVariantList{ 1, qInf(), 2 }) << "[ 1, null, 2 ]"
            << QVariant(QVariantList{ 1, QVariant(), 2 });
    // NaN, a float or double infinity and a QStringList also count as unwritable.
    QTest::newRow("not a number") << QVariant(qQNaN()) << "null" << QVariant();
    QTest::newRow("float infinity")
            << QVariant(-std::numeric_limits<float>::infinity()) << "null" << QVariant();
    QTest::newRow("string list of two")
            << QVariant(QStringList{ "a", "b" }) << "null" << QVariant();
}

void TestConfigTextStream::writeFailureLeavesReadableText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(QVariant, readBack);
    const WriteResult written = writeText(value);
    QVERIFY(!written.ok);
    QCOMPARE(written.text, text);
    const ReadResult result = readText(written.text);
    QVERIFY(result.ok);
    QVERIFY(sameValue(result.value, readBack, NumberTypes::MustMatch));
}

void TestConfigTextStream::doublesReadBackUnchanged_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("0.1") << 0.1;
    QTest::newRow("1/3") << 1.0 / 3;
    QTest::newRow("2/3") << 2.0 / 3;
    QTest::newRow("1e-300") << 1e-300;
    QTest::newRow("123456789.125") << 123456789.125;
    QTest::newRow("-0.0") << -0.0;
    QTest::newRow("2^53 + 2") << 9007199254740994.0;
    // 2^63 is past the 64-bit integer range, so it comes back as a double. 1e16 + 2 below needs 17
    // significant digits.
    QTest::newRow("2^63") << 9223372036854775808.0;
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
    QTest::newRow("1234567") << 1234567.0;
    QTest::newRow("0.123456789") << 0.123456789;
    QTest::newRow("-1.0000001e-7") << -1.0000001e-7;
    QTest::newRow("1e16 + 2") << 1e16 + 2;
    QTest::newRow("1e21") << 1e21;
    QTest::newRow("largest") << DBL_MAX;
    QTest::newRow("smallest normal") << DBL_MIN;
    QTest::newRow("smallest subnormal") << std::nextafter(0.0, 1.0);
    QTest::newRow("next after 1") << std::nextafter(1.0, 2.0);
}

void TestConfigTextStream::doublesReadBackUnchanged()
{
    QFETCH(double, value);
    const WriteResult written = writeText(value);
    QVERIFY(written.ok);
    const ReadResult result = readText(written.text);
    QVERIFY(result.ok);
    // Whole numbers come back as ints; -0.0 as the int 0, which equals it.
    QVERIFY2(result.value.toDouble() == value, qPrintable(written.text));
    // Called without MustMatch, because a whole double can come back as an int.
    QVERIFY(sameValue(result.value, value));
}

void TestConfigTextStream::textsRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    // Mixes both quote styles, comments, missing and trailing commas, escaped slashes, null, a
    // 64-bit integer and empty containers.
    QTest::newRow("configuration") << QStringLiteral(
            "# receiving side\n"
            "{\n"
            "  'UDP_Receiver': { 'port': 1025, 'host': '::1' },\n"
            "  \"relocator\": {'offset': [0.5 -1.25 3e-7] 'scale': 1.0000001 /* mm */ },\n"
            "  'fileWriter': {'path': 'C:\\\\records\\/a \"b\"', 'enabled': false, 'n': null},\n"
            "  'big': 3000000000, 'nested': [[1, [2, {}]], [], {'x': []}],\n"
            "}\n");
    QTest::newRow("plain list") << QStringLiteral("['a\\tb', 1, -2, 0.333333333333, true]");
    QTest::newRow("text with control characters") << QStringLiteral("'\\u0000\\u001f\\u007f\\\\'");
}

void TestConfigTextStream::textsRoundTrip()
{
    QFETCH(QString, text);
    // Read, write, then read again: both reads must give the same value. Writing the second value
    // must also give the same text, so written text is a fixed point.
    const ReadResult first = readText(text);
    QVERIFY(first.ok);
    const WriteResult written = writeText(first.value);
    QVERIFY(written.ok);
    const ReadResult second = readText(written.text);
    QVERIFY2(second.ok, qPrintable(written.text));
    QVERIFY2(sameValue(second.value, first.value), qPrintable(written.text));
    // What the writer wrote, it writes again the same.
    QCOMPARE(writeText(second.value).text, written.text);
}

void TestConfigTextStream::agreesWithJsonReader()
{
    // The fixed seed makes the 400 documents the same on every run.
    JsonTextGenerator generator(20261215);
    for (int i = 0; i < 400; ++i) {
        const QString text = generator.document();
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &error);
        // QJsonDocument must accept the text first, so any failure after this lies with
        // ConfigTextStream, not with the generator.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(text));
        const ReadResult result = readText(text);
        QVERIFY2(result.ok, qPrintable(text));
        // The document holds an object or an array. It is wrapped as a QJsonValue for sameAsJson.
        const QJsonValue top
                = json.isObject() ? QJsonValue(json.object()) : QJsonValue(json.array());
        QVERIFY2(sameAsJson(result.value, top), qPrintable(text));
    }
}

ORV_TEST_MAIN(TestConfigTextStream)
#include "tst_configtextstream.moc"
