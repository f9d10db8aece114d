#include "ConfigFiles.h"
#include "WindowManager.h"
#include "XvfbDisplay.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

using TestSupport::WindowManager;
using TestSupport::XvfbDisplay;

namespace {

// Generous: two loaded cores start an X server and the whole program.
const int startTimeoutMs = 60000;
const QSize screen(1600, 1200);
const char noOpenbox[] = "openbox is not installed (scripts/setup.sh installs it)";
// WM_STATE's first item for a window that is shown, as a window manager sets
// it on the window it frames.
const std::uint32_t normalState = 1;

// The files of Qt's GL integrations and Mesa's drivers that the process has
// mapped; empty when there are none.
QStringList glModulesOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return { QStringLiteral("cannot read ") + file.fileName() };
    const char *const modules[] = { "xcbglintegrations/", "_dri.so", "libGLX_mesa", "libEGL_mesa" };
    QStringList found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int slash = line.indexOf('/'); // a file's path ends the line
        const QString path = QString::fromLocal8Bit(line.mid(slash));
        const auto named = [&](const char *module) { return path.contains(QLatin1String(module)); };
        if (slash >= 0 && !found.contains(path)
            && std::any_of(std::begin(modules), std::end(modules), named))
            found.append(path);
    }
    return found;
}

QString textOf(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
}

QStringList textOf(const QVector<QRect> &rects)
{
    QStringList texts;
    for (const QRect &rect : rects)
        texts.append(textOf(rect));
    return texts;
}

// Where the window stands before it is embedded.
enum class Setting {
    Desktop, // no window manager
    HandBuiltFrame, // inside a frame as a manager builds it, but none running
    Openbox, // framed by openbox, which takes its border while it frames it
};

} // namespace

Q_DECLARE_METATYPE(Setting)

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
    void placeKeptOverCycles_data();
    void placeKeptOverCycles();
    void dockStartsAtMostHalfTheScreenWide();
    void missingWindowIsReported();
    void frameIsRefused_data();
    void frameIsRefused();
    void managersWindowIsRefused_data();
    void managersWindowIsRefused();

private:
    void startWindowManager();
    bool framedByManager(XvfbDisplay::Window window) const;
    QString placeOf(XvfbDisplay::Window window) const;
    void startProgram(const QStringList &embed);
    void embedThenEnd(XvfbDisplay::Window window);
    void refuse(const QStringList &embed, const QByteArray &message);

    QScopedPointer<QTemporaryDir> dir;
    QScopedPointer<XvfbDisplay> x;
    QScopedPointer<WindowManager> manager;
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
    manager.reset();
    x.reset();
}

void tst_Embed::startWindowManager()
{
    manager.reset(new WindowManager);
    QVERIFY2(manager->start(*x, startTimeoutMs), qPrintable(manager->error()));
}

// In a frame of the running manager's, shown, with WM_STATE as the manager
// sets it once it has framed the window.
bool tst_Embed::framedByManager(XvfbDisplay::Window window) const
{
    const XvfbDisplay::Window frame = x->parentOf(window);
    return frame != 0 && frame != x->root() && x->parentOf(frame) == x->root()
           && x->isMapped(window) && !x->property(window, "WM_STATE").isEmpty();
}

// The window's inside on the screen and its size, and where the frame
// around it stands, if any.
QString tst_Embed::placeOf(XvfbDisplay::Window window) const
{
    QString text = QStringLiteral("inside at ")
                   + textOf(QRect(x->insideOnRoot(window), x->sizeOf(window)));
    const XvfbDisplay::Window frame = x->parentOf(window);
    if (frame != x->root())
        text += QStringLiteral(", frame at ") + textOf(x->geometryOf(frame));
    return text;
}

void tst_Embed::startProgram(const QStringList &embed)
{
    const QString config = ConfigFiles::write(dir->filePath("embed.conf"), "{}\n");
    program.reset(new QProcess);
    program->setProcessEnvironment(x->programEnvironment());
    program->setWorkingDirectory(dir->path()); // no recordings: the reader idles
    program->setStandardInputFile(QProcess::nullDevice());
    program->start(QStringLiteral(ORV_PROGRAM), embed + QStringList{ "-c", config });
    QVERIFY(program->waitForStarted(startTimeoutMs));
}

// The program with the window in its dock, as wide as the window was (or half
// the screen), then ended as by the window's close button; the window back on
// the desktop, shown, and framed again by the window manager if one runs.
void tst_Embed::embedThenEnd(XvfbDisplay::Window window)
{
    const int width = qMin(x->sizeOf(window).width(), screen.width() / 2);
    const XvfbDisplay::Window parent = x->parentOf(window);
    startProgram({ "--embed", QString::number(window) });
    QTRY_VERIFY_WITH_TIMEOUT(x->parentOf(window) != parent
                                     || program->state() == QProcess::NotRunning,
                             startTimeoutMs);
    QVERIFY2(program->state() == QProcess::Running, program->readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(x->findTopLevel("Orvanto") != 0, startTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(x->isMapped(window), startTimeoutMs); // shown in the dock
    QTRY_VERIFY2_WITH_TIMEOUT(
            x->sizeOf(window).width() >= width,
            qPrintable(QStringLiteral("%1 pixels wide in the dock").arg(x->sizeOf(window).width())),
            startTimeoutMs);
    // Shown without Qt's GL integration, whatever driver Mesa would pick.
    const QStringList gl = glModulesOf(program->processId());
    QVERIFY2(gl.isEmpty(), qPrintable(gl.join(' ')));

    ::kill(pid_t(program->processId()), SIGTERM); // as the window's close button
    QVERIFY(program->waitForFinished(startTimeoutMs));
    const QByteArray err = program->readAllStandardError();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program->exitCode() == 0, err.constData());
    QVERIFY2(x->exists(window), err.constData());
    if (manager)
        QTRY_VERIFY_WITH_TIMEOUT(framedByManager(window), startTimeoutMs);
    else
        QCOMPARE(x->parentOf(window), x->root());
    QVERIFY(x->isMapped(window));
    QVERIFY2(!err.contains("XCB error"), err.constData());
}

// The program given the window, ended by a fatal message before it showed
// its main window, the message on its standard error.
void tst_Embed::refuse(const QStringList &embed, const QByteArray &message)
{
    startProgram(embed);
    QTRY_VERIFY_WITH_TIMEOUT(program->state() == QProcess::NotRunning
                                     || x->findTopLevel("Orvanto") != 0,
                             startTimeoutMs);
    if (program->state() != QProcess::NotRunning) // started after all
        ::kill(pid_t(program->processId()), SIGTERM);
    QVERIFY(program->waitForFinished(startTimeoutMs) || program->state() == QProcess::NotRunning);
    const QByteArray err = program->readAllStandardError();
    QVERIFY2(err.contains(message), err.constData());
    QCOMPARE(program->exitStatus(), QProcess::CrashExit); // qFatal aborts
    QVERIFY2(!err.contains("XCB error"), err.constData());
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

    embedThenEnd(window);
    if (QTest::currentTestFailed())
        return;
    QStringList after;
    for (const QString &hint : hints)
        after.append(x->property(window, hint.toLatin1()));
    QCOMPARE(after, before);
    QCOMPARE(x->geometryOf(window), geometry);
}

void tst_Embed::placeKeptOverCycles_data()
{
    QTest::addColumn<int>("border");
    QTest::addColumn<Setting>("setting");
    QTest::newRow("no border") << 0 << Setting::Desktop;
    QTest::newRow("1 px border, as X toolkits give") << 1 << Setting::Desktop;
    QTest::newRow("5 px border") << 5 << Setting::Desktop;
    QTest::newRow("1 px border, in a window manager's frame") << 1 << Setting::HandBuiltFrame;
    QTest::newRow("no border, under openbox") << 0 << Setting::Openbox;
    QTest::newRow("1 px border, under openbox") << 1 << Setting::Openbox;
    QTest::newRow("5 px border, under openbox") << 5 << Setting::Openbox;
}

// However often the window is embedded, it comes back where it stood on the
// desktop. Without a window manager that is the outer corner of its border.
// A managed window in its frame is taken too, and comes back where it was
// seen (a window manager, were one running, would frame it again). Under
// openbox, which takes the border off the window it frames and gives it back
// when the window leaves, the window's inside and its new frame stand where
// they stood before, and the window keeps its own border.
void tst_Embed::placeKeptOverCycles()
{
    QFETCH(int, border);
    QFETCH(Setting, setting);
    if (setting == Setting::Openbox && !WindowManager::available())
        QSKIP(noOpenbox);
    const int cycles = 3;
    const QRect geometry(102, 160, 120, 90);
    XvfbDisplay::Window window = 0;
    if (setting == Setting::HandBuiltFrame) {
        // The frame's own border, left edge and title bar lie before the
        // window's outer corner.
        const int frameBorder = 2;
        const QPoint inFrame(3, 18);
        const XvfbDisplay::Window frame = x->createWindow(
                QRect(geometry.topLeft() - inFrame - QPoint(frameBorder, frameBorder),
                      geometry.size() + QSize(40, 40)),
                frameBorder);
        window = x->createWindow(QRect(QPoint(0, 0), geometry.size()), border);
        x->reparent(window, frame, inFrame);
        x->setProperty(window, "WM_STATE", "WM_STATE", { normalState, 0 });
        QCOMPARE(x->parentOf(window), frame);
    } else if (setting == Setting::Openbox) {
        startWindowManager();
        if (QTest::currentTestFailed())
            return;
        window = x->createPlacedWindow(geometry, border);
        QTRY_VERIFY_WITH_TIMEOUT(framedByManager(window), startTimeoutMs);
        QCOMPARE(x->borderWidthOf(window), 0); // taken while framed
    } else {
        window = x->createWindow(geometry, border);
    }
    const QString before = placeOf(window);
    x->watchShowing(window);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        embedThenEnd(window);
        if (QTest::currentTestFailed())
            return;
        if (setting == Setting::Openbox) {
            // Framed again in the manager's own time.
            QTRY_VERIFY2_WITH_TIMEOUT(placeOf(window) == before,
                                      qPrintable(QStringLiteral("after cycle %1: %2; before: %3")
                                                         .arg(cycle)
                                                         .arg(placeOf(window), before)),
                                      startTimeoutMs);
            continue;
        }
        const QRect back = x->geometryOf(window);
        QVERIFY2(back == geometry,
                 qPrintable(QStringLiteral("after cycle %1: ").arg(cycle) + textOf(back)));
        // Shown on the desktop once a cycle, and there: never for a moment
        // elsewhere.
        const QStringList shown = textOf(x->placesShown());
        QVERIFY2(shown == textOf(QVector<QRect>(cycle, geometry)),
                 qPrintable(QStringLiteral("after cycle %1 shown at ").arg(cycle)
                            + shown.join(QStringLiteral("; "))));
    }
    if (setting != Setting::Openbox)
        return;
    manager.reset(); // it gives the window its border back
    QTRY_COMPARE_WITH_TIMEOUT(x->parentOf(window), x->root(), startTimeoutMs);
    QCOMPARE(x->borderWidthOf(window), border);
}

// A window manager's frame holds another program's window: the frame is the
// manager's, and neither it nor the window inside could be given back as they
// were. Refused before anything is changed, naming the window to give.
void tst_Embed::frameIsRefused_data()
{
    QTest::addColumn<int>("depth");
    QTest::newRow("window right inside the frame") << 1;
    QTest::newRow("window two levels inside") << 2;
    QTest::newRow("window three levels inside") << 3;
}

void tst_Embed::frameIsRefused()
{
    QFETCH(int, depth);
    const QRect geometry(60, 80, 200, 150);
    const XvfbDisplay::Window frame = x->createWindow(geometry, 2);
    XvfbDisplay::Window parent = frame;
    for (int level = 1; level < depth; ++level) {
        const XvfbDisplay::Window inner = x->createWindow(QRect(0, 0, 190, 130));
        x->reparent(inner, parent, QPoint(4, 16));
        parent = inner;
    }
    const XvfbDisplay::Window client = x->createWindow(QRect(0, 0, 180, 120), 1);
    x->reparent(client, parent, QPoint(2, 2));
    x->setProperty(client, "WM_STATE", "WM_STATE", { normalState, 0 });
    QVERIFY(x->isMapped(client));

    refuse({ "--embed", QString::number(frame) },
           QStringLiteral("Invalid window ID! 0x%1 is a window manager's frame; "
                          "the window it holds is 0x%2.\n")
                   .arg(frame, 0, 16)
                   .arg(client, 0, 16)
                   .toLatin1());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(x->parentOf(frame), x->root());
    QCOMPARE(x->geometryOf(frame), geometry);
    QCOMPARE(x->parentOf(client), parent);
    QVERIFY(x->isMapped(client));
}

void tst_Embed::managersWindowIsRefused_data()
{
    QTest::addColumn<Setting>("setting");
    QTest::addColumn<int>("depth");
    QTest::newRow("title bar") << Setting::HandBuiltFrame << 1;
    QTest::newRow("button in the title bar") << Setting::HandBuiltFrame << 2;
    QTest::newRow("openbox's title bar") << Setting::Openbox << 1;
    QTest::newRow("a window in openbox's title bar") << Setting::Openbox << 2;
}

// The windows of a window manager's frame around the one it holds, such as
// its title bar and the buttons there, are the manager's as the frame is:
// refused before anything is changed, naming the frame and the window it
// holds, which stays framed and shown.
void tst_Embed::managersWindowIsRefused()
{
    QFETCH(Setting, setting);
    QFETCH(int, depth);
    if (setting == Setting::Openbox && !WindowManager::available())
        QSKIP(noOpenbox);
    XvfbDisplay::Window frame = 0;
    XvfbDisplay::Window client = 0;
    if (setting == Setting::Openbox) {
        startWindowManager();
        if (QTest::currentTestFailed())
            return;
        client = x->createPlacedWindow(QRect(60, 80, 180, 120), 1);
        QTRY_VERIFY_WITH_TIMEOUT(framedByManager(client), startTimeoutMs);
        frame = x->parentOf(client);
    } else {
        frame = x->createWindow(QRect(60, 80, 200, 150), 2);
        const XvfbDisplay::Window title = x->createWindow(QRect(0, 0, 200, 16));
        x->reparent(title, frame, QPoint(0, 0));
        x->reparent(x->createWindow(QRect(0, 0, 12, 12)), title, QPoint(184, 2));
        client = x->createWindow(QRect(0, 0, 180, 120), 1);
        x->reparent(client, frame, QPoint(2, 18));
        x->setProperty(client, "WM_STATE", "WM_STATE", { normalState, 0 });
    }
    // Down from the frame: the largest shown window above the one it holds,
    // then within it the largest shown one.
    XvfbDisplay::Window part = frame;
    const int clientTop = x->geometryOf(client).y();
    for (int level = 1; level <= depth; ++level) {
        XvfbDisplay::Window largest = 0;
        int largestArea = 0;
        for (const XvfbDisplay::Window child : x->childrenOf(part)) {
            const QRect area = x->geometryOf(child);
            const bool above = level > 1 || area.bottom() < clientTop;
            const int pixels = area.width() * area.height();
            if (above && x->isMapped(child) && pixels > largestArea) {
                largest = child;
                largestArea = pixels;
            }
        }
        QVERIFY2(largest != 0, qPrintable(QStringLiteral("nothing shown at level %1").arg(level)));
        part = largest;
    }
    const QRect frameGeometry = x->geometryOf(frame);
    const XvfbDisplay::Window partParent = x->parentOf(part);

    refuse({ "--embed", QString::number(part) },
           QStringLiteral("Invalid window ID! 0x%1 is part of a window manager's frame, 0x%2; "
                          "the window it holds is 0x%3.\n")
                   .arg(part, 0, 16)
                   .arg(frame, 0, 16)
                   .arg(client, 0, 16)
                   .toLatin1());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(x->parentOf(part), partParent);
    QVERIFY(x->isMapped(part));
    QCOMPARE(x->parentOf(frame), x->root());
    QCOMPARE(x->geometryOf(frame), frameGeometry);
    QCOMPARE(x->parentOf(client), frame);
    QVERIFY(x->isMapped(client));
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
    refuse({ "-e", QStringLiteral("0x%1").arg(missing, 0, 16) }, "Invalid window ID!\n");
}

QTEST_GUILESS_MAIN(tst_Embed)
#include "tst_embed.moc"
