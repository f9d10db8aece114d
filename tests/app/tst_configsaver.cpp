#include "ConfigFiles.h"
#include "ConfigSaver.h"
#include "FlowFixture.h"

#include <QTemporaryDir>
#include <QtTest>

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

} // namespace

// Saving with stand-in flash programs: shell scripts in a temporary folder.
class tst_ConfigSaver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void writesAFileThatReadsBack();
    void oldFileKeptWhenTheWriteFails_data();
    void oldFileKeptWhenTheWriteFails();
    void keepsPermissions();
    void flashProgram_data();
    void flashProgram();
    void runsAsynchronouslyAndOneAtATime();

private:
    QString script(const QString &name, const QByteArray &body, bool executable = true);

    QScopedPointer<QTemporaryDir> dir;
    QString configPath;
};

void tst_ConfigSaver::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    configPath = dir->filePath("orvanto.conf");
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
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QString>("message");
    QTest::newRow("value the text cannot hold")
            << "orvanto.conf" << QVariantMap{ { "relocator", QVariantMap{ { "posX", qQNaN() } } } }
            << "Failed to write config file";
    QTest::newRow("folder that does not exist")
            << "missing/orvanto.conf" << sampleConfig() << "Failed to create config file";
    QTest::newRow("path is a folder") << "." << sampleConfig() << "Failed to create config file";
}

// Nothing half-written ever replaces the old file, and the flash program is
// not run after a failure.
void tst_ConfigSaver::oldFileKeptWhenTheWriteFails()
{
    QFETCH(QString, target);
    QFETCH(QVariantMap, config);
    QFETCH(QString, message);
    const QByteArray old = "{ relocator: { posX: 2 } }\n";
    writeFile(configPath, old);
    const QString marker = dir->filePath("ran");
    const QString program = script("saveconf", "touch '" + marker.toUtf8() + "'");
    Flow::MessageLog log;
    ConfigSaver saver(program);
    QVERIFY(!saver.save(dir->filePath(target), config));
    QCOMPARE(log.count(QtCriticalMsg, message), 1);
    QCOMPARE(contents(configPath), old);
    QVERIFY(!saver.isBusy());
    QTest::qWait(50); // a program that was started in spite of the failure would show by now
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({ "orvanto.conf", "saveconf" }));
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

QTEST_GUILESS_MAIN(tst_ConfigSaver)
#include "tst_configsaver.moc"
