#include "ConfigSaver.h"

#include "ConfigTextStream.h"
#include "RegularFileOpener.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString ConfigSaver::defaultFlashProgram = QStringLiteral("/sbin/saveconf");

namespace {

// A log line as text: its items separated by blanks and strings quoted, as
// the log writes them, for the window to show what the log says.
template<typename... Items>
QString logLine(const Items &...items)
{
    QString text;
    (QDebug(&text) << ... << items);
    text.chop(1); // the blank after the last item
    return text;
}

} // namespace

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
    if (QFileInfo::exists(flashProgram))
        startFlashProgram(path);
    else
        report(true, logLine("Configuration was saved in", path));
    return true;
}

void ConfigSaver::refuse(const char *why, const QString &path)
{
    report(false, logLine(why, path));
}

bool ConfigSaver::fail(const char *what, const QString &path, const QString &reason)
{
    report(false, reason.isEmpty() ? logLine(what, path) : logLine(what, path, reason));
    return false;
}

void ConfigSaver::report(bool success, const QString &message)
{
    if (success)
        qDebug().noquote() << message;
    else
        qCritical().noquote() << message;
    emit finished(success, message);
}

namespace {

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

// The replacement gets the old file's owner, group and whole mode, set-id
// and sticky bits included; false when they cannot be given to it. Writing in
// place keeps them anyway.
bool keepOwner(QSaveFile &file, const QString &path)
{
    struct stat old;
    struct stat made;
    if (::stat(QFile::encodeName(path).constData(), &old) != 0)
        return true; // a new file
    if (::fstat(file.handle(), &made) != 0)
        return false;
    if (made.st_dev == old.st_dev && made.st_ino == old.st_ino)
        return true;
    const bool sameOwner = made.st_uid == old.st_uid && made.st_gid == old.st_gid;
    // A change of owner may clear the set-id bits: the mode goes on after it.
    return (sameOwner || ::fchown(file.handle(), old.st_uid, old.st_gid) == 0)
           && ::fchmod(file.handle(), old.st_mode & 07777) == 0;
}

// The text from the start of the file open as `fd`: 0, or the error number
// of the write that failed. A device that took part of it tells why it took
// no more only when asked for the rest.
int writeAll(int fd, const QByteArray &text)
{
    for (qint64 done = 0; done < text.size();) {
        const ssize_t written
                = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        done += written;
    }
    return 0;
}

// The text over the old one of the file open as `fd`: 0, or the error number
// of the step that failed. Room for every byte is taken before the first is
// written, so that a full disk refuses the save with the old text whole; a
// file system that cannot reserve room is written unreserved.
int rewrite(int fd, const QByteArray &text)
{
    struct stat old;
    if (::fstat(fd, &old) != 0)
        return errno;
    if (::fallocate(fd, 0, 0, text.size()) != 0 && errno != EOPNOTSUPP) {
        const int error = errno;
        // A reservation that failed part-way may have lengthened the file.
        return ::ftruncate(fd, old.st_size) == 0 ? error : errno;
    }
    if (const int error = writeAll(fd, text))
        return error;
    if (::ftruncate(fd, text.size()) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

} // namespace

bool ConfigSaver::writeFile(const QString &path, const QVariantMap &config)
{
    QByteArray text;
    // A value the text cannot hold would come back as null: keep the old file.
    if (!render(config, text))
        return fail("Failed to write config file", path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // A folder that takes no new file may still let the file be rewritten.
        if (QFileInfo(path).isFile())
            return writeInPlace(path, text);
        return fail("Failed to create config file", path, file.errorString());
    }
    if (!keepOwner(file, path)) {
        file.cancelWriting();
        return writeInPlace(path, text);
    }
    return replaceFile(file, path, text);
}

// The text goes to the new file's descriptor itself, not through its buffer,
// whose short write would tell no reason: every byte must be known to be on
// the device before the new file takes the old one's place.
bool ConfigSaver::replaceFile(QSaveFile &file, const QString &path, const QByteArray &text)
{
    int error = writeAll(file.handle(), text);
    if (error == 0 && ::fsync(file.handle()) != 0)
        error = errno;
    if (error != 0)
        return fail("Failed to write config file", path, qt_error_string(error));
    if (!file.commit())
        return fail("Failed to write config file", path, file.errorString());
    return true;
}

// Keeps the file's owner, group and mode, and its text until room for the new
// one is taken. Whatever is not a regular file is refused unopened or
// unwritten: a FIFO or a device would hold the GUI thread.
bool ConfigSaver::writeInPlace(const QString &path, const QByteArray &text)
{
    Media::RegularFileOpener opener(path, O_WRONLY | O_CLOEXEC);
    if (!opener.isOpen())
        return fail("Failed to create config file", path, opener.errorString());
    const int fd = opener.take();
    int error = rewrite(fd, text);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return fail("Failed to write config file", path, qt_error_string(error));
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
    emit busyChanged(false);
    report(success,
           success ? logLine("Saved configuration in file", flashedPath,
                             "and copied to flash memory")
                   : logLine("Saving configuration file ", flashedPath, " to flash memory failed"));
}
