/*
 * Opens the target's folder by walking its path one folder at a time from "/" or ".", each folder
 * opened relative to the last with links refused; the last step is kept as the file's name.
 */
#include "TargetFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TargetFolder::TargetFolder(const QString &target)
{
    QList<QByteArray> steps = QFile::encodeName(target).split('/');
    fileName = steps.takeLast();
    fd = ::open(target.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &step : qAsConst(steps)) {
        if (fd < 0)
            break;
        if (step.isEmpty())
            continue;
        const int next
                = ::openat(fd, step.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Kept across close, so that `why` reports the failed openat's reason.
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    if (fd < 0)
        why = qt_error_string(errno);
}

TargetFolder::~TargetFolder()
{
    if (fd >= 0)
        ::close(fd);
}
