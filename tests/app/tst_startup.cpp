#include "ChildProcess.h"
#include "ConfigFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using TestSupport::ChildResult;

namespace {

const QString program = QStringLiteral(ORV_PROGRAM);

// The program itself, offscreen, from `dir`; SIGTERM once `readyText` is on
// standard error (if given), which closes it like its window's close button.
ChildResult runProgram(const QStringList &arguments, const QString &dir,
                       const QByteArray &readyText = {})
{
    ChildResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    result.started = process.waitForStarted(30000);
    if (!result.started)
        return result;
    if (!readyText.isEmpty()) {
        QDeadlineTimer deadline(60000);
        while (!result.standardError.contains(readyText) && !deadline.hasExpired()
               && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            result.standardError += process.readAllStandardError();
        }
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
    void missingFileStartsTheFileReaderGraph_data();
    void missingFileStartsTheFileReaderGraph();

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

void tst_Startup::missingFileStartsTheFileReaderGraph_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--config") << "--config";
    QTest::newRow("--CONFIG=") << "--CONFIG=";
    QTest::newRow("-c") << "-c";
}

// A file that does not exist: a warning, the file reader as source (which
// finds no recording in the empty working folder) and a clean close.
void tst_Startup::missingFileStartsTheFileReaderGraph()
{
    QFETCH(QString, option);
    const QString path = dir->filePath("new.conf");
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
    QVERIFY(!QFile::exists(path)); // nothing saved without a request
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
