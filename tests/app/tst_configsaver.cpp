#include "ConfigFiles.h"
#include "ConfigSaver.h"
#include "FlowFixture.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using ConfigFiles::contents;

namespace {

QVariantMap sampleConfig()
{
    return { { "relocator", QVariantMap{ { "posX", 1.5 }, { "active", true } } },
             { "fileReader", QVariantMap{ { "file", "take 1.mc" }, { "frequency", 60 } } } };
}

void writeFile(const QString &path, const QByteArray &text)
{
    QVERIFY(!ConfigFiles::write(path, text).isEmpty());
}

// Owner, group and permission bits of a file.
struct Ownership
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    bool operator==(const Ownership &other) const
    {
        return uid == other.uid && gid == other.gid && mode == other.mode;
    }
};

char *toString(const Ownership &o)
{
    return QTest::toString(
            QString::asprintf("%u:%u %04o", unsigned(o.uid), unsigned(o.gid), unsigned(o.mode)));
}

Ownership ownership(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { info.st_uid, info.st_gid, mode_t(info.st_mode & 07777) };
}

bool setOwnership(const QString &path, const Ownership &o)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), o.uid, o.gid) == 0 && ::chmod(name.constData(), o.mode) == 0;
}

// Everything in a folder, folders included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System
                                  | QDir::Hidden);
}

// Whom the saving child runs as: nobody when the tests run as root (root may
// write any file, so nothing would be refused), else the tests' own user.
// CI runs as root, so the cases that need another user run there.
struct ChildUser
{
    uid_t uid = 0;
    gid_t gid = 0;
    QString setpriv; // set when the child must change users
    QString missing; // why there is no such user; empty when there is
};

ChildUser childUser()
{
    ChildUser user;
    if (::geteuid() != 0) {
        user.uid = ::geteuid();
        user.gid = ::getegid();
        return user;
    }
    const passwd *nobody = ::getpwnam("nobody");
    user.setpriv = QStandardPaths::findExecutable("setpriv");
    if (!nobody || user.setpriv.isEmpty()) {
        user.missing = "run as root without user nobody or setpriv: no user to save as";
        return user;
    }
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    return user;
}

// Root, where the tests run as root, or the saving child's user.
ChildUser saver(bool asRoot)
{
    if (!asRoot)
        return childUser();
    ChildUser root;
    if (::geteuid() != 0)
        root.missing = "saving as root needs the tests to run as root";
    return root;
}

// The output of a program run to its end, empty when it ran and succeeded.
QString failureOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return program + " did not end";
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return program + " failed" + (output.isEmpty() ? QString() : ": " + output);
}

// The next line a child writes on its standard output, without its line
// feed; empty when it ends first.
QByteArray nextLine(QProcess &child)
{
    while (!child.canReadLine()) {
        if (!child.waitForReadyRead(60000))
            return QByteArray();
    }
    return child.readLine().trimmed();
}

// A small file system on a folder of the test's, for as long as it lives: a
// real one that runs full. tmpfs reserves room; ext2, on an image file of
// the test's, cannot. Mounting needs root; CI runs as root, so the full-disk
// cases run there.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, const QString &type, const QString &image)
        : mountPoint(QFile::encodeName(folder))
    {
        if (::geteuid() != 0)
            missing = "mounting a file system needs root";
        else if (type == "ext2")
            mountExt2(folder, image);
        else if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=64k,mode=0755")
                 != 0)
            missing = "cannot mount a tmpfs: " + qt_error_string(errno);
    }
    ~SmallFileSystem()
    {
        if (missing.isEmpty())
            ::umount2(mountPoint.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // As `cat /dev/zero > path`, then as much cut off again as `room`: true
    // once the device took all it could and gave `room` back.
    bool fill(const QString &path, off_t room) const
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            return false;
        // A block may be free where a whole page is not.
        const QByteArray zeros(4096, '\0');
        for (const size_t chunk : { size_t(4096), size_t(1) })
            while (::write(fd, zeros.constData(), chunk) > 0) { }
        const bool full = errno == ENOSPC;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool given = size >= room && ::ftruncate(fd, size - room) == 0;
        ::close(fd);
        return full && given;
    }

    QString missing; // why there is none; empty when it is mounted

private:
    // 1 MiB of 1 KiB blocks, none of them kept for root: full for every user.
    void mountExt2(const QString &folder, const QString &image)
    {
        const QString mkfs = QStandardPaths::findExecutable("mkfs.ext2", { "/usr/sbin", "/sbin" });
        if (mkfs.isEmpty()) {
            missing = "no mkfs.ext2 to make an ext2 image with";
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1024 * 1024)) {
            missing = "cannot make an image file: " + file.errorString();
            return;
        }
        file.close();
        missing = failureOf(mkfs, { "-q", "-F", "-m", "0", "-b", "1024", image });
        if (missing.isEmpty())
            missing = failureOf("mount",
                                { "-t", "ext2", "-o", "loop,nosuid,nodev", image, folder });
        if (!missing.isEmpty())
            missing = "cannot mount an ext2 image: " + missing;
    }

    const QByteArray mountPoint;
};

// A folder in which nothing can be made, removed or renamed, root's save
// included, for as long as this lives: root rewrites its file in place.
class ImmutableFolder
{
public:
    explicit ImmutableFolder(const QString &folder)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            missing = "cannot read a folder's attributes: " + qt_error_string(errno);
            return;
        }
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            missing = "cannot make a folder immutable: " + qt_error_string(errno);
    }
    ~ImmutableFolder()
    {
        int flags = 0;
        if (missing.isEmpty() && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
    }
    ImmutableFolder(const ImmutableFolder &) = delete;
    ImmutableFolder &operator=(const ImmutableFolder &) = delete;

    QString missing; // why it is not; empty when it is immutable

private:
    const int fd;
};

// What a path names itself, links not followed.
struct Node
{
    mode_t type = 0; // 0 when nothing stands there
    ino_t inode = 0;
    QByteArray link; // what a link holds
    bool operator==(const Node &other) const
    {
        return type == other.type && inode == other.inode && link == other.link;
    }
};

char *toString(const Node &n)
{
    return QTest::toString(QString::asprintf("type %06o inode %lu link '%s'", unsigned(n.type),
                                             (unsigned long)n.inode, n.link.constData()));
}

Node node(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::lstat(name.constData(), &info) != 0)
        return {};
    QByteArray link(4096, '\0');
    const ssize_t size = ::readlink(name.constData(), link.data(), size_t(link.size()));
    link.truncate(size < 0 ? 0 : int(size));
    return { mode_t(info.st_mode & S_IFMT), info.st_ino, link };
}

// Gives a link itself, not what it names, to `uid` and, unless -1, `gid`;
// anything else as chown would.
bool setLinkOwner(const QString &path, uid_t uid, gid_t gid = gid_t(-1))
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// Removes `name` in the folder open as `folder` and, when it is a folder,
// everything in it, by descriptors: no path grows with the depth.
void removeTree(int folder, const QByteArray &name)
{
    const int fd
            = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(folder, name.constData(), 0);
        return;
    }
    const QStringList inside = entries("/proc/self/fd/" + QString::number(fd));
    for (const QString &entry : inside)
        removeTree(fd, QFile::encodeName(entry));
    ::close(fd);
    ::unlinkat(folder, name.constData(), AT_REMOVEDIR);
}

// A chain of folders in a folder, deeper than any path the system takes can
// name, its last one given to `uid`, for as long as this lives.
class DeepFolder
{
public:
    DeepFolder(const QString &parent, uid_t uid, gid_t gid)
        : parent(QFile::encodeName(parent))
    {
        QByteArray chain = this->parent;
        int fd = ::open(this->parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int depth = 0; fd >= 0 && depth < 24; ++depth) {
            const int next
                    = ::mkdirat(fd, step.constData(), 0755) == 0
                              ? ::openat(fd, step.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : -1;
            ::close(fd);
            fd = next;
            chain += '/' + step;
        }
        if (fd >= 0 && ::fchown(fd, uid, gid) == 0)
            path = QFile::decodeName(chain);
        last = fd;
    }
    ~DeepFolder()
    {
        if (last >= 0)
            ::close(last);
        const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        removeTree(fd, step);
        ::close(fd);
    }
    DeepFolder(const DeepFolder &) = delete;
    DeepFolder &operator=(const DeepFolder &) = delete;

    // Its last folder's path; empty when it could not be made.
    QString path;
    // A short path that names `name` in its last folder, for the test's looks.
    QString reach(const QString &name) const
    {
        return "/proc/self/fd/" + QString::number(last) + '/' + name;
    }

private:
    const QByteArray parent;
    const QByteArray step = QByteArray(200, 'd'); // each folder's name
    int last = -1;
};

} // namespace

// Saving with stand-in flash programs: shell scripts in a temporary folder.
class tst_ConfigSaver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void writesAFileThatReadsBack();
    void oldFileKeptWhenTheWriteFails_data();
    void oldFileKeptWhenTheWriteFails();
    void keepsPermissions();
    void replacesFilesOfLongNames_data();
    void replacesFilesOfLongNames();
    void keepsOwnerGroupAndMode_data();
    void keepsOwnerGroupAndMode();
    void inPlaceRefusesAFifo_data();
    void inPlaceRefusesAFifo();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void followsOnlyLinksItMay_data();
    void followsOnlyLinksItMay();
    void followsRelativeLinks_data();
    void followsRelativeLinks();
    void linkPlantedAfterTheLookIsNotFollowed_data();
    void linkPlantedAfterTheLookIsNotFollowed();
    void inPlaceStaysInTheFolderReached_data();
    void inPlaceStaysInTheFolderReached();
    void savesFromTheWorkingFolder_data();
    void savesFromTheWorkingFolder();
    void failingFsyncFailsTheSave_data();
    void failingFsyncFailsTheSave();
    void savesAsAnotherUser_data();
    void savesAsAnotherUser();
    void keptOnAFullDisk_data();
    void keptOnAFullDisk();
    void keptWhereNoRoomIsReserved_data();
    void keptWhereNoRoomIsReserved();
    void rewritesAtOnceLeaveOneText_data();
    void rewritesAtOnceLeaveOneText();
    void inPlaceWaitsForALockABoundedTime_data();
    void inPlaceWaitsForALockABoundedTime();
    void flashProgram_data();
    void flashProgram();
    void runsAsynchronouslyAndOneAtATime();
    void refusalIsAFailedSave();

private:
    // Exit code of the child that saves what `source` holds to `path` as
    // `user`, with the system's calls changed as `extra` names; -1 when it
    // did not end.
    int saveAsChild(const ChildUser &user, const QString &path, const QString &source,
                    QByteArray *errors, const QStringList &extra = {});
    // The same child, left running.
    void startChild(QProcess &child, const ChildUser &user, const QString &path,
                    const QString &source, const QStringList &extra);
    QString script(const QString &name, const QByteArray &body, bool executable = true);
    // The path of "folder/orvanto.conf", made with `text`, 0644: both the
    // user's, the folder taking no new file from that user when `inPlace`.
    // Empty when it cannot be made.
    QString usersFile(const ChildUser &user, const QByteArray &text, bool inPlace);

    QScopedPointer<QTemporaryDir> dir;
    QString configPath;
};

void tst_ConfigSaver::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    configPath = dir->filePath("orvanto.conf");
}

// A folder the test made read-only would keep its files from going.
void tst_ConfigSaver::cleanup()
{
    for (const QString &name : entries(dir->path())) {
        if (QFileInfo(dir->filePath(name)).isDir())
            QFile::setPermissions(dir->filePath(name),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

int tst_ConfigSaver::saveAsChild(const ChildUser &user, const QString &path, const QString &source,
                                 QByteArray *errors, const QStringList &extra)
{
    QProcess child;
    startChild(child, user, path, source, extra);
    const bool ended = child.waitForFinished(60000);
    *errors = child.readAllStandardError();
    return ended && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

void tst_ConfigSaver::startChild(QProcess &child, const ChildUser &user, const QString &path,
                                 const QString &source, const QStringList &extra)
{
    QString program = QStringLiteral(ORV_SAVE_CHILD);
    QStringList arguments = QStringList{ path, dir->filePath("absent"), source } + extra;
    if (!user.setpriv.isEmpty()) {
        arguments = QStringList{ "--reuid=" + QString::number(user.uid),
                                 "--regid=" + QString::number(user.gid), "--clear-groups", program }
                    + arguments;
        program = user.setpriv;
    }
    // Each line logged says how: a warning shows as one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_MESSAGE_PATTERN", "%{type}: %{message}");
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
}

QString tst_ConfigSaver::script(const QString &name, const QByteArray &body, bool executable)
{
    const QString path = dir->filePath(name);
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    QFile::setPermissions(path, permissions);
    return path;
}

QString tst_ConfigSaver::usersFile(const ChildUser &user, const QByteArray &text, bool inPlace)
{
    const QString folder = dir->filePath("folder");
    const QString path = folder + "/orvanto.conf";
    const bool made = QDir(dir->path()).mkdir("folder") && !ConfigFiles::write(path, text).isEmpty()
                      && setOwnership(path, { user.uid, user.gid, 0644 })
                      && setOwnership(folder, { user.uid, user.gid, mode_t(inPlace ? 0555 : 0755) })
                      && ::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0;
    return made ? path : QString();
}

// Comments and stale keys of the old file go; the new one ends with a line feed.
void tst_ConfigSaver::writesAFileThatReadsBack()
{
    writeFile(configPath, "# old\n{ gone: { x: 1 } }\n");
    Flow::MessageLog log;
    ConfigSaver saver(dir->filePath("absent"));
    QSignalSpy finished(&saver, &ConfigSaver::finished);
    QVERIFY(saver.save(configPath, sampleConfig()));
    QCOMPARE(ConfigFiles::read(configPath), QVariant(sampleConfig()));
    const QByteArray text = contents(configPath);
    QVERIFY(text.endsWith("}\n"));
    QVERIFY(!text.contains("old"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(log.count(QtDebugMsg, "Configuration was saved in"), 1);
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({ "orvanto.conf" }));
}

void tst_ConfigSaver::oldFileKeptWhenTheWriteFails_data()
{
    QTest::addColumn<QString>("target"); // relative to the folder
    QTest::addColumn<QString>("kind"); // what stands under the target's name: file, folder, none
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QString>("message");
    QTest::newRow("value the text cannot hold")
            << "orvanto.conf"
            << "file" << QVariantMap{ { "relocator", QVariantMap{ { "posX", qQNaN() } } } }
            << "Failed to write config file";
    QTest::newRow("folder that does not exist")
            << "missing/orvanto.conf"
            << "none" << sampleConfig() << "Failed to create config file";
    QTest::newRow("path is a folder")
            << "orvanto.conf"
            << "folder" << sampleConfig() << "Failed to create config file";
}

// Nothing half-written ever replaces what the save aimed at, nothing is left
// beside it, and the flash program is not run after a failure; the failure is
// told with the line logged.
void tst_ConfigSaver::oldFileKeptWhenTheWriteFails()
{
    QFETCH(QString, target);
    QFETCH(QString, kind);
    QFETCH(QVariantMap, config);
    QFETCH(QString, message);
    const QString path = dir->filePath(target);
    const QByteArray old = "{ relocator: { posX: 2 } }\n";
    if (kind == "file")
        writeFile(path, old);
    if (kind == "folder") {
        QVERIFY(QDir(dir->path()).mkdir(target));
        writeFile(path + "/inside", old);
    }
    const QString marker = dir->filePath("ran");
    const QString program = script("saveconf", "touch '" + marker.toUtf8() + "'");
    const QStringList before = entries(dir->path());
    Flow::MessageLog log;
    ConfigSaver saver(program);
    QSignalSpy finished(&saver, &ConfigSaver::finished);
    QVERIFY(!saver.save(path, config));
    QCOMPARE(log.count(QtCriticalMsg, message), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    const QString told = finished.first().at(1).toString();
    QVERIFY2(told.startsWith(message + " \"" + path + '"'), qPrintable(told));
    QCOMPARE(log.count(QtCriticalMsg, told), 1);
    if (kind == "file")
        QCOMPARE(contents(path), old);
    if (kind == "folder") {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(entries(path), QStringList({ "inside" }));
        QCOMPARE(contents(path + "/inside"), old);
    }
    if (kind == "none")
        QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!saver.isBusy());
    QTest::qWait(50); // a program that was started in spite of the failure would show by now
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(entries(dir->path()), before);
}

void tst_ConfigSaver::keepsPermissions()
{
    writeFile(configPath, "{}\n");
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(configPath, permissions));
    ConfigSaver saver(dir->filePath("absent"));
    QVERIFY(saver.save(configPath, sampleConfig()));
    QCOMPARE(QFileInfo(configPath).permissions() & 0x7077, permissions);
}

void tst_ConfigSaver::replacesFilesOfLongNames_data()
{
    QTest::addColumn<int>("length"); // bytes of the file's name
    QTest::addColumn<bool>("exists");
    for (const int length : { 250, 255 }) {
        QTest::addRow("%d bytes, absent", length) << length << false;
        QTest::addRow("%d bytes, existing", length) << length << true;
    }
}

// A name as long as the file system takes is saved as any other: a file
// there is replaced, not rewritten in place, and nothing is left beside it.
void tst_ConfigSaver::replacesFilesOfLongNames()
{
    QFETCH(int, length);
    QFETCH(bool, exists);
    const QString name = QString(length - 5, 'n') + ".conf";
    const QString path = dir->filePath(name);
    if (exists)
        writeFile(path, "{ relocator: { posX: 2 } }\n");
    const Node old = node(path);
    ConfigSaver saver(dir->filePath("absent"));
    QVERIFY(saver.save(path, sampleConfig()));
    QCOMPARE(ConfigFiles::read(path), QVariant(sampleConfig()));
    QVERIFY(node(path).inode != old.inode);
    QCOMPARE(entries(dir->path()), QStringList(name));
}

void tst_ConfigSaver::keepsOwnerGroupAndMode_data()
{
    QTest::addColumn<bool>("nobodysFile"); // else the test's user's
    QTest::addColumn<bool>("nobodysGroup"); // else the test's user's group
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>(
            "inPlace"); // in a folder where nothing can be made, root's save included
    QTest::newRow("another user's file") << true << true << 0640 << false;
    QTest::newRow("a group not the owner's") << false << true << 0640 << false;
    QTest::newRow("set-group-id") << false << false << 02750 << false;
    QTest::newRow("set-user-id and sticky") << false << false << 05640 << false;
    QTest::newRow("another user's, set-group-id") << true << true << 02750 << false;
    QTest::newRow("in place, another user's, set-user-id") << true << true << 04750 << true;
    QTest::newRow("in place, set-group-id and sticky") << false << false << 03750 << true;
}

// The file saved keeps the old one's owner, group and whole mode. Run as
// root, the save must not hand another user's file to root; CI runs as root,
// so every row runs there.
void tst_ConfigSaver::keepsOwnerGroupAndMode()
{
    QFETCH(bool, nobodysFile);
    QFETCH(bool, nobodysGroup);
    QFETCH(int, mode);
    QFETCH(bool, inPlace);
    const passwd *nobody = ::getpwnam("nobody");
    if ((nobodysFile || nobodysGroup || inPlace) && (::geteuid() != 0 || !nobody))
        QSKIP("giving a file to nobody or making a folder immutable needs root and user nobody");
    writeFile(configPath, "{}\n");
    const Ownership theirs{ nobodysFile ? nobody->pw_uid : ::geteuid(),
                            nobodysGroup ? nobody->pw_gid : ::getegid(), mode_t(mode) };
    QVERIFY(setOwnership(configPath, theirs));
    QCOMPARE(ownership(configPath), theirs);
    const ino_t old = node(configPath).inode;
    QScopedPointer<ImmutableFolder> immutable(inPlace ? new ImmutableFolder(dir->path()) : nullptr);
    if (immutable && !immutable->missing.isEmpty())
        QSKIP(qPrintable(immutable->missing));
    ConfigSaver saver(dir->filePath("absent"));
    QSignalSpy finished(&saver, &ConfigSaver::finished);
    QVERIFY(saver.save(configPath, sampleConfig()));
    QCOMPARE(ownership(configPath), theirs);
    QCOMPARE(node(configPath).inode == old, inPlace);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(2).toBool(), false);
    QCOMPARE(ConfigFiles::read(configPath), QVariant(sampleConfig()));
    QCOMPARE(entries(dir->path()), QStringList({ "orvanto.conf" }));
}

void tst_ConfigSaver::savesAsAnotherUser_data()
{
    QTest::addColumn<int>("folderMode"); // the folder belongs to the test's user
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<bool>("childOwnsFile"); // else the test's user owns it
    QTest::addColumn<bool>("childsGroup"); // else the file is of the test's user's group
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("keptMode"); // the file's mode after the save
    QTest::addColumn<QString>("notKept"); // the warning of a save that lost bits
    QTest::newRow("read-only folder, writable file")
            << 0555 << 0644 << true << true << true << 0644 << "";
    QTest::newRow("file without write permission")
            << 0777 << 0444 << true << true << false << 0444 << "";
    QTest::newRow("file without read permission")
            << 0777 << 0200 << true << true << true << 0200 << "";
    QTest::newRow("another user's writable file")
            << 0777 << 0666 << false << false << true << 0666 << "";
    // A write clears the set-id bits of a user without the right to keep
    // them; the user may give them again to a file of its own and group.
    QTest::newRow("set-group-id, replacing the file")
            << 0777 << 02750 << true << true << true << 02750 << "";
    QTest::newRow("set-group-id, in place") << 0555 << 02750 << true << true << true << 02750 << "";
    QTest::newRow("set-group-id of a group not its own")
            << 0777 << 02664 << true << false << true << 0664 << "set-group-id could not be kept";
    QTest::newRow("another user's set-id file in a sticky folder")
            << 01777 << 06666 << false << false << true << 0666
            << "set-user-id and set-group-id could not be kept";
}

// The child saves as a user other than root: the file keeps its owner, group
// and whole mode, or the save says which bits it could not keep; a file the
// user may not write is refused and left alone; no temporary file is left
// behind. Run as root (as on CI) the child is nobody and every row runs.
void tst_ConfigSaver::savesAsAnotherUser()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, childOwnsFile);
    QFETCH(bool, childsGroup);
    QFETCH(bool, saved);
    QFETCH(int, keptMode);
    QFETCH(QString, notKept);
    const ChildUser user = childUser();
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    if ((!childOwnsFile || !childsGroup) && user.setpriv.isEmpty())
        QSKIP("a file of another user or group needs the tests to run as root");
    const QString folder = dir->filePath("folder");
    const QString path = folder + "/orvanto.conf";
    QVERIFY(QDir(dir->path()).mkdir("folder"));
    // Longer than the new text: a rewrite in place must cut it.
    const QByteArray old = "{ relocator: { posX: 2 } }\n# " + QByteArray(200, 'x') + "\n";
    writeFile(path, old);
    Ownership file = ownership(path);
    if (childOwnsFile)
        file.uid = user.uid;
    if (childsGroup)
        file.gid = user.gid;
    file.mode = mode_t(fileMode);
    QVERIFY(setOwnership(path, file));
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");
    QByteArray errors;
    QCOMPARE(saveAsChild(user, path, source, &errors), !saved ? 1 : notKept.isEmpty() ? 0 : 3);
    file.mode = mode_t(keptMode);
    QCOMPARE(ownership(path), file);
    if (!notKept.isEmpty()) {
        const QString warning = "warning: Configuration was saved in \"" + path + "\": " + notKept;
        QVERIFY2(errors.contains(warning.toUtf8()), errors.constData());
    }
    QCOMPARE(entries(folder), QStringList({ "orvanto.conf" }));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0); // readable for the test
    if (saved) {
        QCOMPARE(ConfigFiles::read(path),
                 QVariant(QVariantMap{ { "child", QVariantMap{ { "x", 1 } } } }));
        QVERIFY(contents(path).endsWith("}\n"));
    } else {
        QCOMPARE(contents(path), old);
        QVERIFY2(errors.contains("Failed to create config file"), errors.constData());
    }
}

void tst_ConfigSaver::inPlaceRefusesAFifo_data()
{
    QTest::addColumn<bool>("reader"); // the FIFO is open at its other end
    QTest::newRow("no reader") << false;
    QTest::newRow("a reader") << true;
}

// Root's FIFO in a sticky folder everyone may write, where nobody would
// rewrite in place: its own new file could not have root's owner. The look
// at the path finds no regular file, so the save fails before it opens
// anything, and writes nothing into the FIFO, read or not; a save that
// blocks shows as a child that did not end. The in-place opening's own check,
// for a FIFO put there after the look, is not reached here.
void tst_ConfigSaver::inPlaceRefusesAFifo()
{
    QFETCH(bool, reader);
    const ChildUser user = childUser();
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    if (user.setpriv.isEmpty())
        QSKIP("a FIFO of another user needs the tests to run as root");
    const QString folder = dir->filePath("shared");
    QVERIFY(QDir(dir->path()).mkdir("shared"));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 01777) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    const QString path = folder + "/orvanto.conf";
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    QCOMPARE(::chmod(name.constData(), 0666), 0);
    const int fifo = reader ? ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const auto closeFifo = qScopeGuard([fifo] {
        if (fifo >= 0)
            ::close(fifo);
    });
    QVERIFY(!reader || fifo >= 0);
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");

    QByteArray errors;
    QCOMPARE(saveAsChild(user, path, source, &errors), 1);
    QVERIFY2(errors.contains("Failed to create config file"), errors.constData());
    QVERIFY2(errors.contains("Not a regular file"), errors.constData());
    struct stat info;
    QCOMPARE(::lstat(name.constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(entries(folder), QStringList({ "orvanto.conf" }));
    char byte = 0;
    if (reader)
        QCOMPARE(::read(fifo, &byte, 1), ssize_t(0)); // nothing in it, and no writer
}

void tst_ConfigSaver::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<bool>("asRoot"); // else as nobody, in a folder of its own
    QTest::addColumn<QString>("kind"); // what stands at the path, or what a link there names
    QTest::newRow("as root, a FIFO") << true << "fifo";
    QTest::newRow("as root, a socket") << true << "socket";
    QTest::newRow("as root, a device node") << true << "device";
    QTest::newRow("as root, a folder") << true << "folder";
    QTest::newRow("as root, a link to a FIFO") << true << "link to fifo";
    QTest::newRow("as root, a link to a device node") << true << "link to device";
    QTest::newRow("a FIFO in a folder of its own") << false << "fifo";
    QTest::newRow("a device node in a folder of its own") << false << "device";
    QTest::newRow("a link to /dev/null") << false << "link to /dev/null";
}

// Only a regular file, or a path where nothing stands, is replaced, by root
// too and where the saver may make files: anything else is refused at once,
// and it and a link to it stay as they were. The device node has the null
// device's numbers; no device of the machine is given to root's save.
void tst_ConfigSaver::refusesWhatIsNotARegularFile()
{
    QFETCH(bool, asRoot);
    QFETCH(QString, kind);
    const ChildUser user = saver(asRoot);
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    if (kind.endsWith("device") && ::geteuid() != 0)
        QSKIP("making a device node needs root");
    const QString folder = dir->filePath("folder");
    QVERIFY(QDir(dir->path()).mkdir("folder"));
    const QString path = folder + "/orvanto.conf";
    const bool linked = kind.startsWith("link to ");
    const QString what = linked ? kind.mid(8) : kind;
    const QString named = what.startsWith('/') ? what : linked ? folder + "/node" : path;
    const QByteArray name = QFile::encodeName(named);
    if (what == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    if (what == "device")
        QCOMPARE(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    if (what == "folder")
        QVERIFY(QDir(folder).mkdir("orvanto.conf"));
    if (what == "socket") {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        qstrcpy(address.sun_path, name.constData());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound
                = ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(socket);
        QVERIFY(bound);
    }
    if (linked)
        QCOMPARE(::symlink(name.constData(), QFile::encodeName(path).constData()), 0);
    for (const QString &entry : entries(folder))
        QVERIFY(setLinkOwner(folder + '/' + entry, user.uid, user.gid));
    QVERIFY(setOwnership(folder, { user.uid, user.gid, 0755 }));
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    const Node atPath = node(path);
    const Node atNamed = node(named);
    const QStringList before = entries(folder);
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");

    QByteArray errors;
    QCOMPARE(saveAsChild(user, path, source, &errors), 1);
    QVERIFY2(errors.contains("Failed to create config file"), errors.constData());
    QVERIFY2(errors.contains("Not a regular file"), errors.constData());
    QCOMPARE(node(path), atPath);
    QCOMPARE(node(named), atNamed);
    QCOMPARE(entries(folder), before);
}

void tst_ConfigSaver::followsOnlyLinksItMay_data()
{
    QTest::addColumn<bool>("asRoot"); // else as nobody
    // The mode of the folder of the links, root's and of the saver's group.
    QTest::addColumn<int>("folderMode");
    // Owners of the links in that folder: the path names the first, each
    // names the next, the last the file.
    QTest::addColumn<QStringList>("owners"); // "saver", "folder's owner" or "another user"
    QTest::addColumn<bool>("followed");
    QTest::newRow("as root, another user's link")
            << true << 01777 << QStringList{ "another user" } << false;
    QTest::newRow("as root, its own link") << true << 01777 << QStringList{ "saver" } << true;
    QTest::newRow("as root, its own link to another user's")
            << true << 01777 << QStringList{ "saver", "another user" } << false;
    QTest::newRow("its own link") << false << 01777 << QStringList{ "saver" } << true;
    QTest::newRow("the folder owner's link")
            << false << 01777 << QStringList{ "folder's owner" } << true;
    QTest::newRow("another user's link")
            << false << 01777 << QStringList{ "another user" } << false;
    QTest::newRow("the folder owner's link to another user's")
            << false << 01777 << QStringList{ "folder's owner", "another user" } << false;
    // Only a folder both sticky and open to all has links to vet.
    QTest::newRow("as root, another user's link in a folder not sticky")
            << true << 0777 << QStringList{ "another user" } << true;
    QTest::newRow("as root, another user's link in a sticky folder not open to all")
            << true << 01770 << QStringList{ "another user" } << true;
    QTest::newRow("another user's link in a folder not sticky")
            << false << 0777 << QStringList{ "another user" } << true;
    QTest::newRow("another user's link in a sticky folder not open to all")
            << false << 01770 << QStringList{ "another user" } << true;
}

// A link in a sticky folder that all may write is followed only when it is
// the saver's or the folder owner's, every link on the way: another user
// could have planted it there to have the save write a file of the saver's.
// The file it names is one only the saver may write. A link followed stays
// a link; one refused leaves everything as it was. Any other folder's links
// are followed.
void tst_ConfigSaver::followsOnlyLinksItMay()
{
    QFETCH(bool, asRoot);
    QFETCH(int, folderMode);
    QFETCH(QStringList, owners);
    QFETCH(bool, followed);
    const ChildUser user = saver(asRoot);
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || !user.missing.isEmpty())
        QSKIP("links of other users need the tests to run as root with user nobody and setpriv");
    const uid_t another = asRoot ? nobody->pw_uid : nobody->pw_uid - 1;
    const QString shared = dir->filePath("shared");
    const QString own = dir->filePath("own");
    QVERIFY(QDir(dir->path()).mkdir("shared"));
    QVERIFY(QDir(dir->path()).mkdir("own"));
    QVERIFY(setOwnership(shared, { 0, user.gid, mode_t(folderMode) }));
    QVERIFY(setOwnership(own, { user.uid, user.gid, 0700 }));
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    const QString file = own + "/orvanto.conf";
    const QByteArray old = "{ relocator: { posX: 2 } }\n";
    writeFile(file, old);
    QVERIFY(setOwnership(file, { user.uid, user.gid, 0600 }));
    QString next = file;
    for (int i = owners.size() - 1; i >= 0; --i) {
        const QString link
                = shared + (i == 0 ? QString("/orvanto.conf") : QString("/link%1").arg(i));
        QCOMPARE(
                ::symlink(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()),
                0);
        const QString owner = owners.at(i);
        QVERIFY(setLinkOwner(link, owner == "saver"          ? user.uid
                                   : owner == "another user" ? another
                                                             : 0));
        next = link;
    }
    const QString path = shared + "/orvanto.conf";
    const Node link = node(path);
    const QStringList before = entries(shared);
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");

    QByteArray errors;
    QCOMPARE(saveAsChild(user, path, source, &errors), followed ? 0 : 1);
    QCOMPARE(node(path), link);
    QCOMPARE(entries(shared), before);
    QCOMPARE(entries(own), QStringList({ "orvanto.conf" }));
    QCOMPARE(ownership(file), Ownership({ user.uid, user.gid, 0600 }));
    if (followed) {
        QCOMPARE(ConfigFiles::read(file), ConfigFiles::read(source));
    } else {
        QCOMPARE(contents(file), old);
        QVERIFY2(errors.contains("Failed to create config file"), errors.constData());
        QVERIFY2(errors.contains("Not following another user's link"), errors.constData());
    }
}

void tst_ConfigSaver::followsRelativeLinks_data()
{
    // Paths relative to the test's folder, which holds "sub" and "other".
    QTest::addColumn<QString>("link");
    QTest::addColumn<QByteArray>("holds"); // what the link holds
    QTest::addColumn<QString>("file"); // where that leads
    QTest::addColumn<bool>("exists"); // the file stands there before the save
    // The working folder the save's path is given from, and the path; none:
    // the link's absolute path.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("given");
    QTest::newRow("into a subfolder")
            << "c.conf" << QByteArray("sub/real.conf") << "sub/real.conf" << true << ""
            << "";
    QTest::newRow("through the parent folder")
            << "sub/c.conf" << QByteArray("../other/real.conf") << "other/real.conf" << true << ""
            << "";
    QTest::newRow("to a file not made yet") << "sub/c.conf" << QByteArray("./../other/real.conf")
                                            << "other/real.conf" << false << ""
                                            << "";
    QTest::newRow("a relative path to the link") << "sub/c.conf" << QByteArray("../other/real.conf")
                                                 << "other/real.conf" << true << "sub"
                                                 << "c.conf";
    QTest::newRow("a relative path above the working folder")
            << "c.conf" << QByteArray("sub/real.conf") << "sub/real.conf" << true << "other"
            << "../c.conf";
}

// A relative link leads from its own folder, and a relative path from the
// working folder: the file there takes the text, nothing is left beside it,
// and the link stays a link.
void tst_ConfigSaver::followsRelativeLinks()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, holds);
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QFETCH(QString, from);
    QFETCH(QString, given);
    QVERIFY(QDir(dir->path()).mkdir("sub"));
    QVERIFY(QDir(dir->path()).mkdir("other"));
    const QByteArray old = "{ relocator: { posX: 2 } }\n";
    if (exists)
        writeFile(dir->filePath(file), old);
    QCOMPARE(::symlink(holds.constData(), QFile::encodeName(dir->filePath(link)).constData()), 0);
    const Node atLink = node(dir->filePath(link));
    const QString working = QDir::currentPath();
    const auto restore = qScopeGuard([working] { QDir::setCurrent(working); });
    if (!from.isEmpty())
        QVERIFY(QDir::setCurrent(dir->filePath(from)));

    ConfigSaver saver(dir->filePath("absent"));
    QVERIFY(saver.save(from.isEmpty() ? dir->filePath(link) : given, sampleConfig()));
    QCOMPARE(node(dir->filePath(link)), atLink);
    QCOMPARE(ConfigFiles::read(dir->filePath(file)), QVariant(sampleConfig()));
    const QFileInfo saved(dir->filePath(file));
    QCOMPARE(entries(saved.path()), QStringList(saved.fileName()));
}

void tst_ConfigSaver::linkPlantedAfterTheLookIsNotFollowed_data()
{
    // What nobody swaps in a sticky folder that all may write, root's: its
    // own file, or its own folder that holds the file.
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("saved");
    // The new file goes in the looked-at file's place, over the link.
    QTest::newRow("the file swapped") << false << true;
    // The folder is no longer reached through folders only.
    QTest::newRow("its folder swapped") << true << false;
}

// Root saves a file of nobody's, who swaps it, or its folder, for a link to a
// file only root may write, after root's save looked at the path and before
// it writes: the save goes where it looked or fails, and the root-only file
// stays as it was.
void tst_ConfigSaver::linkPlantedAfterTheLookIsNotFollowed()
{
    QFETCH(bool, folder);
    QFETCH(bool, saved);
    const ChildUser root = saver(true);
    const passwd *nobody = ::getpwnam("nobody");
    if (!root.missing.isEmpty() || !nobody)
        QSKIP("a planter's link needs the tests to run as root with user nobody");
    const QString shared = dir->filePath("shared");
    const QString own = dir->filePath("own");
    QVERIFY(QDir(dir->path()).mkdir("shared"));
    QVERIFY(QDir(dir->path()).mkdir("own"));
    QVERIFY(setOwnership(shared, { 0, 0, 01777 }));
    QVERIFY(setOwnership(own, { 0, 0, 0700 }));
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    const QString victim = own + "/orvanto.conf";
    const QByteArray rootOnly = "{ rootOnly: { x: 1 } }\n";
    writeFile(victim, rootOnly);
    QVERIFY(setOwnership(victim, { 0, 0, 0600 }));
    const ino_t victimInode = node(victim).inode;
    const Ownership theirs{ nobody->pw_uid, nobody->pw_gid, 0644 };
    const QString theirFolder = shared + "/theirs";
    if (folder) {
        QVERIFY(QDir(shared).mkdir("theirs"));
        QVERIFY(setOwnership(theirFolder, { theirs.uid, theirs.gid, 0755 }));
    }
    const QString path = (folder ? theirFolder : shared) + "/orvanto.conf";
    writeFile(path, "{ relocator: { posX: 2 } }\n");
    QVERIFY(setOwnership(path, theirs));
    const QString swapped = folder ? theirFolder : path;
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");

    QByteArray errors;
    QCOMPARE(saveAsChild(root, path, source, &errors,
                         { "swap-for-link=" + swapped + ':' + (folder ? own : victim) }),
             saved ? 0 : 1);
    QCOMPARE(contents(victim), rootOnly);
    QCOMPARE(node(victim).inode, victimInode);
    QCOMPARE(ownership(victim), Ownership({ 0, 0, 0600 }));
    QCOMPARE(entries(own), QStringList({ "orvanto.conf" }));
    const QString name = folder ? "theirs" : "orvanto.conf";
    QCOMPARE(entries(shared), QStringList({ name, name + ".moved" }));
    if (saved) {
        QCOMPARE(node(path).type, mode_t(S_IFREG));
        QCOMPARE(ownership(path), theirs);
        QCOMPARE(ConfigFiles::read(path), ConfigFiles::read(source));
    } else {
        QCOMPARE(node(swapped).type, mode_t(S_IFLNK));
        QVERIFY2(errors.contains("Failed to create config file"), errors.constData());
        QVERIFY2(errors.contains("Not a directory"), errors.constData());
    }
}

void tst_ConfigSaver::inPlaceStaysInTheFolderReached_data()
{
    // Else nobody saves another user's file, in a folder of its own: its
    // new file could not have that owner.
    QTest::addColumn<bool>("asRoot"); // the folder of the file immutable
    QTest::newRow("as root") << true;
    QTest::newRow("another user's file") << false;
}

// The saver, in a sticky folder that all may write, rewrites a file in place
// in "theirs/inner"; right after its walk passed "theirs", that folder is
// swapped for a link to a folder of the saver's that holds "inner" with a
// file only the saver may write. The rewrite goes to the file in the folder
// the walk reached, and the file behind the link stays as it was.
void tst_ConfigSaver::inPlaceStaysInTheFolderReached()
{
    QFETCH(bool, asRoot);
    const ChildUser user = saver(asRoot);
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || !user.missing.isEmpty())
        QSKIP("a planter's link needs the tests to run as root with user nobody and setpriv");
    const QString shared = dir->filePath("shared");
    const QString own = dir->filePath("own");
    const QString theirs = shared + "/theirs";
    for (const QString &folder : { shared, own, theirs, theirs + "/inner", own + "/inner" })
        QVERIFY(QDir().mkdir(folder));
    QVERIFY(setOwnership(shared, { 0, 0, 01777 }));
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    const Ownership nobodys{ nobody->pw_uid, nobody->pw_gid, 0755 };
    QVERIFY(setOwnership(theirs, nobodys));
    QVERIFY(setOwnership(theirs + "/inner", nobodys));
    for (const QString &folder : { own, own + "/inner" })
        QVERIFY(setOwnership(folder, { user.uid, user.gid, 0700 }));
    const QString victim = own + "/inner/orvanto.conf";
    const QByteArray saversOnly = "{ saversOnly: { x: 1 } }\n";
    writeFile(victim, saversOnly);
    QVERIFY(setOwnership(victim, { user.uid, user.gid, 0600 }));
    const ino_t victimInode = node(victim).inode;
    const Ownership file = asRoot ? Ownership{ nobody->pw_uid, nobody->pw_gid, 0644 }
                                  : Ownership{ nobody->pw_uid - 1, nobody->pw_gid, 0666 };
    const QString path = theirs + "/inner/orvanto.conf";
    writeFile(path, "{ relocator: { posX: 2 } }\n# " + QByteArray(200, 'x') + "\n");
    QVERIFY(setOwnership(path, file));
    const ino_t inode = node(path).inode;
    QScopedPointer<ImmutableFolder> immutable(asRoot ? new ImmutableFolder(theirs + "/inner")
                                                     : nullptr);
    if (immutable && !immutable->missing.isEmpty())
        QSKIP(qPrintable(immutable->missing));
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");

    QByteArray errors;
    QCOMPARE(saveAsChild(user, path, source, &errors, { "swap-after-walk=" + theirs + ':' + own }),
             0);
    immutable.reset();
    QCOMPARE(contents(victim), saversOnly);
    QCOMPARE(node(victim).inode, victimInode);
    QCOMPARE(ownership(victim), Ownership({ user.uid, user.gid, 0600 }));
    QCOMPARE(entries(own + "/inner"), QStringList({ "orvanto.conf" }));
    QCOMPARE(node(theirs).type, mode_t(S_IFLNK));
    const QString reached = theirs + ".moved/inner/orvanto.conf";
    QCOMPARE(node(reached).inode, inode);
    QCOMPARE(ownership(reached), file);
    QCOMPARE(ConfigFiles::read(reached), ConfigFiles::read(source));
    QCOMPARE(entries(theirs + ".moved/inner"), QStringList({ "orvanto.conf" }));
}

void tst_ConfigSaver::savesFromTheWorkingFolder_data()
{
    QTest::addColumn<bool>("asRoot"); // else as nobody
    QTest::addColumn<bool>("exists"); // the file stands in the working folder
    QTest::addColumn<bool>("removed"); // else the working folder lies too deep to name
    QTest::newRow("as root") << true << true << false;
    QTest::newRow("as root, a new file") << true << false << false;
    QTest::newRow("as nobody") << false << true << false;
    QTest::newRow("as root, the working folder removed") << true << false << true;
}

// A relative path is saved from the working folder, even where no path from
// the root folder names it, and never from the root folder: a file of the
// same name there stays as it was. A working folder removed takes no file.
void tst_ConfigSaver::savesFromTheWorkingFolder()
{
    QFETCH(bool, asRoot);
    QFETCH(bool, exists);
    QFETCH(bool, removed);
    const ChildUser user = saver(asRoot);
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    // Its twin in the root folder, with a name no other file there has.
    QTemporaryFile twin("/orvanto-tst_configsaver-XXXXXX.conf");
    if (!twin.open())
        QSKIP("a file in the root folder needs the tests to run as root");
    const QByteArray rootOnly = "{ rootOnly: { x: 1 } }\n";
    QCOMPARE(twin.write(rootOnly), qint64(rootOnly.size()));
    twin.close();
    const Node atTwin = node(twin.fileName());
    const QString name = QFileInfo(twin.fileName()).fileName();
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    const DeepFolder deep(dir->path(), user.uid, user.gid);
    QVERIFY(!deep.path.isEmpty());
    const QString gone = dir->filePath("gone");
    QVERIFY(QDir(dir->path()).mkdir("gone"));
    const QString file = removed ? gone + '/' + name : deep.reach(name);
    if (exists) {
        writeFile(file, "{ relocator: { posX: 2 } }\n");
        QVERIFY(setOwnership(file, { user.uid, user.gid, 0644 }));
    }
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");

    QByteArray errors;
    const QString folder = removed ? "in-removed-folder=" + gone : "in-folder=" + deep.path;
    QCOMPARE(saveAsChild(user, name, source, &errors, { folder }), removed ? 1 : 0);
    QCOMPARE(node(twin.fileName()), atTwin);
    QCOMPARE(contents(twin.fileName()), rootOnly);
    if (removed) {
        QVERIFY2(errors.contains("Failed to create config file"), errors.constData());
        QVERIFY2(errors.contains("No such file or directory"), errors.constData());
        QVERIFY(!QFileInfo::exists(gone));
    } else {
        QCOMPARE(ConfigFiles::read(file), ConfigFiles::read(source));
        QCOMPARE(entries(QFileInfo(file).path()), QStringList(name));
    }
}

void tst_ConfigSaver::failingFsyncFailsTheSave_data()
{
    QTest::addColumn<bool>("inPlace"); // as nobody in a folder that takes no new file
    QTest::newRow("replacing the file") << false;
    QTest::newRow("in place") << true;
}

// A device that cannot keep the text fails the save; a replacement never
// takes the old file's place. Written in place, the text is the new one as
// far as the system knows, and only the failure can be told.
void tst_ConfigSaver::failingFsyncFailsTheSave()
{
    QFETCH(bool, inPlace);
    const ChildUser user = childUser();
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    const QByteArray old = "{ relocator: { posX: 2 } }\n";
    const QString path = usersFile(user, old, inPlace);
    QVERIFY(!path.isEmpty());
    const QString folder = QFileInfo(path).path();
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");

    QByteArray errors;
    QCOMPARE(saveAsChild(user, path, source, &errors, { "fsync-fails" }), 1);
    QVERIFY2(errors.contains("Failed to write config file"), errors.constData());
    QVERIFY2(errors.contains("Input/output error"), errors.constData());
    QCOMPARE(entries(folder), QStringList({ "orvanto.conf" }));
    if (!inPlace)
        QCOMPARE(contents(path), old);
}

void tst_ConfigSaver::keptOnAFullDisk_data()
{
    QTest::addColumn<QString>("fileSystem"); // tmpfs, or ext2, which reserves no room
    QTest::addColumn<bool>("asRoot"); // else as nobody, the file being nobody's
    QTest::addColumn<bool>("inPlace"); // in a folder that takes no new file from the saver
    QTest::addColumn<int>("oldPadding"); // bytes of the old text beside its keys
    QTest::addColumn<int>("padding"); // bytes of the new text beside its braces
    QTest::addColumn<int>("room"); // bytes left free on the disk
    QTest::addColumn<bool>("saved");
    // tmpfs gives room by pages of 4096 bytes: a short old file holds one, and
    // a new text fits in place in what the old file holds. A text beyond the
    // write buffer of 16 KiB goes to the disk at once, part of it where
    // there is some room. Root may write any folder: only an immutable one
    // keeps it from replacing the file.
    QTest::newRow("replacing the file") << "tmpfs" << false << false << 64 << 100 << 0 << false;
    QTest::newRow("replacing, more than the free room")
            << "tmpfs" << false << false << 64 << 20000 << 8192 << false;
    QTest::newRow("in place, more than the old file holds")
            << "tmpfs" << false << true << 64 << 6000 << 0 << false;
    QTest::newRow("in place, more than the free room")
            << "tmpfs" << false << true << 64 << 20000 << 8192 << false;
    QTest::newRow("in place, within what the old file holds")
            << "tmpfs" << false << true << 64 << 100 << 0 << true;
    QTest::newRow("in place, room only in place")
            << "tmpfs" << false << true << 24000 << 20000 << 8192 << true;
    QTest::newRow("as root, full") << "tmpfs" << true << false << 64 << 100 << 0 << false;
    QTest::newRow("as root, more than the free room")
            << "tmpfs" << true << false << 64 << 20000 << 8192 << false;
    QTest::newRow("as root, room only in place")
            << "tmpfs" << true << false << 24000 << 20000 << 8192 << false;
    QTest::newRow("as root in place, more than the old file holds")
            << "tmpfs" << true << true << 64 << 6000 << 0 << false;
    // ext2 takes room by blocks of 1 KiB as each page of 4096 bytes is
    // written: an old file longer than a page has its first page rewritten
    // before the disk runs full.
    QTest::newRow("ext2, in place, more than the old file holds")
            << "ext2" << false << true << 5000 << 8000 << 0 << false;
    QTest::newRow("ext2, in place, within what the old file holds")
            << "ext2" << false << true << 5000 << 3000 << 0 << true;
    QTest::newRow("ext2, as root, full") << "ext2" << true << false << 64 << 100 << 0 << false;
    QTest::newRow("ext2, as root in place, more than the old file holds")
            << "ext2" << true << true << 5000 << 8000 << 0 << false;
}

// On a full disk a save that cannot write every byte says so, with the
// system's reason, and leaves the old file as it was, whichever way it
// writes and whether the file system reserves room or not; one that fits in
// the old file's own space succeeds in place.
void tst_ConfigSaver::keptOnAFullDisk()
{
    QFETCH(QString, fileSystem);
    QFETCH(bool, asRoot);
    QFETCH(bool, inPlace);
    QFETCH(int, oldPadding);
    QFETCH(int, padding);
    QFETCH(int, room);
    QFETCH(bool, saved);
    const ChildUser user = saver(asRoot);
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    const QString mountPoint = dir->filePath("disk");
    QVERIFY(QDir(dir->path()).mkdir("disk"));
    const SmallFileSystem disk(mountPoint, fileSystem, dir->filePath("disk.img"));
    if (!disk.missing.isEmpty())
        QSKIP(qPrintable(disk.missing));
    const QString folder = mountPoint + "/folder";
    QVERIFY(QDir(mountPoint).mkdir("folder"));
    const QString path = folder + "/orvanto.conf";
    const QByteArray old = "{ fileReader: { file: \"take 1.mc\", frequency: 60 },"
                           " relocator: { posX: 1.5, posY: -2, active: true } }\n# "
                           + QByteArray(oldPadding, 'x') + "\n";
    writeFile(path, old);
    QVERIFY(setOwnership(path, { user.uid, user.gid, 0644 }));
    QVERIFY(setOwnership(folder, { user.uid, user.gid, mode_t(inPlace ? 0555 : 0755) }));
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    QScopedPointer<ImmutableFolder> immutable(asRoot && inPlace ? new ImmutableFolder(folder)
                                                                : nullptr);
    if (immutable && !immutable->missing.isEmpty())
        QSKIP(qPrintable(immutable->missing));
    const ino_t inode = node(path).inode;
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"pad\": \"" + QByteArray(padding, 'x') + "\" } }\n");
    QVERIFY(disk.fill(mountPoint + "/fill", room));

    QByteArray errors;
    QCOMPARE(saveAsChild(user, path, source, &errors), saved ? 0 : 1);
    QCOMPARE(entries(folder), QStringList({ "orvanto.conf" }));
    if (inPlace)
        QCOMPARE(node(path).inode, inode);
    if (saved) {
        QCOMPARE(ConfigFiles::read(path), ConfigFiles::read(source));
        QVERIFY(contents(path).endsWith("}\n"));
    } else {
        QCOMPARE(contents(path), old);
        QVERIFY2(errors.contains("Failed to write config file"), errors.constData());
        QVERIFY2(errors.contains("No space left on device"), errors.constData());
    }
}

void tst_ConfigSaver::keptWhereNoRoomIsReserved_data()
{
    QTest::addColumn<bool>("asRoot"); // else as nobody, the file being nobody's
    QTest::addColumn<bool>("inPlace"); // in a folder that takes no new file from the saver
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("oldPadding"); // bytes of the old text beside its keys
    QTest::addColumn<int>("padding"); // bytes of the new text beside its braces
    QTest::addColumn<QString>("reason"); // why the save failed; empty when it succeeded
    const QString full = "No space left on device";
    QTest::newRow("in place, more than the old file holds")
            << false << true << 0644 << 64 << 6000 << full;
    QTest::newRow("in place, within what the old file holds")
            << false << true << 0644 << 6000 << 100 << "";
    QTest::newRow("in place, a file the saver may not read")
            << false << true << 0200 << 64 << 6000 << "cannot be read to keep its text";
    QTest::newRow("replacing the file") << false << false << 0644 << 64 << 6000 << full;
    QTest::newRow("as root in place, more than the old file holds")
            << true << true << 0644 << 64 << 6000 << full;
    QTest::newRow("as root, replacing the file") << true << false << 0644 << 64 << 6000 << full;
}

// A file system that reserves no room, full: each write stops where the file
// ends. A save that cannot go whole leaves the old text byte for byte; one
// that fits where the old text stands succeeds.
void tst_ConfigSaver::keptWhereNoRoomIsReserved()
{
    QFETCH(bool, asRoot);
    QFETCH(bool, inPlace);
    QFETCH(int, fileMode);
    QFETCH(int, oldPadding);
    QFETCH(int, padding);
    QFETCH(QString, reason);
    const ChildUser user = saver(asRoot);
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    const QString folder = dir->filePath("folder");
    QVERIFY(QDir(dir->path()).mkdir("folder"));
    const QString path = folder + "/orvanto.conf";
    const QByteArray old = "{ relocator: { posX: 2 } }\n# " + QByteArray(oldPadding, 'x') + "\n";
    writeFile(path, old);
    QVERIFY(setOwnership(path, { user.uid, user.gid, mode_t(fileMode) }));
    QVERIFY(setOwnership(folder, { user.uid, user.gid, mode_t(inPlace ? 0555 : 0755) }));
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    QScopedPointer<ImmutableFolder> immutable(asRoot && inPlace ? new ImmutableFolder(folder)
                                                                : nullptr);
    if (immutable && !immutable->missing.isEmpty())
        QSKIP(qPrintable(immutable->missing));
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"pad\": \"" + QByteArray(padding, 'x') + "\" } }\n");

    QByteArray errors;
    const int exitCode
            = saveAsChild(user, path, source, &errors, { "no-reservation", "disk-full" });
    immutable.reset();
    QCOMPARE(entries(folder), QStringList({ "orvanto.conf" }));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0); // readable for the test
    if (reason.isEmpty()) {
        QCOMPARE(exitCode, 0);
        QCOMPARE(ConfigFiles::read(path), ConfigFiles::read(source));
        QVERIFY(contents(path).endsWith("}\n"));
    } else {
        QCOMPARE(exitCode, 1);
        QCOMPARE(contents(path), old);
        QVERIFY2(errors.contains("Failed to write config file"), errors.constData());
        QVERIFY2(errors.contains(reason.toUtf8()), errors.constData());
    }
}

void tst_ConfigSaver::rewritesAtOnceLeaveOneText_data()
{
    QTest::addColumn<QString>("fileSystem"); // tmpfs, or ext2, which reserves no room
    QTest::addColumn<int>("rounds");
    QTest::newRow("tmpfs") << "tmpfs" << 400;
    QTest::newRow("ext2") << "ext2" << 150;
}

// Children save texts of different lengths to one file, in place, at the
// same moment, round after round; room is reserved on neither file system,
// so each keeps the old text aside while it writes. After every round the
// file holds exactly one of the texts, whole, as the next start reads it.
// Each child waits at a gate of its own until all of them wait there, and
// all gates open at once.
void tst_ConfigSaver::rewritesAtOnceLeaveOneText()
{
    QFETCH(QString, fileSystem);
    QFETCH(int, rounds);
    const ChildUser user = childUser();
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    const QString mountPoint = dir->filePath("disk");
    QVERIFY(QDir(dir->path()).mkdir("disk"));
    const SmallFileSystem disk(mountPoint, fileSystem, dir->filePath("disk.img"));
    if (!disk.missing.isEmpty())
        QSKIP(qPrintable(disk.missing));
    const QString folder = mountPoint + "/folder";
    QVERIFY(QDir(mountPoint).mkdir("folder"));
    const QString path = folder + "/orvanto.conf";
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    QList<QByteArray> texts; // as the saver writes each child's
    QStringList sources;
    ConfigSaver writer(dir->filePath("absent"));
    for (const int padding : { 10, 3000, 9000, 15000 }) {
        const QString name = QString("child%1").arg(texts.size());
        sources << dir->filePath(name + ".conf");
        writeFile(sources.last(), "{ \"" + name.toUtf8() + "\": { \"pad\": \""
                                          + QByteArray(padding, 'x') + "\" } }\n");
        QVERIFY(writer.save(dir->filePath(name + ".text"),
                            ConfigFiles::read(sources.last()).toMap()));
        texts << contents(dir->filePath(name + ".text"));
    }
    writeFile(path, texts.first());
    QVERIFY(setOwnership(path, { user.uid, user.gid, 0644 }));
    QVERIFY(setOwnership(folder, { user.uid, user.gid, 0555 }));
    std::vector<std::unique_ptr<QProcess>> children;
    QVector<int> gates;
    const auto closeGates = qScopeGuard([&gates] {
        for (const int fd : qAsConst(gates))
            ::close(fd);
    });
    for (const QString &source : qAsConst(sources)) {
        const QString gate = source + ".gate";
        const QByteArray name = QFile::encodeName(gate);
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
        QCOMPARE(::chmod(name.constData(), 0666), 0);
        // Open at both ends: neither the child's opening nor the test's waits.
        gates << ::open(name.constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(gates.last() >= 0);
        children.emplace_back(new QProcess);
        startChild(*children.back(), user, path, source,
                   { "no-reservation", "rounds=" + QString::number(rounds) + ':' + gate });
    }

    for (int round = 0; round < rounds; ++round) {
        for (const auto &child : children) {
            const QByteArray line = nextLine(*child);
            QVERIFY2(line == "ready", child->readAllStandardError().constData());
        }
        for (const int fd : qAsConst(gates))
            QCOMPARE(::write(fd, "g", 1), ssize_t(1));
        for (const auto &child : children) {
            const QByteArray line = nextLine(*child);
            QVERIFY2(line == "saved", child->readAllStandardError().constData());
        }
        const QByteArray text = contents(path);
        QVERIFY2(texts.contains(text),
                 qPrintable(QString("round %1: %2 bytes, not one of the texts")
                                    .arg(round)
                                    .arg(text.size())));
    }
    for (const auto &child : children) {
        QVERIFY(child->waitForFinished(60000));
        QCOMPARE(child->exitCode(), 0);
    }
}

void tst_ConfigSaver::inPlaceWaitsForALockABoundedTime_data()
{
    QTest::addColumn<bool>("released"); // a moment after the child started, else never
    QTest::newRow("held for a moment") << true;
    QTest::newRow("held throughout") << false;
}

// Another program holds the file locked as it would to rewrite it: a save in
// place waits for it, and fails with the reason, the old text whole, when
// the lock is not let go within its time.
void tst_ConfigSaver::inPlaceWaitsForALockABoundedTime()
{
    QFETCH(bool, released);
    const ChildUser user = childUser();
    if (!user.missing.isEmpty())
        QSKIP(qPrintable(user.missing));
    const QByteArray old = "{ relocator: { posX: 2 } }\n";
    const QString path = usersFile(user, old, true);
    QVERIFY(!path.isEmpty());
    const QString source = dir->filePath("source.conf");
    writeFile(source, "{ \"child\": { \"x\": 1 } }\n");
    const int locked = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const auto closeLocked = qScopeGuard([locked] { ::close(locked); });
    QCOMPARE(::flock(locked, LOCK_EX), 0);

    QProcess child;
    startChild(child, user, path, source, {});
    QVERIFY(child.waitForStarted(60000));
    if (released) {
        QTest::qWait(300);
        QCOMPARE(::flock(locked, LOCK_UN), 0);
    }
    QVERIFY(child.waitForFinished(60000));
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitCode(), released ? 0 : 1);
    if (released) {
        QCOMPARE(ConfigFiles::read(path), ConfigFiles::read(source));
    } else {
        QCOMPARE(contents(path), old);
        QVERIFY2(errors.contains("Failed to write config file"), errors.constData());
        QVERIFY2(errors.contains("Another program kept the file locked for 5 seconds"),
                 errors.constData());
    }
}

void tst_ConfigSaver::flashProgram_data()
{
    QTest::addColumn<QByteArray>("body"); // empty: no program
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    // $1 is the configuration file; standard input must be at its end at once.
    const QByteArray copies = "cat > \"$1.stdin\" && cp \"$1\" \"$1.flash\"";
    QTest::newRow("exit 0") << copies + " && exit 0" << true << 10000 << true
                            << "and copied to flash memory";
    QTest::newRow("exit 3") << copies + " && exit 3" << true << 10000 << false
                            << "to flash memory failed";
    QTest::newRow("killed by a signal")
            << copies + " && kill -9 $$" << true << 10000 << false << "to flash memory failed";
    QTest::newRow("past the timeout") << QByteArray("echo $$ > \"$1.pid\"; exec sleep 30") << true
                                      << 200 << false << "to flash memory failed";
    QTest::newRow("not executable")
            << copies << false << 10000 << false << "to flash memory failed";
    QTest::newRow("absent") << QByteArray() << true << 10000 << true
                            << "Configuration was saved in";
}

void tst_ConfigSaver::flashProgram()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, executable);
    QFETCH(int, timeoutMs);
    QFETCH(bool, success);
    QFETCH(QString, message);
    const QString program
            = body.isEmpty() ? dir->filePath("saveconf") : script("saveconf", body, executable);
    Flow::MessageLog log;
    auto *saver = new ConfigSaver(program, timeoutMs);
    QSignalSpy finished(saver, &ConfigSaver::finished);
    QVERIFY(saver->save(configPath, sampleConfig()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.first().first().toBool(), success);
    QCOMPARE(log.count(message), 1);
    const QString told = finished.first().at(1).toString();
    QVERIFY2(told.contains(message), qPrintable(told));
    QCOMPARE(log.count(success ? QtDebugMsg : QtCriticalMsg, told), 1);
    QVERIFY(!saver->isBusy());
    if (body.startsWith("cat") && executable) {
        QCOMPARE(contents(configPath + ".flash"), contents(configPath));
        QCOMPARE(contents(configPath + ".stdin"), QByteArray());
    }
    const QByteArray pid = contents(configPath + ".pid").trimmed();
    if (!pid.isEmpty()) // a program past its time limit is ended
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists("/proc/" + pid), 10000);
    delete saver;
}

// The program waits for a file that the test makes only after save() has
// returned: the save cannot have waited for it. A second save meanwhile is
// refused and leaves the file alone.
void tst_ConfigSaver::runsAsynchronouslyAndOneAtATime()
{
    const QString go = dir->filePath("go");
    const QString program = script("saveconf", "while [ ! -e '" + go.toUtf8()
                                                       + "' ]; do sleep 0.02; done; exit 0");
    ConfigSaver saver(program);
    QSignalSpy busy(&saver, &ConfigSaver::busyChanged);
    QSignalSpy finished(&saver, &ConfigSaver::finished);
    QVERIFY(saver.save(configPath, sampleConfig()));
    QVERIFY(saver.isBusy());
    QCOMPARE(busy.count(), 1);
    QCOMPARE(busy.first().first().toBool(), true);
    const QByteArray first = contents(configPath);
    QVERIFY(!saver.save(configPath, { { "other", QVariantMap{ { "x", 1 } } } }));
    QCOMPARE(contents(configPath), first);
    writeFile(go, "");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.last().first().toBool(), false);
    QVERIFY(saver.save(configPath, { { "other", QVariantMap{ { "x", 1 } } } }));
}

// A save its caller would not make is logged and told as one that failed, and
// leaves the file alone.
void tst_ConfigSaver::refusalIsAFailedSave()
{
    writeFile(configPath, "{}\n");
    Flow::MessageLog log;
    ConfigSaver saver(dir->filePath("absent"));
    QSignalSpy finished(&saver, &ConfigSaver::finished);
    saver.refuse("Not saved: engines missing from the configuration", configPath);
    const QString line = "Not saved: engines missing from the configuration \"" + configPath + '"';
    QCOMPARE(log.count(QtCriticalMsg, line), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), line);
    QCOMPARE(contents(configPath), QByteArray("{}\n"));
}

QTEST_GUILESS_MAIN(tst_ConfigSaver)
#include "tst_configsaver.moc"
