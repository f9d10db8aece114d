#include "ConfigFiles.h"
#include "ConfigSaver.h"

#include <QCoreApplication>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool fsyncFails = false;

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

// Saves the configuration read from the file given third to the file given
// first, with the flash program given second, as the user it runs as: the
// saving tests start it as another user. A fourth argument "fsync-fails"
// makes every fsync fail with an I/O error. Exits with 0 when the save
// succeeded.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    fsyncFails = arguments.size() == 5 && arguments.at(4) == QLatin1String("fsync-fails");
    if (arguments.size() != 4 && !fsyncFails)
        return 2;
    const QVariant config = ConfigFiles::read(arguments.at(3));
    if (config.type() != QVariant::Map)
        return 2;
    ConfigSaver saver(arguments.at(2));
    return saver.save(arguments.at(1), config.toMap()) ? 0 : 1;
}
