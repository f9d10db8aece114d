#include "ConfigSaver.h"

#include "ConfigTextStream.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

const QString ConfigSaver::defaultFlashProgram = QStringLiteral("/sbin/saveconf");

ConfigSaver::ConfigSaver(const QString &program, int timeoutMs, QObject *parent)
    : QObject(parent)
    , flashProgram(program)
    , flashTimeoutMs(timeoutMs)
    , flashTimer(new QTimer(this))
{
    flashTimer->setSingleShot(true);
    connect(flashTimer, &QTimer::timeout, this, [this] { concludeFlash(false); });
}

ConfigSaver::~ConfigSaver()
{
    if (!process)
        return;
    process->disconnect(this);
    if (!process->waitForFinished(qMax(flashTimer->remainingTime(), 0)))
        process->kill();
    process->waitForFinished(-1);
}

bool ConfigSaver::save(const QString &path, const QVariantMap &config)
{
    if (isBusy())
        return false;
    if (!writeFile(path, config))
        return false;
    if (QFileInfo::exists(flashProgram)) {
        startFlashProgram(path);
    } else {
        qDebug() << "Configuration was saved in" << path;
        emit finished(true);
    }
    return true;
}

namespace {

bool failed(const char *what, const QString &path, const QString &error = QString())
{
    if (error.isEmpty())
        qCritical() << what << path;
    else
        qCritical() << what << path << error;
    return false;
}

// False when the value holds something the text cannot.
bool render(const QVariantMap &config, QByteArray &text)
{
    QTextStream stream(&text, QIODevice::WriteOnly);
    Media::ConfigTextStream writer(&stream);
    const bool written = writer.write(config);
    stream << '\n';
    stream.flush();
    return written;
}

// The replacement gets the old file's owner and group; false when they cannot
// be given to it. Writing in place keeps them anyway.
bool keepOwner(QSaveFile &file, const QString &path)
{
    struct stat old;
    struct stat made;
    if (::stat(QFile::encodeName(path).constData(), &old) != 0)
        return true; // a new file
    if (::fstat(file.handle(), &made) != 0)
        return false;
    if ((made.st_dev == old.st_dev && made.st_ino == old.st_ino)
        || (made.st_uid == old.st_uid && made.st_gid == old.st_gid))
        return true;
    // A change of owner may clear the set-id bits: the mode goes on again.
    return ::fchown(file.handle(), old.st_uid, old.st_gid) == 0
           && ::fchmod(file.handle(), old.st_mode & 07777) == 0;
}

bool writeInPlace(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed("Failed to create config file", path, file.errorString());
    if (file.write(text) != text.size() || !file.flush())
        return failed("Failed to write config file", path, file.errorString());
    return true;
}

} // namespace

bool ConfigSaver::writeFile(const QString &path, const QVariantMap &config)
{
    QByteArray text;
    // A value the text cannot hold would come back as null: keep the old file.
    if (!render(config, text))
        return failed("Failed to write config file", path);
    QSaveFile file(path);
    // In a folder that takes no temporary file the file is rewritten in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return failed("Failed to create config file", path, file.errorString());
    if (!keepOwner(file, path)) {
        file.cancelWriting();
        return writeInPlace(path, text);
    }
    if (file.write(text) != text.size() || !file.commit())
        return failed("Failed to write config file", path, file.errorString());
    return true;
}

void ConfigSaver::startFlashProgram(const QString &path)
{
    flashedPath = path;
    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                concludeFlash(status == QProcess::NormalExit && code == 0);
            });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            concludeFlash(false);
    });
    emit busyChanged(true);
    flashTimer->start(flashTimeoutMs);
    process->start(flashProgram, { path });
}

void ConfigSaver::concludeFlash(bool success)
{
    if (!process)
        return;
    flashTimer->stop();
    QProcess *done = process;
    process = nullptr;
    done->disconnect(this);
    if (done->state() == QProcess::NotRunning) {
        done->deleteLater();
    } else {
        connect(done, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), done,
                &QObject::deleteLater);
        done->kill(); // past its time limit
    }
    if (success)
        qDebug() << "Saved configuration in file" << flashedPath << "and copied to flash memory";
    else
        qCritical() << "Saving configuration file " << flashedPath << " to flash memory failed";
    emit busyChanged(false);
    emit finished(success);
}
