#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class TargetFolder;

// A new file that takes the place of a file, or of a name where nothing
// stands, in one step once every byte of it is on the device. It is made
// under a name of its own beside the target, in the target's folder as
// TargetFolder reached it, and renamed over the target's name: the rename
// replaces whatever stands there, a link included, instead of following it.
// So a link put in the target's place, or in a folder's, after the path was
// vetted cannot lead the save to another file. The new file is removed when
// it is cancelled, when its commit fails, and with the object unless
// committed; a program killed before that leaves it. Any thread; one object
// per save.
class ReplacementFile
{
public:
    // `folder` is open, and outlives the object.
    explicit ReplacementFile(const TargetFolder &folder);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Makes the new file with `mode` (less the umask), open for writing.
    // False when the folder takes no new file.
    bool open(mode_t mode);
    // The new file's descriptor, for writing; -1 when it is not open.
    int handle() const { return fd; }
    // Puts the new file on the device and in the target's place; false, the
    // new file removed, when either step fails.
    bool commit();
    // Removes the new file.
    void cancel();
    // The system's reason for the step that failed.
    QString errorString() const { return why; }

private:
    bool fail();

    const int folder; // the target's, for lookups only
    const QByteArray targetName;
    int fd = -1;
    QByteArray name; // the new file's in the folder, until it is committed or removed
    QString why;
};
