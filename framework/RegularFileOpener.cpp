/*
 * Opens a path without blocking and keeps the descriptor only if fstat shows a regular file, after
 * clearing O_NONBLOCK again. On any failure it records the errno, or marks a non-regular file, for
 * errorString and closes what it opened.
 */
#include "RegularFileOpener.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Media {

// A relative path is taken from the current directory and encoded as the file system expects.
RegularFileOpener::RegularFileOpener(const QString &path, int flags)
    : RegularFileOpener(AT_FDCWD, QFile::encodeName(path), flags)
{ }

RegularFileOpener::RegularFileOpener(int folder, const QByteArray &name, int flags)
{
    const int opened = ::openat(folder, name.constData(), flags | O_NONBLOCK);
    if (opened < 0) {
        // Only special files refuse an opening without blocking so: a FIFO
        // without a reader, a socket, a device without its driver.
        other = errno == ENXIO;
        error = errno;
        return;
    }
    struct stat info;
    int status = -1;
    if (::fstat(opened, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        other = true;
    else if ((status = ::fcntl(opened, F_GETFL)) < 0
             || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0)
        error = errno;
    else
        fd = opened;
    // Every failure after a successful open leaves fd at -1, so the descriptor is closed here
    // rather than leaked.
    if (fd < 0)
        ::close(opened);
}

RegularFileOpener::~RegularFileOpener()
{
    if (fd >= 0)
        ::close(fd);
}

QString RegularFileOpener::errorString() const
{
    if (other)
        return QStringLiteral("Not a regular file");
    return error != 0 ? qt_error_string(error) : QString();
}

int RegularFileOpener::take()
{
    const int taken = fd;
    fd = -1;
    return taken;
}

} // namespace Media
