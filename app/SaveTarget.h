#pragma once

#include <QString>

#include <sys/stat.h>

// The file a save of a path writes: the path with every link on the way
// resolved, so that a link stays a link and its target takes the text. Links
// are vetted as the system's guard against planted links would vet an opening:
// one found in a sticky folder everyone may write is followed only when it
// belongs to the saver or to the folder's owner; the file system's own guard
// does not see a link that is read rather than opened. Only a regular file or
// a path where nothing stands is a target. Any thread; one object per save.
class SaveTarget
{
public:
    explicit SaveTarget(const QString &path);

    // False when the path leads to nothing a save may write.
    bool isValid() const { return why.isEmpty(); }
    // Why not: the system's reason, a planted link or what stands there.
    QString errorString() const { return why; }
    // The path every link resolved, where the save writes: from the root
    // folder, or from the working folder, starting with ".", for a relative
    // path that met no absolute link.
    QString path() const { return resolved; }
    // A regular file stands there; its owner, group and mode are status()'s.
    bool exists() const { return found; }
    const struct stat &status() const { return info; }

private:
    void climb();
    bool mayFollow(const struct stat &link);
    bool follow(const QString &link, QStringList &pending);
    void settle();

    QString resolved; // the folders walked to so far, the root folder empty
    QString why;
    bool found = false;
    struct stat info = {};
};
