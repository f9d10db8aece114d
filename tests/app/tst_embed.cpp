#include "ConfigFiles.h"
#include "XvfbDisplay.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using TestSupport::XvfbDisplay;

namespace {

// Generous: two loaded cores start an X server and the whole program.
const int startTimeoutMs = 60000;
const QSize screen(1600, 1200);

} // namespace

// Another program's window shown in our dock with --embed, on a private X
// server: this test's own window stands for that program's.
class tst_Embed : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowOutlivesTheProgram_data();
    void windowOutlivesTheProgram();
    void dockStartsAtMostHalfTheScreenWide();
    void missingWindowIsReported();

private:
    void startProgram(const QStringList &embed);

    QScopedPointer<QTemporaryDir> dir;
    QScopedPointer<XvfbDisplay> x;
    QScopedPointer<QProcess> program;
};

void tst_Embed::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    x.reset(new XvfbDisplay);
    QVERIFY2(x->start(screen, startTimeoutMs), qPrintable(x->error()));
}

void tst_Embed::cleanup()
{
    if (program && program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished(startTimeoutMs);
    }
    program.reset();
    x.reset();
}

void tst_Embed::startProgram(const QStringList &embed)
{
    const QString config = ConfigFiles::write(dir->filePath("embed.conf"), "{}\n");
    program.reset(new QProcess);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x->name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(dir->path()); // no recordings: the reader idles
    program->setStandardInputFile(QProcess::nullDevice());
    program->start(QStringLiteral(ORV_PROGRAM), embed + QStringList{ "-c", config });
    QVERIFY(program->waitForStarted(startTimeoutMs));
}

void tst_Embed::windowOutlivesTheProgram_data()
{
    QTest::addColumn<bool>("ownHints");
    QTest::newRow("no hints of its own") << false;
    QTest::newRow("hints of its own") << true;
}

// The window goes into our dock, as wide as it was, and, when the program
// ends, back to the desktop as it came: its own program still needs it, with
// its frame, size and place.
void tst_Embed::windowOutlivesTheProgram()
{
    QFETCH(bool, ownHints);
    // Away from the corner where a window that nobody places is put down.
    const QRect geometry(101, 140, 200, 150);
    const XvfbDisplay::Window window = x->createWindow(geometry);
    if (ownHints) {
        // Decorations: all; a utility window.
        x->setProperty(window, "_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", { 2, 0, 1, 0, 0 });
        x->setProperty(window, "_NET_WM_WINDOW_TYPE", "ATOM",
                       { x->atom("_NET_WM_WINDOW_TYPE_UTILITY") });
    }
    const QStringList hints{ "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE" };
    QStringList before;
    for (const QString &hint : hints)
        before.append(x->property(window, hint.toLatin1()));
    QCOMPARE(!before.first().isEmpty(), ownHints);

    startProgram({ "--embed", QString::number(window) });
    QTRY_VERIFY_WITH_TIMEOUT(x->parentOf(window) != x->root()
                                     || program->state() == QProcess::NotRunning,
                             startTimeoutMs);
    QVERIFY2(program->state() == QProcess::Running, program->readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(x->findTopLevel("Orvanto") != 0, startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(x->isMapped(window), startTimeoutMs); // shown in the dock
    QTRY_VERIFY2_WITH_TIMEOUT(
            x->sizeOf(window).width() >= geometry.width(),
            qPrintable(QStringLiteral("%1 pixels wide in the dock").arg(x->sizeOf(window).width())),
            startTimeoutMs);

    ::kill(pid_t(program->processId()), SIGTERM); // as the window's close button
    QVERIFY(program->waitForFinished(startTimeoutMs));
    const QByteArray err = program->readAllStandardError();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program->exitCode() == 0, err.constData());
    QVERIFY2(x->exists(window), err.constData());
    QCOMPARE(x->parentOf(window), x->root());
    QVERIFY(x->isMapped(window));
    QStringList after;
    for (const QString &hint : hints)
        after.append(x->property(window, hint.toLatin1()));
    QCOMPARE(after, before);
    QCOMPARE(x->geometryOf(window), geometry);
    QVERIFY2(!err.contains("XCB error"), err.constData());
}

// A window wider than half the screen: the dock starts at half its width,
// which leaves the rest to the viewer and the engines' panels; the window is
// shown in it at that width.
void tst_Embed::dockStartsAtMostHalfTheScreenWide()
{
    const XvfbDisplay::Window window = x->createWindow(QRect(0, 0, 1200, 150));
    startProgram({ "--embed", QString::number(window) });
    QTRY_VERIFY_WITH_TIMEOUT(x->findTopLevel("Orvanto") != 0
                                     || program->state() == QProcess::NotRunning,
                             startTimeoutMs);
    QVERIFY2(program->state() == QProcess::Running, program->readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(x->isMapped(window), startTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(x->sizeOf(window).width(), screen.width() / 2, startTimeoutMs);
}

// An id that names no window: the fatal message, as on platforms that check
// it themselves, and no X errors.
void tst_Embed::missingWindowIsReported()
{
    const XvfbDisplay::Window window = x->createWindow(QRect(0, 0, 20, 20));
    const XvfbDisplay::Window missing = window + 0x100;
    QVERIFY(!x->exists(missing));
    startProgram({ "-e", QStringLiteral("0x%1").arg(missing, 0, 16) });
    QTRY_VERIFY_WITH_TIMEOUT(program->state() == QProcess::NotRunning
                                     || x->findTopLevel("Orvanto") != 0,
                             startTimeoutMs);
    if (program->state() != QProcess::NotRunning) // started with an empty dock
        ::kill(pid_t(program->processId()), SIGTERM);
    QVERIFY(program->waitForFinished(startTimeoutMs) || program->state() == QProcess::NotRunning);
    const QByteArray err = program->readAllStandardError();
    QCOMPARE(program->exitStatus(), QProcess::CrashExit); // qFatal aborts
    QVERIFY2(err.contains("Invalid window ID!\n"), err.constData());
    QVERIFY2(!err.contains("XCB error"), err.constData());
}

QTEST_GUILESS_MAIN(tst_Embed)
#include "tst_embed.moc"
