/*
 * Reads, dumps and writes the test configuration files through QFile, turning every failure to
 * open, parse or write into an empty result instead of an error.
 */
#include "ConfigFiles.h"

#include "ConfigTextStream.h"

#include <QFile>
#include <QTextStream>

namespace ConfigFiles {

QVariant read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QTextStream stream(&file);
    Media::ConfigTextStream reader(&stream);
    QVariant value;
    return reader.read(value) ? value : QVariant();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

} // namespace ConfigFiles
