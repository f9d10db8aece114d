#pragma once

#include <QByteArray>
#include <QString>

// The folder a save's target stands in, open for lookups only, reached
// through real folders only from the root folder, or from the working folder
// for a relative target: a link put in a folder's place after the target's
// path was vetted stops the walk. Whatever the save then makes, opens or
// renames there goes by this descriptor and the target's name in it, so that
// it stays in the folder that was looked at. Any thread; one object per save.
class TargetFolder
{
public:
    // `target`: a path without links, and without "." or ".." but at the
    // start of a relative one, as SaveTarget gives it.
    explicit TargetFolder(const QString &target);
    ~TargetFolder();
    TargetFolder(const TargetFolder &) = delete;
    TargetFolder &operator=(const TargetFolder &) = delete;

    bool isOpen() const { return fd >= 0; }
    // The folder's descriptor, for the *at calls; -1 when it was not reached.
    int handle() const { return fd; }
    // The target's name in the folder.
    const QByteArray &name() const { return fileName; }
    // The system's reason the walk stopped.
    QString errorString() const { return why; }

private:
    QByteArray fileName;
    int fd = -1;
    QString why;
};
