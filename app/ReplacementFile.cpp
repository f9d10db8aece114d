#include "ReplacementFile.h"

#include "TargetFolder.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Names another user took in a shared folder are passed over; a folder that
// holds this many has no room for one more of ours.
constexpr int maxNamesTried = 100;

// A dot and six letters or digits after the target's name, as QSaveFile's.
constexpr int suffixSize = 7;

// A name beside the target's no other save picks at the same time. The
// target's name is cut where it leaves no room for the suffix within
// `nameMax` bytes, the folder's longest name (not above 0: no limit known).
QByteArray newName(const QByteArray &targetName, long nameMax)
{
    static const char characters[]
            = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = targetName;
    if (nameMax > 0)
        name.truncate(int(qMax(nameMax - suffixSize, 0L)));
    name += '.';
    for (int i = 0; i < suffixSize - 1; ++i)
        name += characters[QRandomGenerator::global()->bounded(int(sizeof characters - 1))];
    return name;
}

} // namespace

ReplacementFile::ReplacementFile(const TargetFolder &targetFolder)
    : folder(targetFolder.handle())
    , targetName(targetFolder.name())
{ }

ReplacementFile::~ReplacementFile()
{
    cancel();
}

bool ReplacementFile::open(mode_t mode)
{
    const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
    for (int tried = 0; tried < maxNamesTried; ++tried) {
        const QByteArray candidate = newName(targetName, nameMax);
        fd = ::openat(folder, candidate.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            name = candidate;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return fail();
}

bool ReplacementFile::commit()
{
    if (::fsync(fd) != 0 || ::close(std::exchange(fd, -1)) != 0
        || ::renameat(folder, name.constData(), folder, targetName.constData()) != 0)
        return fail();
    name.clear();
    // The rename reaches the device with the folder. The new file is in place
    // whether or not that can be told, so a folder the saver may not read
    // stays as the system writes it back.
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
        (void)::fsync(readable);
        ::close(readable);
    }
    return true;
}

void ReplacementFile::cancel()
{
    if (fd >= 0)
        ::close(std::exchange(fd, -1));
    if (!name.isEmpty())
        ::unlinkat(folder, std::exchange(name, QByteArray()).constData(), 0);
}

// The reason first: removing the new file may change errno.
bool ReplacementFile::fail()
{
    why = qt_error_string(errno);
    cancel();
    return false;
}
