#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Files of the saving and start-up tests.
namespace ConfigFiles {

// The value a configuration file holds; invalid when it cannot be read.
QVariant read(const QString &path);
// Empty when the file cannot be opened.
QByteArray contents(const QString &path);
// Returns the path, or an empty string when the file cannot be written.
QString write(const QString &path, const QByteArray &text);

} // namespace ConfigFiles
