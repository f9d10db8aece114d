#include "ChildProcess.h"
#include "ConfigFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using TestSupport::ChildResult;

namespace {

const QString program = QStringLiteral(ORV_PROGRAM);

// Starts the program with SIGTERM blocked and already pending, as a stop
// request that comes before the program has got going: it arrives when the
// program takes the signal.
class TerminatedEarly : public QProcess
{
protected:
    void setupChildProcess() override
    {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
        ::raise(SIGTERM);
    }
};

enum class Stop { None, OnceReady, Early };

// The program itself, offscreen, from `dir`; SIGTERM once `readyText` is on
// standard error (Stop::OnceReady), which closes it like its window's close
// button, or before it starts (Stop::Early).
ChildResult runProgram(const QStringList &arguments, const QString &dir,
                       const QByteArray &readyText = {}, Stop stop = Stop::OnceReady)
{
    ChildResult result;
    QScopedPointer<QProcess> child(stop == Stop::Early ? new TerminatedEarly : new QProcess);
    QProcess &process = *child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    result.started = process.waitForStarted(30000);
    if (!result.started)
        return result;
    if (stop == Stop::OnceReady && !readyText.isEmpty()) {
        QDeadlineTimer deadline(60000);
        while (!result.standardError.contains(readyText) && !deadline.hasExpired()
               && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            result.standardError += process.readAllStandardError();
        }
        // A child that has ended has no id: kill(0) would stop this whole
        // process group.
        if (process.state() == QProcess::Running)
            ::kill(pid_t(process.processId()), SIGTERM);
    }
    result.finished = process.waitForFinished(60000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.standardError += process.readAllStandardError();
    return result;
}

} // namespace

// Start-up as the command line and the configuration file decide it, each run
// as its own process.
class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fatalExits_data();
    void fatalExits();
    void unreadablePathStartsTheFileReaderGraph_data();
    void unreadablePathStartsTheFileReaderGraph();
    void terminationWhileReadingEndsInOrder();

private:
    QString write(const QString &name, const QByteArray &text);
    QScopedPointer<QTemporaryDir> dir;
};

void tst_Startup::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
}

QString tst_Startup::write(const QString &name, const QByteArray &text)
{
    return ConfigFiles::write(dir->filePath(name), text);
}

void tst_Startup::fatalExits_data()
{
    QTest::addColumn<QStringList>("arguments"); // "GOOD" stands for a valid file
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("nothing") << QStringList() << QByteArray("Missing --config|-c option!");
    QTest::newRow("short form in capitals")
            << QStringList{ "-C", "GOOD" } << QByteArray("Missing --config|-c option!");
    QTest::newRow("config without a value")
            << QStringList{ "--config" } << QByteArray("Missing configuration file name!");
    QTest::newRow("config with an empty name")
            << QStringList{ "--config=" } << QByteArray("Missing configuration file name!");
    QTest::newRow("unreadable text") << QStringList{ "-c", "BAD" }
                                     << QByteArray("Failed to read configuration file at line 3, "
                                                   "column 12 !");
    QTest::newRow("title without a value")
            << QStringList{ "-c", "GOOD", "--wintitle" } << QByteArray("Missing window title!");
    QTest::newRow("embed not a number") << QStringList{ "--embed", "window", "-c", "GOOD" }
                                        << QByteArray("Missing --embed|-e option!");
    // Reported before the missing configuration option.
    QTest::newRow("embed offscreen")
            << QStringList{ "-e", "0x1234" } << QByteArray("Invalid window ID!");
    // A number, as its two's complement: no window, not a missing option.
    QTest::newRow("embed negative")
            << QStringList{ "--embed=-5", "-c", "GOOD" } << QByteArray("Invalid window ID!");
    QTest::newRow("embed above INT_MAX") << QStringList{ "--embed=0x1FFFFFFFF", "-c", "GOOD" }
                                         << QByteArray("Invalid window ID!");
}

void tst_Startup::fatalExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const QString good = write("good.conf", "{ \"relocator\": { \"posX\": 1 } }\n");
    const QString bad = write("bad.conf", "# a comment\n{ \"relocator\":\n  { \"posX\" 1 } }\n");
    arguments.replaceInStrings(QRegularExpression("^GOOD$"), good);
    arguments.replaceInStrings(QRegularExpression("^BAD$"), bad);
    const ChildResult result = runProgram(arguments, dir->path());
    QVERIFY(result.started);
    QVERIFY(result.finished);
    QVERIFY2(result.crashed(), result.standardError.constData()); // qFatal aborts
    QVERIFY2(result.standardError.contains(message + "\n"), result.standardError.constData());
}

void tst_Startup::unreadablePathStartsTheFileReaderGraph_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("name"); // in the test's folder, or an absolute path
    QTest::addColumn<bool>("exists");
    QTest::newRow("--config") << "--config"
                              << "new.conf" << false;
    QTest::newRow("--CONFIG=") << "--CONFIG="
                               << "new.conf" << false;
    QTest::newRow("-c") << "-c"
                        << "new.conf" << false;
    // Opening a FIFO would wait for a writer for ever, a device could feed
    // the reader without end.
    QTest::newRow("FIFO") << "-c"
                          << "fifo.conf" << true;
    QTest::newRow("directory") << "-c"
                               << "folder.conf" << true;
    QTest::newRow("device") << "-c"
                            << "/dev/null" << true;
}

// A path that is not a file the program can read: a warning, the file reader
// as source (which finds no recording in the empty working folder) and a
// clean close; nothing is saved, and saving is off when something is there.
void tst_Startup::unreadablePathStartsTheFileReaderGraph()
{
    QFETCH(QString, option);
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QVERIFY(::mkfifo(QFile::encodeName(dir->filePath("fifo.conf")).constData(), 0600) == 0);
    QVERIFY(QDir(dir->path()).mkdir("folder.conf"));
    const QString path = QDir(dir->path()).absoluteFilePath(name);
    const QStringList arguments
            = option.endsWith('=') ? QStringList{ option + path } : QStringList{ option, path };
    const ChildResult result
            = runProgram(arguments, dir->path(), "\"No motion capture files found\"");
    const QByteArray err = result.standardError;
    QVERIFY2(result.finished && !result.crashed(), err.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(err.contains("Failed to open configuration file!\n"), err.constData());
    QVERIFY2(err.contains("Engine \"fileReader\" -> status changed to 2"), err.constData());
    QVERIFY2(err.contains("Event loop terminated.\n"), err.constData());
    QVERIFY2(err.contains("Saving is off for this run") == exists, err.constData());
    QCOMPARE(QFileInfo::exists(path), exists); // nothing saved without a request
}

// A stop request that comes while a long configuration is read ends the
// program there, with nothing built, as a shut-down ends it.
void tst_Startup::terminationWhileReadingEndsInOrder()
{
    const QString path = write("long.conf", "# long\n" + QByteArray(8 * 1024 * 1024, ' ')
                                                    + "{ \"relocator\": { \"posX\": 1 } }\n");
    const ChildResult result = runProgram({ "-c", path }, dir->path(), {}, Stop::Early);
    const QByteArray err = result.standardError;
    QVERIFY2(result.finished && !result.crashed(), err.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(err.contains("Termination requested while the configuration file was read: "
                          "start-up ended.\n"),
             err.constData());
    QVERIFY2(!err.contains("Engine \""), err.constData());
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
