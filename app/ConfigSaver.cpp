#include "ConfigSaver.h"

#include "ConfigTextStream.h"
#include "RegularFileOpener.h"
#include "ReplacementFile.h"
#include "SaveTarget.h"
#include "TargetFolder.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
    notKept.clear(); // nothing was saved to keep it on
    report(false, reason.isEmpty() ? logLine(what, path) : logLine(what, path, reason));
    return false;
}

void ConfigSaver::report(bool success, const QString &outcome)
{
    const QString lost = std::exchange(notKept, QString());
    const QString message = lost.isEmpty() ? outcome : outcome + ": " + lost;
    const bool warning = success && !lost.isEmpty();
    if (warning)
        qWarning().noquote() << message;
    else if (success)
        qDebug().noquote() << message;
    else
        qCritical().noquote() << message;
    emit finished(success, message, warning);
}

namespace {

// Rewrites in place by other programs wait for each other; the GUI thread
// waits this long at most.
constexpr int lockWaitMs = 5000;

// The old text is held in memory while the new one goes over it where no room
// can be reserved; a configuration is a few kilobytes.
constexpr off_t maxKeptSize = 64 * 1024 * 1024;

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

// The replacement takes the old file's owner and group before its text, so
// that a user who may not give them writes in place instead; false then.
bool giveOwner(int fd, const struct stat &old)
{
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return false;
    return (made.st_uid == old.st_uid && made.st_gid == old.st_gid)
           || ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Gives the file open as `fd` the whole `mode`, set-id and sticky bits
// included, after the last write: a write, a change of owner or of length
// clears the set-id bits of a user without the right to keep them. The
// bits the system would not keep for this user (another user's file, a group
// not theirs) come back; it tells them by a refusal or by dropping them, so
// the mode is read back either way.
mode_t giveMode(int fd, mode_t mode)
{
    (void)::fchmod(fd, mode);
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return mode;
    return mode & ~now.st_mode & 07777;
}

// The bits lost, for the outcome.
QString notKeptLine(mode_t lost)
{
    QStringList names;
    if (lost & S_ISUID)
        names << QStringLiteral("set-user-id");
    if (lost & S_ISGID)
        names << QStringLiteral("set-group-id");
    if (lost & S_ISVTX)
        names << QStringLiteral("the sticky bit");
    if (lost & 0777)
        names << QString::asprintf("permissions %03o", unsigned(lost & 0777));
    return names.join(QLatin1String(" and ")) + QLatin1String(" could not be kept");
}

// Calls `step` with the bytes done so far until `size` are done: 0, or the
// error number of the step that failed. A device that took part of a write
// tells why it took no more only when asked for the rest.
template<typename Step>
int transferAll(qint64 size, Step step)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t moved = step(done);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return moved < 0 ? errno : EIO;
        done += moved;
    }
    return 0;
}

// The text from the start of the file open as `fd`.
int writeAll(int fd, const QByteArray &text)
{
    return transferAll(text.size(), [&](qint64 done) {
        return ::pwrite(fd, text.constData() + done, size_t(text.size() - done), done);
    });
}

// The `size` bytes of the file open as `fd` into `text`.
int readAll(int fd, off_t size, QByteArray &text)
{
    if (size > maxKeptSize)
        return EFBIG;
    text.resize(int(size));
    return transferAll(size, [&](qint64 done) {
        return ::pread(fd, text.data() + done, size_t(size - done), done);
    });
}

// Takes the file open as `fd` for this rewrite alone, so that two programs
// rewriting it at once do not mix their texts: empty, or why not.
QString lockAlone(int fd)
{
    const QDeadlineTimer deadline(lockWaitMs);
    for (int pauseMs = 1;; pauseMs = qMin(2 * pauseMs, 50)) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return QString();
        if (errno != EWOULDBLOCK && errno != EINTR)
            return qt_error_string(errno);
        if (deadline.hasExpired())
            return QStringLiteral("Another program kept the file locked for %1 seconds")
                    .arg(lockWaitMs / 1000);
        QThread::msleep(pauseMs);
    }
}

// Opens the file to rewrite in the folder that was reached, for reading too
// where the user may, so that its old text can be kept; a link put in its
// place meanwhile is refused.
int openInPlace(const TargetFolder &folder, QString &why)
{
    for (const int access : { O_RDWR, O_WRONLY }) {
        Media::RegularFileOpener opener(folder.handle(), folder.name(),
                                        access | O_CLOEXEC | O_NOFOLLOW);
        if (opener.isOpen())
            return opener.take();
        why = opener.errorString();
        if (opener.foundOther())
            break;
    }
    return -1;
}

// The text over the old one of the file open as `fd`, its whole mode given
// again after the last write, the bits not kept into `lost`: empty, or why
// the step that failed did. The file is the rewrite's alone from before its
// old size is read until `fd` is closed. Room for every byte is taken before
// the first is written, so that a full disk refuses the save with the old
// text whole. Where the file system cannot reserve room, the old text is
// kept aside and written back over whatever part of the new one went in.
// Killed mid-way, the rewrite leaves what went in by then: the file cut
// short, or the new text followed by the old one's tail.
QString rewrite(int fd, const QByteArray &text, mode_t &lost)
{
    if (const QString busy = lockAlone(fd); !busy.isEmpty())
        return busy;
    struct stat old;
    if (::fstat(fd, &old) != 0)
        return qt_error_string(errno);
    const bool reserved = ::fallocate(fd, 0, 0, text.size()) == 0;
    if (!reserved && errno != EOPNOTSUPP) {
        const int error = errno;
        // A reservation that failed part-way may have lengthened the file.
        return qt_error_string(::ftruncate(fd, old.st_size) == 0 ? error : errno);
    }
    QByteArray kept;
    if (!reserved) {
        if (const int error = readAll(fd, old.st_size, kept))
            return error == EBADF
                           ? QStringLiteral("No room can be reserved, and the file cannot be "
                                            "read to keep its text meanwhile")
                           : qt_error_string(error);
    }
    if (const int error = writeAll(fd, text)) {
        // The room taken beyond the old text goes back before it is written again.
        if (!reserved && (::ftruncate(fd, old.st_size) != 0 || writeAll(fd, kept) != 0))
            return qt_error_string(error) + QLatin1String("; the old text could not be restored");
        return qt_error_string(error);
    }
    if (::ftruncate(fd, text.size()) != 0)
        return qt_error_string(errno);
    lost = giveMode(fd, old.st_mode & 07777);
    if (::fsync(fd) != 0)
        return qt_error_string(errno);
    return QString();
}

} // namespace

bool ConfigSaver::writeFile(const QString &path, const QVariantMap &config)
{
    QByteArray text;
    // A value the text cannot hold would come back as null: keep the old file.
    if (!render(config, text))
        return fail("Failed to write config file", path);
    const SaveTarget target(path);
    if (!target.isValid())
        return fail("Failed to create config file", path, target.errorString());
    const TargetFolder folder(target.path());
    if (!folder.isOpen())
        return fail("Failed to create config file", path, folder.errorString());
    // A file the saver may not write is not replaced either: rewriting it in
    // place tells why.
    if (target.exists() && ::faccessat(folder.handle(), folder.name().constData(), W_OK, 0) != 0)
        return writeInPlace(path, folder, text);
    ReplacementFile file(folder);
    // Only the saver may read the new file until it has the old one's owner
    // and mode.
    if (!file.open(target.exists() ? 0600 : 0666)) {
        // A folder that takes no new file may still let the file be rewritten.
        if (target.exists())
            return writeInPlace(path, folder, text);
        return fail("Failed to create config file", path, file.errorString());
    }
    if (target.exists() && !giveOwner(file.handle(), target.status())) {
        file.cancel();
        return writeInPlace(path, folder, text);
    }
    return replaceFile(file, path, target, text);
}

// The text goes to the new file's descriptor itself, unbuffered, so that a
// short write tells its reason; the new file has the old one's whole mode
// before it takes the old one's place.
bool ConfigSaver::replaceFile(ReplacementFile &file, const QString &path, const SaveTarget &target,
                              const QByteArray &text)
{
    if (const int error = writeAll(file.handle(), text)) {
        file.cancel();
        return fail("Failed to write config file", path, qt_error_string(error));
    }
    const mode_t lost
            = target.exists() ? giveMode(file.handle(), target.status().st_mode & 07777) : 0;
    if (!file.commit())
        return fail("Failed to write config file", path, file.errorString());
    rememberLost(lost);
    return true;
}

// Keeps the file's owner and group and, where no room could be reserved,
// gives its old text back on a failed write. Whatever is not a regular file
// is refused unopened or unwritten: a FIFO or a device would hold the GUI
// thread.
bool ConfigSaver::writeInPlace(const QString &path, const TargetFolder &folder,
                               const QByteArray &text)
{
    QString why;
    const int fd = openInPlace(folder, why);
    if (fd < 0)
        return fail("Failed to create config file", path, why);
    mode_t lost = 0;
    QString error = rewrite(fd, text, lost);
    if (::close(fd) != 0 && error.isEmpty())
        error = qt_error_string(errno);
    if (!error.isEmpty())
        return fail("Failed to write config file", path, error);
    rememberLost(lost);
    return true;
}

void ConfigSaver::rememberLost(mode_t lost)
{
    if (lost != 0)
        notKept = notKeptLine(lost);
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
