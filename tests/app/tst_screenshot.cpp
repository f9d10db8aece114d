#include "XvfbDisplay.h"

#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>

using TestSupport::XvfbDisplay;

namespace {

// Generous: two loaded cores start an X server and the whole program.
const int startTimeoutMs = 60000;
// Text, the joint dots and skeleton 0 (the sample's) are drawn white.
const int brightLevel = 230;
// Pixels of the viewer that must change between two grabs: a few joints'
// worth, far above antialiasing noise.
const int movedPixels = 30;
// Joint dots are discs 6 pixels across: each holds a solid bright square of
// 4 x 4, which lines of text and bones are too thin to make.
const int dotSquare = 4;
// Bright pixels in such squares that make a drawn skeleton: a few joints.
const int skeletonPixels = 3 * dotSquare * dotSquare;
// How far a form's labels sit to the right of its panel's title: the group
// box's frame and margin.
const int titleIndent = 15;

bool isBright(QRgb pixel)
{
    return qRed(pixel) >= brightLevel && qGreen(pixel) >= brightLevel
           && qBlue(pixel) >= brightLevel;
}

// The left edge of the dock: the main window's separator, drawn in the
// style sheet's rgb(100, 100, 100) down most of the window; -1 if none.
int separatorOf(const QImage &image)
{
    const QRgb separator = qRgb(100, 100, 100);
    for (int x = 0; x < image.width(); ++x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += image.pixel(x, y) == separator;
        if (rows > image.height() * 8 / 10)
            return x;
    }
    return -1;
}

bool solidSquareAt(const QImage &image, int left, int top)
{
    for (int y = top; y < top + dotSquare; ++y) {
        for (int x = left; x < left + dotSquare; ++x) {
            if (!isBright(image.pixel(x, y)))
                return false;
        }
    }
    return true;
}

// The bright pixels of the area that lie in solid squares: those of the
// skeleton's joint dots.
int dotPixels(const QImage &image, const QRect &area)
{
    QSet<QPair<int, int>> pixels;
    for (int y = area.top(); y + dotSquare - 1 <= area.bottom(); ++y) {
        for (int x = area.left(); x + dotSquare - 1 <= area.right(); ++x) {
            if (!solidSquareAt(image, x, y))
                continue;
            for (int j = 0; j < dotSquare; ++j) {
                for (int i = 0; i < dotSquare; ++i)
                    pixels.insert({ x + i, y + j });
            }
        }
    }
    return pixels.size();
}

// The bright pixels of one grab in the area, against another grab.
int brightChanges(const QImage &a, const QImage &b, const QRect &area)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            changed += isBright(a.pixel(x, y)) != isBright(b.pixel(x, y));
    }
    return changed;
}

// Lines of text: runs of rows with bright pixels, with their left and right
// ends.
QList<QRect> textLines(const QImage &image, const QRect &area)
{
    QList<QRect> lines;
    QRect line;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int left = -1;
        int right = -1;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isBright(image.pixel(x, y))) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        if (left >= 0) {
            line = line.isNull() ? QRect(left, y, right - left + 1, 1)
                                 : line.united(QRect(left, y, right - left + 1, 1));
        } else if (!line.isNull()) {
            lines.append(line);
            line = QRect();
        }
    }
    if (!line.isNull())
        lines.append(line);
    return lines;
}

quint16 freeUdpPort()
{
    QUdpSocket socket;
    return socket.bind(QHostAddress(QHostAddress::LocalHost), 0) ? socket.localPort() : 0;
}

} // namespace

// The real program on the shipped sample configuration, on a private X
// server at the window's own size: what an operator sees, kept as PNG files
// in the build folder.
class tst_Screenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sampleRunOnScreen();

private:
    QString sampleConfig();
    QImage grabWindow();

    QTemporaryDir dir;
    XvfbDisplay x;
    QProcess program;
    XvfbDisplay::Window window = 0;
};

void tst_Screenshot::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(x.start(QSize(1600, 1200), startTimeoutMs), qPrintable(x.error()));
}

void tst_Screenshot::cleanupTestCase()
{
    if (program.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(startTimeoutMs)) {
        program.kill();
        program.waitForFinished(startTimeoutMs);
    }
}

// The sample as scripts/run-app.sh makes it, sending to ports of this test's
// choosing instead of the sample's fixed ones.
QString tst_Screenshot::sampleConfig()
{
    const QString path = dir.filePath("sample.conf");
    QProcess script;
    script.start("bash", { ORV_SOURCE_DIR "/scripts/sample-config.sh", path });
    if (!script.waitForFinished(startTimeoutMs) || script.exitCode() != 0)
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = file.readAll();
    file.close();
    for (const char *port : { "40000", "40100" }) {
        if (!text.contains(QByteArray("\"port\": ") + port))
            return QString();
        text.replace(QByteArray("\"port\": ") + port,
                     "\"port\": " + QByteArray::number(freeUdpPort()));
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return QString();
    return path;
}

QImage tst_Screenshot::grabWindow()
{
    if (!window)
        window = x.findTopLevel("Orvanto");
    return window && x.isMapped(window) ? x.grab(window) : QImage();
}

void tst_Screenshot::sampleRunOnScreen()
{
    const QString config = sampleConfig();
    QVERIFY(!config.isEmpty());
    program.setProcessEnvironment(x.programEnvironment());
    program.setWorkingDirectory(dir.path());
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QStringLiteral(ORV_PROGRAM), { "--config", config });
    QVERIFY(program.waitForStarted(startTimeoutMs));

    // Two grabs in a row that both show the skeleton in the viewer and differ
    // there: the skeleton moves. The first paint of the window alone changes
    // as many pixels.
    QImage first;
    QImage second;
    QRect viewer;
    const auto moving = [&] {
        first = second;
        second = grabWindow();
        const int separator = second.isNull() ? -1 : separatorOf(second);
        if (first.isNull() || first.size() != second.size() || separator <= 0)
            return false;
        viewer = QRect(0, 0, separator, second.height());
        return dotPixels(first, viewer) >= skeletonPixels
               && dotPixels(second, viewer) >= skeletonPixels
               && brightChanges(first, second, viewer) >= movedPixels;
    };
    const bool moved = QTest::qWaitFor(
            [&] { return program.state() != QProcess::Running || moving(); }, startTimeoutMs);
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());
    QVERIFY(moved);

    // A second later (or, on a stalled machine, the first grab that differs).
    first = second;
    QTest::qWait(1000);
    QVERIFY(QTest::qWaitFor(
            [&] {
                second = grabWindow();
                return second.size() == first.size()
                       && brightChanges(first, second, viewer) >= movedPixels;
            },
            startTimeoutMs));
    QVERIFY(first.save(QStringLiteral(ORV_ARTEFACT_DIR "/screenshot-1.png")));
    QVERIFY(second.save(QStringLiteral(ORV_ARTEFACT_DIR "/screenshot-2.png")));

    // The dock: Save centred at its foot, above the room kept for its outcome
    // (a few lines), in view at this size, and the panel titles standing out
    // to the left of the forms' labels.
    const int separator = viewer.width();
    const QRect dock(separator + 8, 0, second.width() - separator - 8, second.height());
    // Its left part: the scroll bar's bright arrows would join every line.
    const QList<QRect> lines
            = textLines(second, QRect(dock.left(), 0, dock.width() * 6 / 10, dock.height()));
    QString found;
    for (const QRect &line : lines)
        found += QStringLiteral(" %1,%2").arg(line.x()).arg(line.y());
    QVERIFY(!lines.isEmpty());
    const QRect &save = lines.last();
    QVERIFY2(save.bottom() >= second.height() - 100
                     && std::abs(save.center().x() - dock.center().x()) < 40,
             qPrintable(QStringLiteral("text lines at") + found));
    int titleEdge = dock.right();
    for (const QRect &line : lines)
        titleEdge = std::min(titleEdge, line.left());
    int titles = 0;
    int indented = 0;
    for (const QRect &line : lines) {
        titles += line.left() <= titleEdge + 2;
        indented += line.left() >= titleEdge + titleIndent;
    }
    QVERIFY2(titles >= 2 && indented > lines.size() / 2,
             qPrintable(QStringLiteral("text lines at") + found));

    ::kill(pid_t(program.processId()), SIGTERM); // as the window's close button
    QVERIFY(program.waitForFinished(startTimeoutMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_Screenshot)
#include "tst_screenshot.moc"
