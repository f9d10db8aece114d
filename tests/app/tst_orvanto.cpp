#include "ConfigFiles.h"
#include "FlowFixture.h"
#include "Orvanto.h"
#include "OrvantoConfigWidget.h"
#include "OrvantoMainWidget.h"
#include "OrvantoViewerWidget.h"
#include "PanelForms.h"
#include "WindowShows.h"

#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

OrvantoMainWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<OrvantoMainWidget *>(widget))
            return window;
    }
    return nullptr;
}

OrvantoConfigWidget *page(bool withSave)
{
    for (OrvantoConfigWidget *p : mainWindow()->findChildren<OrvantoConfigWidget *>()) {
        if ((p->saveButton() != nullptr) == withSave)
            return p;
    }
    return nullptr;
}

QStringList titles(QWidget *page)
{
    QStringList list;
    for (const QGroupBox *box : page->findChildren<QGroupBox *>())
        list.append(box->title());
    return list;
}

// Nested layouts and scroll bars ask again as they settle.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::sendPostedEvents();
}

int verticalBarsIn(const QWidget *widget)
{
    int bars = 0;
    for (const QScrollBar *bar : widget->findChildren<QScrollBar *>())
        bars += bar->orientation() == Qt::Vertical && bar->isVisible();
    return bars;
}

// Empty when the widget is shown whole: inside every ancestor up to its
// window, the viewports of scroll areas among them; else what hides it.
QString hiddenPart(const QWidget *widget)
{
    if (!widget->isVisible())
        return QStringLiteral("hidden");
    for (const QWidget *ancestor = widget->parentWidget(); ancestor;
         ancestor = ancestor->parentWidget()) {
        const QRect area(widget->mapTo(ancestor, QPoint()), widget->size());
        if (!ancestor->rect().contains(area))
            return QStringLiteral("%1,%2 %3x%4 cut by a %5 of %6x%7")
                    .arg(area.x())
                    .arg(area.y())
                    .arg(area.width())
                    .arg(area.height())
                    .arg(ancestor->metaObject()->className())
                    .arg(ancestor->width())
                    .arg(ancestor->height());
        if (ancestor->isWindow())
            break;
    }
    return QString();
}

// Empty when the line under Save shows its whole message, its tooltip: as its
// text, in a height that holds its lines at the width inside its margins
// whether a word wider than a line runs out of it or is broken, and in view;
// else how it falls short.
QString cutOf(const QLabel *status)
{
    if (status->text() != status->toolTip())
        return "shown: " + status->text();
    const QRect room(0, 0, status->contentsRect().width(), QWIDGETSIZE_MAX);
    for (const int wrap : { int(Qt::TextWordWrap), Qt::TextWordWrap | Qt::TextWrapAnywhere }) {
        const int needed = status->fontMetrics()
                                   .boundingRect(room, wrap | Qt::AlignHCenter, status->text())
                                   .height();
        if (status->height() < needed)
            return QStringLiteral("%1 pixels high, its lines %2 at a width of %3")
                    .arg(status->height())
                    .arg(needed)
                    .arg(room.width());
    }
    return hiddenPart(status);
}

// What the line under Save shows: its message when whole, else how it falls
// short of it; empty while it is hidden.
QString outcomeOf(const QLabel *status)
{
    if (!status->isVisible())
        return QString();
    const QString cut = cutOf(status);
    return cut.isEmpty() ? status->text() : "cut: " + cut;
}

const QWidget *dockOf(const QWidget *widget)
{
    while (widget && !qobject_cast<const QDockWidget *>(widget))
        widget = widget->parentWidget();
    return widget;
}

// A side of 0 keeps the window's own; Qt raises one below the window's
// minimum to it.
void resizeMainWindow(const QSize &size)
{
    OrvantoMainWidget *window = mainWindow();
    window->resize(size.width() > 0 ? size.width() : window->width(),
                   size.height() > 0 ? size.height() : window->height());
    settle();
}

QColor colourOf(const QLabel *status)
{
    return status->palette().color(status->foregroundRole());
}

// The colour of a warning under Save, as a page of its own shows it.
QColor warningColour()
{
    OrvantoConfigWidget page;
    page.complete(true);
    page.showSaveResult(true, "warning", true);
    return colourOf(page.saveStatus());
}

// A name wider than the dock, with no blank, dash or other place to break a
// line at: a line must break it anywhere.
const QString wideName = "orvanto_configuration_of_studio_4_for_the_camera_tracking_rig_with_"
                         "every_engine_and_its_knobs";

const QByteArray everyEngine = "{ \"relocator\": {}, \"relocator2\": {}, \"OrvantoSender\": {},"
                               " \"publicSender\": {}, \"FreeD_Sender\": {}, \"FreeD_Sender2\": {},"
                               " \"fileWriter\": { \"fileBase\": \"take-\" } }\n";

} // namespace

// The application object in this process: each test starts it on a file of
// its own, acts while its event loop runs, closes the window and checks the
// loop's result.
class tst_Orvanto : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void windowShowsEveryPanelAndClosesInOrder();
    void enginesPageGrowsWithItsDock();
    void saveWritesEveryEngine();
    void saveDuringShutDownIsIgnored();
    void unreadableFileIsNeverOverwritten();
    void missingFileIsCreatedBySave();
    void topValueThatIsNoMapTurnsSavingOff_data();
    void topValueThatIsNoMapTurnsSavingOff();
    void focusStaysOnSave();
    void saveOutcomeShowsUnderSave();
    void outcomeFormsLookApart_data();
    void outcomeFormsLookApart();
    void saveAndItsOutcomeStayInView_data();
    void saveAndItsOutcomeStayInView();
    void outcomeIsShownWhole_data();
    void outcomeIsShownWhole();
    void unusedKeysAreNamedAtLoad();
    void floodOfUnusedKeysIsCounted();
    void changedValuesAreNamedAtLoad_data();
    void changedValuesAreNamedAtLoad();

private:
    // Runs the program on `arguments` with `whileRunning` called once its
    // loop runs; returns the loop's result.
    int run(QStringList arguments, const std::function<void()> &whileRunning);
    QString write(const QString &name, const QByteArray &text);

    QScopedPointer<QTemporaryDir> dir;
};

void tst_Orvanto::initTestCase()
{
    Media::registerPanelForms();
}

void tst_Orvanto::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    QDir::setCurrent(dir->path()); // the file reader's folder: no recordings
}

QString tst_Orvanto::write(const QString &name, const QByteArray &text)
{
    return ConfigFiles::write(dir->filePath(name), text);
}

int tst_Orvanto::run(QStringList arguments, const std::function<void()> &whileRunning)
{
    arguments.prepend("orvanto");
    QList<QByteArray> storage;
    QVector<char *> argv;
    for (const QString &a : arguments) {
        storage.append(a.toUtf8());
        argv.append(storage.last().data());
    }
    auto *app = qApp;
    Orvanto orvanto(static_cast<QApplication *>(app), argv.size() - 1, argv.data() + 1,
                    dir->filePath("no-saveconf"));
    if (!orvanto.init())
        return -1;
    QTimer::singleShot(0, [&] {
        whileRunning();
        if (mainWindow())
            mainWindow()->close();
    });
    return orvanto.exec();
}

void tst_Orvanto::windowShowsEveryPanelAndClosesInOrder()
{
    const QString path = write("all.conf", everyEngine);
    QStringList engineTitles;
    QStringList viewerTitles;
    int saveButtons = -1;
    bool canvas = false;
    QString title;
    bool openAfterClose = false;
    // The pages go into the window before anything is shown: no window of
    // their own flashes up.
    const TestSupport::WindowShows windows;
    QStringList shown;
    const int result = run({ "--config", path, "--wintitle", "Studio 4" }, [&] {
        for (const QPointer<QWidget> &widget : windows.shown)
            shown.append(widget ? widget->metaObject()->className() : "deleted");
        OrvantoMainWidget *window = mainWindow();
        engineTitles = titles(page(true));
        viewerTitles = titles(page(false));
        saveButtons = window->findChildren<QPushButton *>(QString()).size();
        for (const QPushButton *b : window->findChildren<QPushButton *>())
            saveButtons -= b->text() != "Save";
        canvas = page(false)->findChild<OrvantoViewerWidget *>() != nullptr
                 && window->centralWidget() == page(false);
        title = window->windowTitle();
        window->close(); // refused: the switch-off starts
        openAfterClose = window->isVisible();
    });
    QCOMPARE(result, 0);
    QCOMPARE(shown, QStringList{ "OrvantoMainWidget" });
    QVERIFY(openAfterClose);
    QCOMPARE(title, QString("Studio 4"));
    QCOMPARE(
            engineTitles,
            QStringList({ "File Reader", "Relocator", "Relocator #2", "Sender ", "Destination ",
                          "Camera Tracking Selector ", "Camera Tracking Sender ", "FreeD Selector ",
                          "FreeD Sender ", "FreeD Selector 2", "FreeD Sender 2", "File Writer" }));
    QCOMPARE(viewerTitles, QStringList({ "Viewer" }));
    QCOMPARE(saveButtons, 1);
    QVERIFY(canvas);
}

// The page fills its dock: the column of panels scrolls with the only
// vertical scroll bar, and Save is in view below it. The viewer page shows a
// scroll bar only when its panel does not fit. One run, window sizes in turn.
void tst_Orvanto::enginesPageGrowsWithItsDock()
{
    // Window sizes (invalid: the window's own) and the viewer page's scroll
    // bars there (-1: not looked at).
    const QList<QPair<QSize, int>> cases{ { QSize(), -1 },
                                          { QSize(1600, 1000), 0 },
                                          { QSize(1100, 300), 1 } };
    struct Seen
    {
        int dockBars = -1;
        int viewerBars = -1;
        QRect save;
        QRect viewport;
        int pageHeight = -1;
    };
    QList<Seen> seen;
    const QString path = write("all.conf", everyEngine);
    QCOMPARE(run({ "-c", path },
                 [&] {
                     OrvantoConfigWidget *engines = page(true);
                     auto *scroll
                             = qobject_cast<QScrollArea *>(engines->parentWidget()->parentWidget());
                     auto *dock = qobject_cast<QDockWidget *>(scroll->parentWidget());
                     QVERIFY(dock);
                     for (const QPair<QSize, int> &c : cases) {
                         if (c.first.isValid())
                             mainWindow()->resize(c.first);
                         settle();
                         Seen now;
                         now.dockBars = verticalBarsIn(dock);
                         now.viewerBars = verticalBarsIn(page(false));
                         QPushButton *button = engines->saveButton();
                         now.save = QRect(button->mapTo(scroll->viewport(), QPoint()),
                                          button->size());
                         now.viewport = scroll->viewport()->rect();
                         now.pageHeight = engines->height();
                         seen.append(now);
                     }
                 }),
             0);
    QCOMPARE(seen.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const Seen &s = seen.at(i);
        const QString at = QStringLiteral("window %1x%2: Save at %3,%4 in a viewport of %5x%6")
                                   .arg(cases.at(i).first.width())
                                   .arg(cases.at(i).first.height())
                                   .arg(s.save.x())
                                   .arg(s.save.y())
                                   .arg(s.viewport.width())
                                   .arg(s.viewport.height());
        QVERIFY2(s.dockBars == 1, qPrintable(at));
        QVERIFY2(s.viewport.contains(s.save), qPrintable(at));
        QVERIFY2(s.pageHeight == s.viewport.height(), qPrintable(at));
        const int viewerBars = cases.at(i).second;
        QVERIFY2(viewerBars < 0 || s.viewerBars == viewerBars, qPrintable(at));
    }
}

// Every engine's saved knobs land in the file, values from the old file kept,
// and a second save writes the same map.
void tst_Orvanto::saveWritesEveryEngine()
{
    const QString path
            = write("save.conf", "# comment\n{ \"relocator\": { \"posX\": 1.5 },"
                                 " \"FreeD_Sender\": { \"host\": \"127.0.0.1\", \"port\": 4100 },"
                                 " \"noSuchEngine\": { \"x\": 1 } }\n");
    QVariant first;
    QVariant second;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     QMetaObject::invokeMethod(page(true)->saveButton(), "click");
                     first = ConfigFiles::read(path);
                     page(true)->saveButton()->click();
                     second = ConfigFiles::read(path);
                 }),
             0);
    const QVariantMap map = first.toMap();
    QCOMPARE(second, first);
    for (const char *engine :
         { "fileReader", "relocator", "jointSelectorFreeD", "FreeD_Sender", "viewer" })
        QVERIFY2(map.contains(engine), engine);
    QVERIFY(!map.contains("noSuchEngine"));
    QCOMPARE(map.value("relocator").toMap().value("posX").toDouble(), 1.5);
    QCOMPARE(map.value("FreeD_Sender").toMap().value("port").toInt(), 4100);
    QCOMPARE(map.value("FreeD_Sender").toMap().value("onlyValid").toBool(), true);
    QVERIFY(!ConfigFiles::contents(path).contains("comment"));
}

void tst_Orvanto::saveDuringShutDownIsIgnored()
{
    const QByteArray text = "{ \"relocator\": { \"posX\": 1.5 } }\n";
    const QString path = write("shut.conf", text);
    bool enabledAfterClose = true;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     mainWindow()->close();
                     enabledAfterClose = page(true)->saveButton()->isEnabled();
                     page(true)->saveButton()->click();
                     QMetaObject::invokeMethod(page(true), "saveRequested");
                 }),
             0);
    QVERIFY(!enabledAfterClose);
    QCOMPARE(ConfigFiles::contents(path), text);
}

// A path that exists but cannot be read as a file: the program starts on
// defaults, and Save would replace what is there with them.
void tst_Orvanto::unreadableFileIsNeverOverwritten()
{
    const QString path = dir->filePath("folder.conf");
    QVERIFY(QDir(dir->path()).mkdir("folder.conf"));
    Flow::MessageLog log;
    bool enabled = true;
    QString outcome;
    QColor colour;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     enabled = page(true)->saveButton()->isEnabled();
                     outcome = outcomeOf(page(true)->saveStatus());
                     colour = colourOf(page(true)->saveStatus());
                     QMetaObject::invokeMethod(page(true), "saveRequested");
                 }),
             0);
    QCOMPARE(log.count(QtWarningMsg, "Failed to open configuration file!"), 1);
    QVERIFY(!enabled);
    // Why Save is greyed out shows under it, as a warning, as the log says it.
    const QString reason
            = "Saving is off for this run: it would replace the unreadable file \"" + path + '"';
    QCOMPARE(outcome, reason);
    QCOMPARE(log.count(QtWarningMsg, reason), 1);
    QCOMPARE(colour, warningColour());
    QCOMPARE(log.count(QtWarningMsg, "Not saved"), 1);
    QVERIFY(QFileInfo(path).isDir());
}

void tst_Orvanto::missingFileIsCreatedBySave()
{
    const QString path = dir->filePath("new.conf");
    Flow::MessageLog log;
    QCOMPARE(run({ "--CONFIG=" + path }, [&] { page(true)->saveButton()->click(); }), 0);
    QCOMPARE(log.count(QtWarningMsg, "Failed to open configuration file!"), 1);
    const QVariantMap map = ConfigFiles::read(path).toMap();
    QVERIFY(map.contains("fileReader"));
    QVERIFY(map.contains("viewer"));
    QVERIFY(!map.contains("relocator"));
}

void tst_Orvanto::topValueThatIsNoMapTurnsSavingOff_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("map");
    QTest::newRow("list") << QByteArray("[ { \"relocator\": {} } ]\n") << false;
    QTest::newRow("string") << QByteArray("'relocator'\n") << false;
    QTest::newRow("number") << QByteArray("12\n") << false;
    QTest::newRow("null") << QByteArray("null\n") << false;
    QTest::newRow("map") << QByteArray("{ \"relocator\": {} }\n") << true;
    // What follows the top value is not read: stored files may end so.
    QTest::newRow("map with text after it")
            << QByteArray("{ \"relocator\": {} } and [ more\n") << true;
}

// A file that holds something else than a map starts the program on
// defaults, as an unreadable one does, and Save must not replace the file
// with them.
void tst_Orvanto::topValueThatIsNoMapTurnsSavingOff()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, map);
    const QString path = write("top.conf", text);
    Flow::MessageLog log;
    bool enabled = !map;
    QStringList engineTitles;
    QString outcome;
    QColor colour;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     enabled = page(true)->saveButton()->isEnabled();
                     engineTitles = titles(page(true));
                     outcome = outcomeOf(page(true)->saveStatus());
                     colour = colourOf(page(true)->saveStatus());
                     QMetaObject::invokeMethod(page(true), "saveRequested");
                 }),
             0);
    QCOMPARE(log.count(QtWarningMsg, "Configuration file holds no map at its top"), map ? 0 : 1);
    const QString reason = "Saving is off for this run: it would replace the file whose top value "
                           "is not a map \""
                           + path + '"';
    QCOMPARE(log.count(QtWarningMsg, reason), map ? 0 : 1);
    QCOMPARE(enabled, map);
    // Shown under Save from the start, as a warning.
    QCOMPARE(outcome, map ? QString() : reason);
    QVERIFY(map || colour == warningColour());
    QCOMPARE(engineTitles.contains("Relocator"), map);
    QCOMPARE(ConfigFiles::contents(path) == text, !map);
    QCOMPARE(ConfigFiles::read(path).toMap().contains("viewer"), map);
}

// Save disables itself while it works: the focus must not pass on to the
// viewer's sliders, where the arrow keys would move the view.
void tst_Orvanto::focusStaysOnSave()
{
    const QString path = write("focus.conf", "{}\n");
    QString focused;
    QVariant saved;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     mainWindow()->activateWindow();
                     QVERIFY(QTest::qWaitForWindowActive(mainWindow()));
                     QPushButton *save = page(true)->saveButton();
                     QTest::mouseClick(save, Qt::LeftButton);
                     saved = ConfigFiles::read(path);
                     const QWidget *widget = QApplication::focusWidget();
                     focused = widget == save ? QString("Save")
                               : widget       ? widget->metaObject()->className()
                                              : QString("nothing");
                 }),
             0);
    QVERIFY(saved.toMap().contains("viewer"));
    QCOMPARE(focused, QString("Save"));
}

// What the log says of a save shows under Save too, from the first save on:
// a failure with its reason, then the save that works after it, each whole,
// and as the tooltip.
void tst_Orvanto::saveOutcomeShowsUnderSave()
{
    const QString path = dir->filePath("missing/orvanto.conf");
    Flow::MessageLog log;
    bool shownAtStart = true;
    QString failure;
    QString success;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     QLabel *status = page(true)->saveStatus();
                     shownAtStart = status->isVisible();
                     page(true)->saveButton()->click();
                     settle();
                     failure = outcomeOf(status);
                     QVERIFY(QDir(dir->path()).mkdir("missing"));
                     page(true)->saveButton()->click();
                     settle();
                     success = outcomeOf(status);
                 }),
             0);
    QVERIFY(!shownAtStart);
    const QString quoted = '"' + path + '"';
    QCOMPARE(failure, "Failed to create config file " + quoted + " \"No such file or directory\"");
    QCOMPARE(log.count(QtCriticalMsg, failure), 1);
    QCOMPARE(success, "Configuration was saved in " + quoted);
    QCOMPARE(log.count(QtDebugMsg, success), 1);
}

void tst_Orvanto::outcomeFormsLookApart_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("warning");
    QTest::newRow("saved") << true << false;
    QTest::newRow("not saved") << false << false;
    QTest::newRow("saved with a warning") << true << true;
    QTest::newRow("not saved, with a warning") << false << true;
}

// Each form of outcome under Save in a colour of its own, whatever came
// before it: a success in the page's text colour, a failure in its bright
// one, a warning in one that is neither, and drawn so.
void tst_Orvanto::outcomeFormsLookApart()
{
    QFETCH(bool, success);
    QFETCH(bool, warning);
    OrvantoConfigWidget page;
    page.complete(true);
    page.resize(400, 100);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QLabel *status = page.saveStatus();
    const QColor text = page.palette().color(QPalette::WindowText);
    const QColor bright = page.palette().color(QPalette::BrightText);
    QVERIFY(text != bright);
    const QString message = "Configuration was saved in \"/tmp/x.conf\"";
    for (const QPair<bool, bool> &before :
         QList<QPair<bool, bool>>{ { true, false }, { false, false }, { true, true } }) {
        page.showSaveResult(before.first, "before", before.second);
        page.showSaveResult(success, message, warning);
        const QString after = QStringLiteral("after %1%2")
                                      .arg(before.first ? "a success" : "a failure")
                                      .arg(before.second ? " with a warning" : "");
        QCOMPARE(outcomeOf(status), message);
        const QColor colour = colourOf(status);
        if (warning)
            QVERIFY2(colour != text && colour != bright, qPrintable(after));
        else
            QVERIFY2(colour == (success ? text : bright), qPrintable(after));
        const QImage drawn = status->grab().toImage();
        bool found = false;
        for (int y = 0; y < drawn.height() && !found; ++y) {
            for (int x = 0; x < drawn.width() && !found; ++x)
                found = drawn.pixelColor(x, y) == colour;
        }
        QVERIFY2(found, qPrintable(after));
    }
}

void tst_Orvanto::saveAndItsOutcomeStayInView_data()
{
    QTest::addColumn<QSize>("size"); // as resizeMainWindow takes it
    QTest::addColumn<QString>("folder"); // where the file is saved
    // A name that makes both outcomes, which name it, two or three lines long.
    const QString longFolder = "configurations-of-studio-4-for-the-camera-tracking-rig";
    QTest::newRow("the window's own size") << QSize(0, 0) << "saves";
    QTest::newRow("1600x1000") << QSize(1600, 1000) << "saves";
    QTest::newRow("the smallest size") << QSize(1, 1) << "saves";
    QTest::newRow("the lowest height at the window's own width") << QSize(0, 1) << "saves";
    QTest::newRow("long outcomes at the window's own size") << QSize(0, 0) << longFolder;
    QTest::newRow("long outcomes at the smallest size") << QSize(1, 1) << longFolder;
}

// Wherever Save is, it stays there and in view when a save's outcome shows
// under it, and so does the whole outcome: a failure and then a success, at
// sizes down to the window's smallest, with the dock's one scroll bar.
void tst_Orvanto::saveAndItsOutcomeStayInView()
{
    QFETCH(QSize, size);
    QFETCH(QString, folder);
    // Saved into a folder that is taken away and made again, so that a
    // failure comes first.
    const QDir saves(dir->filePath(folder));
    QVERIFY(saves.mkpath("."));
    const QString path = write(folder + "/all.conf", everyEngine);
    QStringList seen;
    const auto look = [&](const QString &when, const QRect &save) {
        const OrvantoConfigWidget *engines = page(true);
        const QPushButton *button = engines->saveButton();
        const QRect now(button->mapTo(mainWindow(), QPoint()), button->size());
        if (now != save)
            seen.append(when + QStringLiteral(": Save moved to %1,%2").arg(now.x()).arg(now.y()));
        const QString saveHidden = hiddenPart(button);
        if (!saveHidden.isEmpty())
            seen.append(when + ": Save " + saveHidden);
        const QString outcomeCut = cutOf(engines->saveStatus());
        if (!when.startsWith("before") && !outcomeCut.isEmpty())
            seen.append(when + ": outcome " + outcomeCut);
        const int bars = verticalBarsIn(dockOf(engines));
        if (bars != 1)
            seen.append(when + QStringLiteral(": %1 scroll bars").arg(bars));
    };
    QStringList outcomes;
    QSize own;
    QSize shown;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     OrvantoMainWidget *window = mainWindow();
                     QPushButton *button = page(true)->saveButton();
                     QVERIFY(dockOf(button));
                     settle();
                     own = window->size();
                     resizeMainWindow(size);
                     shown = window->size();
                     const QString at
                             = QStringLiteral(" at %1x%2").arg(shown.width()).arg(shown.height());
                     const QRect save(button->mapTo(window, QPoint()), button->size());
                     look("before saving" + at, save);
                     QVERIFY(QDir(saves).removeRecursively());
                     button->click();
                     settle();
                     outcomes.append(page(true)->saveStatus()->toolTip());
                     look("after a failed save" + at, save);
                     QVERIFY(saves.mkpath("."));
                     button->click();
                     settle();
                     outcomes.append(page(true)->saveStatus()->toolTip());
                     look("after a save" + at, save);
                 }),
             0);
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join("; ")));
    // The smallest rows are lower than the window's own size.
    QVERIFY(size.height() != 1 || shown.height() < own.height());
    QVERIFY(shown.width() <= std::max(own.width(), size.width()));
    QCOMPARE(outcomes.size(), 2);
    QVERIFY2(outcomes.at(0).startsWith("Failed to create"), qPrintable(outcomes.at(0)));
    QVERIFY2(outcomes.at(1).startsWith("Configuration was saved"), qPrintable(outcomes.at(1)));
}

void tst_Orvanto::outcomeIsShownWhole_data()
{
    QTest::addColumn<QSize>("size"); // as resizeMainWindow takes it
    QTest::addColumn<QString>("message"); // shown after start-up; none: saving is off
    QTest::addColumn<bool>("warning");
    // Longer than the room kept under Save.
    const QString setIdWarning = "Configuration was saved in \"/srv/studio-4/" + wideName + '/'
                                 + wideName
                                 + ".conf\": set-user-id and set-group-id could not be kept";
    const QString success = "Configuration was saved in \"/tmp/a.conf\"";
    for (const QPair<const char *, QSize> &at : QList<QPair<const char *, QSize>>{
                 { "the window's own size", QSize(0, 0) }, { "the smallest size", QSize(1, 1) } }) {
        QTest::addRow("the reason saving is off at %s", at.first) << at.second << QString() << true;
        QTest::addRow("a set-id warning with a long path at %s", at.first)
                << at.second << setIdWarning << true;
        QTest::addRow("a short success at %s", at.first) << at.second << success << false;
    }
}

// The outcome under Save is shown whole, its lines wrapped at the dock's
// width and a path wider than a line broken, Save and the outcome in view;
// a short outcome after it leaves Save where it was.
void tst_Orvanto::outcomeIsShownWhole()
{
    QFETCH(QSize, size);
    QFETCH(QString, message);
    QFETCH(bool, warning);
    // A folder as the file: saving is off, and the reason names the path.
    const QString folder = wideName + ".conf";
    const QString path
            = message.isEmpty() ? dir->filePath(folder) : write("whole.conf", everyEngine);
    QVERIFY(!message.isEmpty() || QDir(dir->path()).mkdir(folder));
    const QString reason
            = "Saving is off for this run: it would replace the unreadable file \"" + path + '"';
    const QString shorter = "Not saved: engines missing from the configuration";
    QString outcome;
    QString saveHidden;
    int bars = -1;
    QString after;
    QString saveMoved;
    QCOMPARE(run({ "-c", path },
                 [&] {
                     OrvantoConfigWidget *engines = page(true);
                     settle();
                     resizeMainWindow(size);
                     if (!message.isEmpty()) {
                         engines->showSaveResult(true, message, warning);
                         settle();
                     }
                     const QPushButton *button = engines->saveButton();
                     outcome = outcomeOf(engines->saveStatus());
                     saveHidden = hiddenPart(button);
                     bars = verticalBarsIn(dockOf(engines));
                     const QPoint save = button->mapTo(mainWindow(), QPoint());
                     engines->showSaveResult(false, shorter);
                     settle();
                     after = outcomeOf(engines->saveStatus());
                     const QPoint now = button->mapTo(mainWindow(), QPoint());
                     if (now != save)
                         saveMoved = QStringLiteral("from %1,%2 to %3,%4")
                                             .arg(save.x())
                                             .arg(save.y())
                                             .arg(now.x())
                                             .arg(now.y());
                 }),
             0);
    QCOMPARE(outcome, message.isEmpty() ? reason : message);
    QVERIFY2(saveHidden.isEmpty(), qPrintable(saveHidden));
    QCOMPARE(bars, 1);
    QCOMPARE(after, shorter);
    QVERIFY2(saveMoved.isEmpty(), qPrintable(saveMoved));
}

// Keys and knob names that nothing takes are lost at the next save: each is
// named at start-up, in whichever factory its engine would live; the keys
// that are taken are not. A numbered series still stops at its first gap.
void tst_Orvanto::unusedKeysAreNamedAtLoad()
{
    const QString path = write(
            "unused.conf",
            "{ \"OrvantoSender2\": {}, \"relocatr\": { \"posX\": 1 },"
            " \"relocator\": { \"posX\": 1.5, \"posx\": 2 }, \"FreeD_Sender\": { \"port\": 4100 },"
            " \"fileWriter\": { \"fileBase\": \"take-\", \"record\": false, \"recrd\": true },"
            " \"viewer\": {} }\n");
    Flow::MessageLog log;
    QStringList engineTitles;
    QCOMPARE(run({ "-c", path }, [&] { engineTitles = titles(page(true)); }), 0);
    QCOMPARE(log.count(QtWarningMsg, "names no engine"), 2);
    QCOMPARE(log.count(QtWarningMsg, "key \"OrvantoSender2\" names no engine"), 1);
    QCOMPARE(log.count(QtWarningMsg, "key \"relocatr\" names no engine"), 1);
    QCOMPARE(log.count(QtWarningMsg, "names no knob"), 2);
    QCOMPARE(log.count(QtWarningMsg, "key \"posx\" of engine \"relocator\" names no knob"), 1);
    QCOMPARE(log.count(QtWarningMsg, "key \"recrd\" of engine \"fileWriter\" names no knob"), 1);
    QVERIFY(!engineTitles.contains("Sender "));
}

// Thousands of keys that nothing takes: the first few are named, the rest
// counted in one line.
void tst_Orvanto::floodOfUnusedKeysIsCounted()
{
    const int perKind = 10000;
    QByteArray text = "{ \"relocator\": { \"posX\": 1";
    for (int i = 0; i < perKind; ++i)
        text += ", \"knob" + QByteArray::number(i) + "\": 1";
    text += " }";
    for (int i = 0; i < perKind; ++i)
        text += ", \"engine" + QByteArray::number(i) + "\": {}";
    const QString path = write("flood.conf", text + " }\n");
    Flow::MessageLog log;
    QCOMPARE(run({ "-c", path }, [] {}), 0);
    const int named = log.count(QtWarningMsg, "names no engine: it is ignored")
                      + log.count(QtWarningMsg, "names no knob: it is ignored");
    QVERIFY2(named > 0 && named <= 100, qPrintable(QString::number(named)));
    QCOMPARE(log.count(QtWarningMsg, "more keys that name no engine or no knob"), 1);
    QCOMPARE(log.count(QtWarningMsg,
                       QStringLiteral("Configuration has %1 more keys that name no engine or no "
                                      "knob: they are ignored and a save drops them")
                               .arg(2 * perKind - named)),
             1);
}

void tst_Orvanto::changedValuesAreNamedAtLoad_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written"); // as in the file
    QTest::addColumn<QString>("used"); // as a save would write it; empty: as written
    const auto row
            = [](const char *name, const char *engine, const char *key, const char *written,
                 const char *used) { QTest::newRow(name) << engine << key << written << used; };
    row("int in its range", "FreeD_Sender", "port", "4100", "");
    row("int written as a whole double", "FreeD_Sender", "port", "4100.0", "");
    row("int above its range", "FreeD_Sender", "port", "70000", "65535");
    row("int below its range", "FreeD_Sender", "port", "-1", "0");
    row("int from a word", "FreeD_Sender", "port", "'abc'", "0");
    row("int from a fraction", "FreeD_Sender", "port", "2.5", "3");
    row("int from null", "FreeD_Sender", "port", "null", "0");
    row("float", "relocator", "posX", "1.5", "");
    row("float written as an int", "relocator", "posX", "2", "");
    row("float above its range", "fileReader", "frequency", "5000", "60");
    row("bool", "FreeD_Sender", "onlyValid", "false", "");
    row("bool from a number", "FreeD_Sender", "onlyValid", "0", "false");
    row("bool from a word", "FreeD_Sender", "onlyValid", "'no'", "true");
    row("enum item", "OrvantoSender", "panAxis", "'y'", "");
    row("enum from a bool", "OrvantoSender", "panAxis", "true", "\"y\"");
    row("enum not an item", "OrvantoSender", "panAxis", "'w'", "\"z\"");
    row("enum refused by its engine", "OrvantoSender", "panAxis", "'-x'", "\"z\"");
    row("string", "FreeD_Sender", "host", "'127.0.0.1'", "");
    row("string refused by its engine", "FreeD_Sender", "host", "'no host'", "\"\"");
}

// A value that its knob clamps, converts or refuses is named once at load,
// with what was written and what the knob uses instead (what a save would
// write); a value taken as written is not.
void tst_Orvanto::changedValuesAreNamedAtLoad()
{
    QFETCH(QString, engine);
    QFETCH(QString, key);
    QFETCH(QString, written);
    QFETCH(QString, used);
    const QString path
            = write("values.conf",
                    QStringLiteral("{ '%1': { '%2': %3 } }\n").arg(engine, key, written).toUtf8());
    Flow::MessageLog log;
    QCOMPARE(run({ "-c", path }, [] {}), 0);
    const QString writtenText = QString(written).replace('\'', '"'); // as the writer quotes
    QCOMPARE(log.count(QtWarningMsg, "which its knob cannot take"), used.isEmpty() ? 0 : 1);
    if (!used.isEmpty())
        QCOMPARE(log.count(QtWarningMsg,
                           QStringLiteral("Configuration key \"%1\" of engine \"%2\" holds %3 "
                                          "which its knob cannot take: it uses %4")
                                   .arg(key, engine, writtenText, used)),
                 1);
}

QTEST_MAIN(tst_Orvanto)
#include "tst_orvanto.moc"
