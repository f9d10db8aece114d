#include "ConfigFiles.h"
#include "ConfigSaver.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool fsyncFails = false;
bool noReservation = false;
bool diskFull = false;
QByteArray swapped; // the file or folder a planter swaps, with "swap-..."
QByteArray victim; // what the link planted there names
bool afterWalk = false; // swapped as the saver's walk passes it, not at its first look
bool planted = false;
struct stat seen = {}; // what was swapped, as the saver found it
QByteArray workingFolder; // entered before the save, with "in-..."
bool workingFolderRemoved = false;
int rounds = 0; // saves made one a round, with "rounds"
QByteArray gate; // the FIFO that starts each round

// Moves what stands there aside and puts a link to the victim in its place,
// its owner's, as that owner may in a sticky folder.
bool plant()
{
    return ::rename(swapped.constData(), (swapped + ".moved").constData()) == 0
           && ::symlink(victim.constData(), swapped.constData()) == 0
           && ::lchown(swapped.constData(), seen.st_uid, seen.st_gid) == 0;
}

// The path the descriptor `fd` was opened by.
QByteArray pathOf(int fd)
{
    QByteArray path(PATH_MAX, '\0');
    const ssize_t size
            = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                         path.data(), size_t(path.size()));
    path.truncate(size < 0 ? 0 : int(size));
    return path;
}

} // namespace

// The saver's own calls land here: a device that fails to keep what it was
// given, which no file system of the tests' can be made to be.
extern "C" int fsync(int fd)
{
    if (fsyncFails) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

// A file system that cannot reserve room, as ext2 or many network mounts.
extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    if (noReservation) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return int(::syscall(SYS_fallocate, fd, mode, offset, length));
}

// A full disk: a file takes bytes only where it already has them, so a write
// past its length stops there, and one that starts there fails.
extern "C" ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    struct stat info;
    if (diskFull && ::fstat(fd, &info) == 0) {
        if (offset >= info.st_size) {
            errno = ENOSPC;
            return -1;
        }
        size = qMin(size, size_t(info.st_size - offset));
    }
    return ::syscall(SYS_pwrite64, fd, data, size, offset);
}

// The saver's looks at what is swapped: right after the first, a planter
// swaps it for a link, and every later look still sees it as it stood, so
// that the swap falls after the saver's last look, before its write.
extern "C" int lstat(const char *path, struct stat *info)
{
    if (afterWalk || swapped != path)
        return ::fstatat(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
    if (!planted) {
        if (::fstatat(AT_FDCWD, path, &seen, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        planted = plant();
    }
    *info = seen;
    return 0;
}

// The saver's walk through real folders: right after it passed the folder
// that is swapped, a planter swaps it for a link, so that the swap falls
// after the walk, before anything is opened in the folder reached.
extern "C" int openat(int folder, const char *name, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    const int fd = int(::syscall(SYS_openat, folder, name, flags, mode));
    if (fd >= 0 && afterWalk && !planted && (flags & O_PATH) != 0 && pathOf(fd) == swapped
        && ::fstat(fd, &seen) == 0)
        planted = plant();
    return fd;
}

namespace {

// Takes the changes the arguments after the third ask for: false when one
// is not known.
bool takeChanges(const QStringList &changes)
{
    for (const QString &change : changes) {
        const QString name = change.section('=', 0, 0);
        const QString value = change.section('=', 1);
        const QStringList paths = value.split(':');
        if (change == QLatin1String("fsync-fails")) {
            fsyncFails = true;
        } else if (change == QLatin1String("no-reservation")) {
            noReservation = true;
        } else if (change == QLatin1String("disk-full")) {
            diskFull = true;
        } else if ((name == QLatin1String("swap-for-link")
                    || name == QLatin1String("swap-after-walk"))
                   && paths.size() == 2) {
            swapped = QFile::encodeName(paths.first());
            victim = QFile::encodeName(paths.last());
            afterWalk = name == QLatin1String("swap-after-walk");
        } else if (name == QLatin1String("in-folder")
                   || name == QLatin1String("in-removed-folder")) {
            workingFolder = QFile::encodeName(value);
            workingFolderRemoved = name == QLatin1String("in-removed-folder");
        } else if (name == QLatin1String("rounds") && paths.size() == 2) {
            rounds = paths.first().toInt();
            gate = QFile::encodeName(paths.last());
        } else {
            return false;
        }
    }
    return true;
}

// Enters the working folder a step at a time, so that it may lie deeper than
// any path the system takes can name, and removes it when asked to.
bool enterWorkingFolder()
{
    if (workingFolder.startsWith('/') && ::chdir("/") != 0)
        return false;
    for (const QByteArray &step : workingFolder.split('/')) {
        if (!step.isEmpty() && ::chdir(step.constData()) != 0)
            return false;
    }
    const QByteArray name = workingFolder.mid(workingFolder.lastIndexOf('/') + 1);
    return !workingFolderRemoved || ::rmdir(("../" + name).constData()) == 0;
}

// One line on the standard output, at once.
bool tell(const char *line)
{
    const ssize_t size = ssize_t(qstrlen(line));
    return ::write(STDOUT_FILENO, line, size_t(size)) == size;
}

// A save a round, as many rounds as asked: "ready" once the saver waits at
// the gate, then, once a byte has come through it, the save's outcome. 0
// when every save succeeded.
int saveRounds(ConfigSaver &saver, const QString &path, const QVariantMap &config)
{
    const int fd = ::open(gate.constData(), O_RDONLY | O_CLOEXEC);
    bool allSaved = true;
    for (int round = 0; round < rounds; ++round) {
        char go = 0;
        if (fd < 0 || !tell("ready\n") || ::read(fd, &go, 1) != 1)
            return 2;
        const bool saved = saver.save(path, config);
        allSaved = allSaved && saved;
        if (!tell(saved ? "saved\n" : "failed\n"))
            return 2;
    }
    return allSaved ? 0 : 1;
}

} // namespace

// Saves the configuration read from the file given third to the file given
// first, with the flash program given second, as the user it runs as: the
// saving tests start it as another user. Further arguments change the
// system's calls: "fsync-fails" makes every fsync fail with an I/O error,
// "no-reservation" every fallocate fail as unsupported, "disk-full" the
// disk as full, "swap-for-link=<path>:<victim>" has the file or folder at
// the path swapped for a link to the victim as the saver looks at it, and
// "swap-after-walk=<path>:<victim>" the folder at the path as the saver's
// walk passes it. "in-folder=<path>" saves from that working folder, entered
// a step at a time, and "in-removed-folder=<path>" from that working folder
// once it has been removed. "rounds=<n>:<gate>" saves n times, each once a
// byte has come through the FIFO at the gate path, saying "ready" before it
// waits and "saved" or "failed" after each save on its standard output.
// Exits with 0 when the save succeeded, with 3 when it succeeded with a
// warning, with 1 when it failed, and with 2 when it could not run as asked.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4 || !takeChanges(arguments.mid(4)))
        return 2;
    const QVariant config = ConfigFiles::read(arguments.at(3));
    if (config.type() != QVariant::Map)
        return 2;
    if (!workingFolder.isEmpty() && !enterWorkingFolder())
        return 2;
    ConfigSaver saver(arguments.at(2));
    if (rounds > 0)
        return saveRounds(saver, arguments.at(1), config.toMap());
    bool warned = false;
    QObject::connect(&saver, &ConfigSaver::finished,
                     [&warned](bool, const QString &, bool warning) { warned = warning; });
    const bool saved = saver.save(arguments.at(1), config.toMap());
    if (!swapped.isEmpty() && !planted)
        return 2;
    if (!saved)
        return 1;
    return warned ? 3 : 0;
}
