#pragma once

#include <QByteArray>
#include <QString>

namespace Media {

// Opens a path that must hold a regular file without waiting on whatever
// else may stand there: opening a FIFO waits for its other end for ever, and
// a device may never answer. The path is opened without blocking and the
// opened descriptor checked, so nothing can swap the file in between; on
// success the descriptor blocks again, as a regular file's always does.
// Neither creates nor truncates. Any thread; one object per opening.
class RegularFileOpener
{
public:
    // `flags` are the access mode and descriptor flags of open(2), such as
    // O_RDONLY | O_CLOEXEC.
    RegularFileOpener(const QString &path, int flags);
    // `name` in the folder open as `folder`, as openat(2) takes them.
    RegularFileOpener(int folder, const QByteArray &name, int flags);
    // Closes a descriptor not taken.
    ~RegularFileOpener();
    RegularFileOpener(const RegularFileOpener &) = delete;
    RegularFileOpener &operator=(const RegularFileOpener &) = delete;

    bool isOpen() const { return fd >= 0; }
    // Something other than a regular file stands at the path.
    bool foundOther() const { return other; }
    // Why the path did not open: the system's reason, or that it holds no
    // regular file.
    QString errorString() const;
    // The descriptor, the caller's to close from now on; -1 when not open.
    int take();

private:
    int fd = -1;
    bool other = false;
    int error = 0; // errno of the step that failed
};

} // namespace Media
