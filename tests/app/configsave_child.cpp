#include "ConfigFiles.h"
#include "ConfigSaver.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool fsyncFails = false;
bool noReservation = false;
bool diskFull = false;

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

// Saves the configuration read from the file given third to the file given
// first, with the flash program given second, as the user it runs as: the
// saving tests start it as another user. Further arguments change the
// system's calls: "fsync-fails" makes every fsync fail with an I/O error,
// "no-reservation" every fallocate fail as unsupported, and "disk-full" the
// disk as full. Exits with 0 when the save succeeded, with 3 when it
// succeeded with a warning, with 1 when it failed.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return 2;
    const QStringList faults = arguments.mid(4);
    fsyncFails = faults.contains(QLatin1String("fsync-fails"));
    noReservation = faults.contains(QLatin1String("no-reservation"));
    diskFull = faults.contains(QLatin1String("disk-full"));
    if (faults.size() != int(fsyncFails) + int(noReservation) + int(diskFull))
        return 2;
    const QVariant config = ConfigFiles::read(arguments.at(3));
    if (config.type() != QVariant::Map)
        return 2;
    ConfigSaver saver(arguments.at(2));
    bool warned = false;
    QObject::connect(&saver, &ConfigSaver::finished,
                     [&warned](bool, const QString &, bool warning) { warned = warning; });
    if (!saver.save(arguments.at(1), config.toMap()))
        return 1;
    return warned ? 3 : 0;
}
