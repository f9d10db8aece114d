// Every input either reads, or fails at a position inside the text; what
// reads writes back to text that reads to the same value and that the writer
// then reproduces exactly.
#include "ConfigTextStream.h"
#include "SameValue.h"

#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what, const QString &text)
{
    if (condition)
        return;
    std::fprintf(stderr, "%s\n--- text:\n%s\n", what, text.toUtf8().constData());
    std::abort();
}

// Lines count from 1; a column is at most the length of its line (a line
// feed is reported at column 0 of the line it begins).
bool insideText(const QString &text, int line, int column)
{
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    return line >= 1 && line <= lines.size() && column >= 0 && column <= lines.at(line - 1).size();
}

bool readText(QString text, QVariant &value, int *line = nullptr, int *column = nullptr)
{
    QTextStream stream(&text, QIODevice::ReadOnly);
    Media::ConfigTextStream reader(&stream);
    const bool ok = reader.read(value);
    if (line)
        *line = reader.line();
    if (column)
        *column = reader.column();
    return ok;
}

QString writeText(const QVariant &value, bool *ok)
{
    QString text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    *ok = Media::ConfigTextStream(&stream).write(value);
    stream.flush();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    QVariant value;
    int line = 0, column = 0;
    if (!readText(text, value, &line, &column)) {
        check(insideText(text, line, column), "error position outside the text", text);
        return 0;
    }
    bool ok = false;
    const QString written = writeText(value, &ok);
    check(ok, "a value that was read cannot be written", text);
    QVariant again;
    check(readText(written, again), "written text does not read back", written);
    check(TestSupport::sameValue(value, again), "written text reads to another value", written);
    const QString rewritten = writeText(again, &ok);
    check(ok && rewritten == written, "writing the value read back gives other text", written);
    return 0;
}
