#include "SaveTarget.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// As many links as the system follows on one path before it gives up.
constexpr int maxLinks = 40;

// A path of the walk, where the root folder is the empty one.
QByteArray fileName(const QString &path)
{
    return QFile::encodeName(path.isEmpty() ? QStringLiteral("/") : path);
}

} // namespace

// A relative path is walked from the working folder itself, which a path
// from the root folder may not name: it may lie too deep, or be gone.
SaveTarget::SaveTarget(const QString &path)
    : resolved(path.startsWith('/') ? QString() : QStringLiteral("."))
{
    QStringList pending = path.split('/', Qt::SkipEmptyParts);
    int links = 0;
    while (!pending.isEmpty()) {
        const QString step = pending.takeFirst();
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            climb();
            continue;
        }
        const QString next = resolved + '/' + step;
        struct stat entry;
        if (::lstat(fileName(next).constData(), &entry) != 0) {
            if (errno != ENOENT) {
                why = qt_error_string(errno);
                return;
            }
            // Nothing stands there: the save makes it, or finds no folder to.
            resolved = (QStringList(next) + pending).join('/');
            return;
        }
        if (!S_ISLNK(entry.st_mode)) {
            resolved = next;
            continue;
        }
        if (++links > maxLinks) {
            why = qt_error_string(ELOOP);
            return;
        }
        if (!mayFollow(entry) || !follow(next, pending))
            return;
    }
    settle();
}

// To the folder above the one walked to; above the working folder only
// ".." names it. The root folder is its own.
void SaveTarget::climb()
{
    const int last = resolved.lastIndexOf('/');
    const QStringRef name = resolved.midRef(last + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        resolved += QLatin1String("/..");
    else
        resolved.truncate(qMax(last, 0));
}

// `link` stands in the folder walked to so far.
bool SaveTarget::mayFollow(const struct stat &link)
{
    struct stat folder;
    if (::stat(fileName(resolved).constData(), &folder) != 0) {
        why = qt_error_string(errno);
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid)
        return true;
    why = QStringLiteral("Not following another user's link in a sticky folder open to all");
    return false;
}

// What the link holds goes before the rest of the path, from the root folder
// when it is absolute, else from the link's own folder.
bool SaveTarget::follow(const QString &link, QStringList &pending)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(fileName(link).constData(), target.data(), target.size());
    if (size < 0 || size == target.size()) {
        why = qt_error_string(size < 0 ? errno : ENAMETOOLONG);
        return false;
    }
    target.truncate(int(size));
    if (target.startsWith('/'))
        resolved.clear();
    pending = QFile::decodeName(target).split('/', Qt::SkipEmptyParts) + pending;
    return true;
}

void SaveTarget::settle()
{
    if (::lstat(fileName(resolved).constData(), &info) != 0) {
        why = qt_error_string(errno);
        return;
    }
    if (resolved.isEmpty())
        resolved = QStringLiteral("/");
    found = S_ISREG(info.st_mode);
    if (!found)
        why = QStringLiteral("Not a regular file");
}
