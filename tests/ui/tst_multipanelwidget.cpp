/*
 * Tests MultiPanelWidget, which collects engine panels and shows each through a form loaded from a
 * .ui file. The pages are laid out as tabs, a tool box, a list beside a stacked widget, or group
 * boxes in a scroll area arranged as a column or a row. form() writes each form into a temporary
 * directory with one spin box bound to the knob "n". panel() makes a test engine whose int knob
 * "n" holds a given number, so the spin box on each page shows which panel it belongs to. The
 * tests cover titles and selection in each layout, sizing from the largest form, adding and
 * removing from a worker thread, skipping bad forms, close as a request, form ownership, and how a
 * column shares its height.
 */
#include "FlowFixture.h"

#include "IntKnob.h"
#include "MultiPanelWidget.h"
#include "PanelScrollArea.h"
#include "PanelWidget.h"
#include "WindowShows.h"

#include <QGroupBox>
#include <QLayout>
#include <QListWidget>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace Media;

// Each private slot runs as one test function. The fixture's graph supplies the main factory and
// the worker factories on which engines are made.
class tst_MultiPanelWidget : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void initTestCase();

    void pagesInEveryLayout_data();
    void pagesInEveryLayout();
    void largestFormSize_data();
    void largestFormSize();
    void completeShowsNoWindow_data();
    void completeShowsNoWindow();
    void additionsFromAnotherThread();
    void badFormsAreSkipped();
    void removedPanelTakesItsPage_data();
    void removedPanelTakesItsPage();
    void layoutIsBuiltOnce();
    void closeOnlyRequests();
    void formsOwnedWithoutComplete();
    void columnIsNeverNarrowerThanContent();
    void roomGoesToFormsThatUseIt_data();
    void roomGoesToFormsThatUseIt();

private:
    // A form declaring w x h with a spin box for the knob "n"; with growing,
    // a text area below it that takes any room it gets.
    QString form(const QString &name, int w, int h, bool growing = false);
    // An engine whose panel holds the int knob "n" = value.
    Ptr<Panel> panel(const Ptr<Factory> &factory, int value);
    // Pages are counted in the order panelWidgets() lists them. A page index past the end gives
    // nullptr.
    QSpinBox *spinBoxOf(MultiPanelWidget &multi, int page);

    // Holds every generated form. A second form() call with the same name overwrites the earlier
    // file.
    QTemporaryDir dir;
};

void tst_MultiPanelWidget::initTestCase()
{
    // Every form() call below writes into this directory, so it must exist.
    QVERIFY(dir.isValid());
}

// Returns an empty path if the file cannot be created. The template fills in the name as class and
// widget name, the width and height as the declared geometry, and with growing an extra text-edit
// row.
QString tst_MultiPanelWidget::form(const QString &name, int w, int h, bool growing)
{
    const QString path = dir.filePath(name + ".ui");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>%1</class>
 <widget class="QWidget" name="%1">
  <property name="geometry"><rect><x>0</x><y>0</y><width>%2</width><height>%3</height></rect></property>
  <layout class="QFormLayout" name="formLayout">
   <item row="0" column="1">
    <widget class="QSpinBox" name="n">
     <property name="accessibleName"><string notr="true">knob n</string></property>
    </widget>
   </item>%4
  </layout>
 </widget>
</ui>
)")
                       .arg(name)
                       .arg(w)
                       .arg(h)
                       .arg(growing ? QStringLiteral(R"(
   <item row="1" column="1"><widget class="QPlainTextEdit" name="notes"/></item>)")
                                    : QString())
                       .toUtf8());
    return path;
}

// The engine is made through graph->make on the given factory and named "engine" plus the value.
// For example, value 2 gives "engine2" with n = 2.
Ptr<Panel> tst_MultiPanelWidget::panel(const Ptr<Factory> &factory, int value)
{
    const Ptr<TestEngine> engine = graph->make<TestEngine>(factory, [&] {
        auto *made = new TestEngine(QStringLiteral("engine%1").arg(value), factory, {}, {});
        new IntKnob(QStringLiteral("n"), value, made->panel);
        return made;
    });
    Ptr<Panel> p;
    // The panel is read in the engine's thread.
    Flow::runIn(engine.data(), [&] { p = engine->panel; });
    return p;
}

QSpinBox *tst_MultiPanelWidget::spinBoxOf(MultiPanelWidget &multi, int page)
{
    const QList<PanelWidget *> panels = multi.panelWidgets();
    // findChild searches the whole form, which holds exactly one spin box.
    return page < panels.size() ? panels.at(page)->root()->findChild<QSpinBox *>() : nullptr;
}

void tst_MultiPanelWidget::pagesInEveryLayout_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("tabs") << int(MultiPanelWidget::TabLayout);
    QTest::newRow("column") << int(MultiPanelWidget::VerticalLayout);
    QTest::newRow("row") << int(MultiPanelWidget::HorizontalLayout);
    QTest::newRow("tool box") << int(MultiPanelWidget::ToolBoxLayout);
    QTest::newRow("list") << int(MultiPanelWidget::ListLayout);
}

void tst_MultiPanelWidget::pagesInEveryLayout()
{
    QFETCH(int, mode);
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
    const QString path = form(QStringLiteral("Form"), 100, 50);
    MultiPanelWidget multi(mode);
    const Ptr<Panel> first = panel(worker, 1);
    const Ptr<Panel> second = panel(worker, 2);
    multi.addPanel(first, path, QStringLiteral("First"));
    multi.addPanel(second, path, QStringLiteral("Second"));
    multi.complete();
    // complete() alone must not show the widget.
    QVERIFY(!multi.isVisible()); // no page holds it yet
    QCOMPARE(multi.panelWidgets().size(), 2);
    // The second page shows 2, so the forms are bound to their panels in the order they were
    // added.
    QCOMPARE(spinBoxOf(multi, 1)->value(), 2);
    QWidget *secondForm = multi.panelWidgets().at(1)->root();
    // Selects the second panel's page. Each layout below checks that its current widget is the
    // second form.
    multi.showPanel(second);

    const QStringList titles{ "First", "Second" };
    switch (mode) {
    case MultiPanelWidget::TabLayout: {
        auto *tabs = multi.findChild<QTabWidget *>();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(1), titles.at(1));
        QCOMPARE(tabs->currentWidget(), secondForm);
        // With tabs not on top, the tabs move to the west side.
        multi.setTabsOnTop(false);
        QCOMPARE(tabs->tabPosition(), QTabWidget::West);
        break;
    }
    case MultiPanelWidget::ToolBoxLayout: {
        auto *box = multi.findChild<QToolBox *>();
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), titles.at(0));
        QCOMPARE(box->currentWidget(), secondForm);
        break;
    }
    case MultiPanelWidget::ListLayout: {
        auto *list = multi.findChild<QListWidget *>();
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), titles.at(1));
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(multi.findChild<QStackedWidget *>()->currentWidget(), secondForm);
        break;
    }
    // Column and row modes use one group box per page inside a scroll area. Scrolling is enabled
    // only along the direction the pages run.
    default: {
        const QList<QGroupBox *> boxes = multi.findChildren<QGroupBox *>();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0)->title(), titles.at(0));
        QCOMPARE(secondForm->parentWidget(), boxes.at(1));
        auto *area = multi.findChild<PanelScrollArea *>();
        QVERIFY(area);
        const bool vertical = mode == MultiPanelWidget::VerticalLayout;
        QCOMPARE(area->verticalScrollBarPolicy(),
                 vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->horizontalScrollBarPolicy(),
                 vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        QVERIFY(area->widgetResizable());
        break;
    }
    }
}

void tst_MultiPanelWidget::largestFormSize_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inPage");
    QTest::newRow("tabs alone") << int(MultiPanelWidget::TabLayout) << false;
    QTest::newRow("tabs in a page") << int(MultiPanelWidget::TabLayout) << true;
    QTest::newRow("list alone") << int(MultiPanelWidget::ListLayout) << false;
    QTest::newRow("list in a page") << int(MultiPanelWidget::ListLayout) << true;
}

// The page that holds the forms: the largest form plus 20 either way, on the
// widget itself, not only in the figures.
void tst_MultiPanelWidget::largestFormSize()
{
    QFETCH(int, mode);
    QFETCH(bool, inPage);
    QWidget page;
    // Within a page, the page owns the widget; alone, the scoped pointer deletes it.
    MultiPanelWidget *multi = new MultiPanelWidget(mode, inPage ? &page : nullptr);
    const QScopedPointer<MultiPanelWidget> alone(inPage ? nullptr : multi);
    multi->addPanel(panel(graph->main, 1), form(QStringLiteral("A"), 222, 202),
                    QStringLiteral("A"));
    multi->addPanel(panel(graph->main, 2), form(QStringLiteral("B"), 300, 150),
                    QStringLiteral("B"));
    // Width and height are maximised separately: max(222, 300) = 300 and max(202, 150) = 202. No
    // single form is 300x202.
    QCOMPARE(multi->largestFormSize(), QSize(300, 202));
    multi->complete();
    QWidget *holder = mode == MultiPanelWidget::TabLayout
                              ? static_cast<QWidget *>(multi->findChild<QTabWidget *>())
                              : multi->findChild<QStackedWidget *>();
    // The holder receives the largest size plus 20 in each direction, 300 + 20 by 202 + 20.
    QCOMPARE(holder->size(), QSize(320, 222));
}

void tst_MultiPanelWidget::completeShowsNoWindow_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inPage");
    // Covers every mode value from 0 to 5, both without a parent and inside a page.
    for (int mode = 0; mode <= 5; ++mode) {
        QTest::addRow("mode %d alone", mode) << mode << false;
        QTest::addRow("mode %d in a page", mode) << mode << true;
    }
}

// Completing flashes up no window: a widget that has no parent yet is shown
// with the page that takes it in, as the configuration pages do.
void tst_MultiPanelWidget::completeShowsNoWindow()
{
    QFETCH(int, mode);
    QFETCH(bool, inPage);
    const QString path = form(QStringLiteral("Form"), 100, 50);
    QWidget page;
    auto *multi = new MultiPanelWidget(mode, inPage ? &page : nullptr);
    // The layout is not yet set on the page, so a parentless widget still has no parent here.
    auto *layout = new QVBoxLayout;
    layout->addWidget(multi);
    // windows.shown collects the widgets shown as windows from this point on.
    const TestSupport::WindowShows windows;
    multi->addPanel(panel(graph->main, 1), path, QStringLiteral("Page"));
    multi->complete();
    QCOMPARE(windows.shown.size(), 0);
    // Setting the layout on the page reparents the widget into the page if it had no parent.
    page.setLayout(layout);
    page.show();
    // The only window shown is the page itself.
    QCOMPARE(windows.shown.size(), 1);
    QCOMPARE(windows.shown.first().data(), &page);
    QVERIFY(multi->isVisible());
    // The form is checked for visibility only for modes up to the list layout.
    if (mode <= MultiPanelWidget::ListLayout)
        QVERIFY(multi->panelWidgets().first()->root()->isVisible());
}

void tst_MultiPanelWidget::additionsFromAnotherThread()
{
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
    const QString path = form(QStringLiteral("Form"), 100, 50);
    QWidget page;
    page.show();
    // Declared after page, so it is destroyed first and the page does not delete it a second time.
    MultiPanelWidget multi(MultiPanelWidget::TabLayout, &page);
    const Ptr<Panel> panels[] = { panel(worker, 1), panel(worker, 2), panel(worker, 3) };
    // Both addPanel and complete are called from the worker thread. The pages appear later in the
    // GUI thread, which is why QTRY_COMPARE waits for them.
    Flow::runIn(worker.data(), [&] {
        for (int i = 0; i < 3; ++i)
            multi.addPanel(panels[i], path, QStringLiteral("Page %1").arg(i + 1));
        multi.complete();
    });
    auto *tabs = multi.findChild<QTabWidget *>();
    QTRY_COMPARE(tabs->count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(tabs->tabText(i), QStringLiteral("Page %1").arg(i + 1));
        QCOMPARE(spinBoxOf(multi, i)->value(), i + 1);
    }
    QVERIFY(multi.isVisible());
}

void tst_MultiPanelWidget::badFormsAreSkipped()
{
    const Flow::MessageLog log;
    const QString garbage = dir.filePath(QStringLiteral("garbage.ui"));
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Truncated XML makes the loader fail with a reason.
    file.write("<ui version=\"4.0\"><widget class=");
    file.close();
    MultiPanelWidget multi(MultiPanelWidget::TabLayout);
    // One input fails in each way: a missing resource, an unparsable file, a null panel, and then
    // one good form. Each failure must be logged once and produce no page.
    multi.addPanel(panel(graph->main, 1), QStringLiteral(":NoSuchEngine.ui"), QStringLiteral("A"));
    multi.addPanel(panel(graph->main, 2), garbage, QStringLiteral("B"));
    multi.addPanel(Ptr<Panel>(), form(QStringLiteral("C"), 10, 10), QStringLiteral("C"));
    multi.addPanel(panel(graph->main, 4), form(QStringLiteral("D"), 10, 10), QStringLiteral("D"));
    multi.complete();
    QCOMPARE(log.count(QtCriticalMsg, "Cannot open UI file \":NoSuchEngine.ui\""), 1);
    const QStringList lines = log.lines().filter(QStringLiteral("Cannot load UI file"));
    QCOMPARE(lines.size(), 1);
    // The load error names the file path it failed on.
    QVERIFY(lines.first().contains(garbage));
    // The loader's reason follows the path.
    QVERIFY(lines.first().size()
            > QStringLiteral("Cannot load UI file \"%1\"").arg(garbage).size());
    // The null panel is reported once, with no page made for it.
    QCOMPARE(log.count(QtCriticalMsg, "No panel for UI file"), 1);
    auto *tabs = multi.findChild<QTabWidget *>();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("D"));
}

void tst_MultiPanelWidget::removedPanelTakesItsPage_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("tabs") << int(MultiPanelWidget::TabLayout);
    QTest::newRow("tool box") << int(MultiPanelWidget::ToolBoxLayout);
    QTest::newRow("list") << int(MultiPanelWidget::ListLayout);
    QTest::newRow("column") << int(MultiPanelWidget::VerticalLayout);
}

void tst_MultiPanelWidget::removedPanelTakesItsPage()
{
    QFETCH(int, mode);
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
    const QString path = form(QStringLiteral("Form"), 100, 50);
    MultiPanelWidget multi(mode);
    const Ptr<Panel> panels[] = { panel(worker, 1), panel(worker, 2), panel(worker, 3) };
    for (int i = 0; i < 3; ++i)
        multi.addPanel(panels[i], path, QStringLiteral("Page %1").arg(i + 1));
    multi.complete();
    // The third form is kept to check that it is selected once the second page is gone.
    QWidget *third = multi.panelWidgets().at(2)->root();
    const Ptr<Panel> removed = panels[1];
    // The engine is removed in its own thread. The page disappears later in the GUI thread, so the
    // next line waits.
    Flow::runIn(worker.data(), [&] { removed->engine->remove(); });
    QTRY_COMPARE(multi.panelWidgets().size(), 2);
    // Its panel widget went with the form: nothing to show, nothing to crash.
    multi.showPanel(removed);
    // The third panel now sits at index 1, since the removed page no longer counts.
    multi.showPanel(panels[2]);
    switch (mode) {
    case MultiPanelWidget::TabLayout:
        QCOMPARE(multi.findChild<QTabWidget *>()->count(), 2);
        QCOMPARE(multi.findChild<QTabWidget *>()->currentWidget(), third);
        break;
    case MultiPanelWidget::ToolBoxLayout:
        QCOMPARE(multi.findChild<QToolBox *>()->count(), 2);
        QCOMPARE(multi.findChild<QToolBox *>()->currentWidget(), third);
        break;
    case MultiPanelWidget::ListLayout: {
        auto *list = multi.findChild<QListWidget *>();
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), QStringLiteral("Page 3"));
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(multi.findChild<QStackedWidget *>()->currentWidget(), third);
        // Selecting row 0 in the list switches the stacked widget to the first remaining form.
        list->setCurrentRow(0);
        QCOMPARE(multi.findChild<QStackedWidget *>()->currentWidget(),
                 multi.panelWidgets().at(0)->root());
        break;
    }
    default:
        // The group box keeps its title; its form is gone.
        QCOMPARE(multi.findChildren<QGroupBox *>().size(), 3);
        QCOMPARE(multi.findChildren<QSpinBox *>().size(), 2);
        break;
    }
}

void tst_MultiPanelWidget::layoutIsBuiltOnce()
{
    const Flow::MessageLog log;
    const Ptr<Factory> worker = graph->startWorker(QStringLiteral("worker"));
    const QString path = form(QStringLiteral("Form"), 100, 50);
    MultiPanelWidget multi(MultiPanelWidget::ListLayout);
    multi.addPanel(panel(worker, 1), path, QStringLiteral("One"));
    multi.complete();
    // This layout is built by the first complete() call and must survive the second.
    QLayout *built = multi.layout();
    QVERIFY(built);
    const Ptr<Panel> later = panel(worker, 2);
    // A second complete() from the worker thread must reuse the existing layout, not set another.
    Flow::runIn(worker.data(), [&] {
        multi.addPanel(later, path, QStringLiteral("Two"));
        multi.complete();
    });
    auto *list = multi.findChild<QListWidget *>();
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(multi.layout(), built);
    QCOMPARE(multi.findChildren<QLayout *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    // No message mentioning QLayout may appear, such as a complaint about setting a layout twice.
    QCOMPARE(log.count("QLayout"), 0);
    multi.showPanel(later);
    QCOMPARE(multi.findChild<QStackedWidget *>()->currentWidget(),
             multi.panelWidgets().at(1)->root());
}

void tst_MultiPanelWidget::closeOnlyRequests()
{
    MultiPanelWidget multi(MultiPanelWidget::TabLayout);
    multi.complete();
    multi.show();
    QSignalSpy requests(&multi, &MultiPanelWidget::closeRequested);
    // close() returning false means the close was refused. The widget only emits closeRequested,
    // once, and stays visible.
    QVERIFY(!multi.close());
    QCOMPARE(requests.count(), 1);
    QVERIFY(multi.isVisible());
}

void tst_MultiPanelWidget::formsOwnedWithoutComplete()
{
    const QString path = form(QStringLiteral("Form"), 100, 50);
    for (int mode = 0; mode <= 5; ++mode) {
        auto *multi = new MultiPanelWidget(mode);
        // Each mode gets its own engine, with n equal to the mode number.
        multi->addPanel(panel(graph->main, mode), path, QStringLiteral("Page"));
        QCOMPARE(multi->panelWidgets().size(), 1);
        const QPointer<QWidget> root = multi->panelWidgets().first()->root();
        // Even before complete(), the form already has a parent and is not a window of its own.
        QVERIFY(!root->isWindow());
        delete multi;
        // Deleting the widget must delete the form too. The QPointer reads null once it is gone.
        QVERIFY2(root.isNull(), qPrintable(QStringLiteral("mode %1").arg(mode)));
    }
}

void tst_MultiPanelWidget::columnIsNeverNarrowerThanContent()
{
    MultiPanelWidget multi(MultiPanelWidget::VerticalLayout);
    multi.addPanel(panel(graph->main, 1), form(QStringLiteral("Wide"), 400, 50),
                   QStringLiteral("Wide"));
    multi.complete();
    auto *area = multi.findChild<PanelScrollArea *>();
    // The minimum size hint must be at least as wide as the size hint, so the column is never
    // squeezed below its content.
    QVERIFY(area->minimumSizeHint().width() >= area->sizeHint().width());
    // With room for the scroll bar that shows once the panels do not fit.
    QVERIFY(area->minimumSizeHint().width()
            >= area->widget()->minimumSizeHint().width()
                       + area->verticalScrollBar()->sizeHint().width());
}

void tst_MultiPanelWidget::roomGoesToFormsThatUseIt_data()
{
    QTest::addColumn<bool>("growing");
    QTest::newRow("fixed forms stay together") << false;
    QTest::newRow("a growing form takes the room") << true;
}

// A tall column: forms that cannot use more height keep their own, one after
// the other with the room below them; a form that can use it gets it.
void tst_MultiPanelWidget::roomGoesToFormsThatUseIt()
{
    QFETCH(bool, growing);
    QWidget page;
    auto *multi = new MultiPanelWidget(MultiPanelWidget::VerticalLayout, &page);
    (new QVBoxLayout(&page))->addWidget(multi);
    multi->addPanel(panel(graph->main, 1), form(QStringLiteral("First"), 100, 50, growing),
                    QStringLiteral("First"));
    multi->addPanel(panel(graph->main, 2), form(QStringLiteral("Second"), 100, 50),
                    QStringLiteral("Second"));
    multi->complete();
    page.resize(500, 1000);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QList<QGroupBox *> boxes = multi->findChildren<QGroupBox *>();
    QCOMPARE(boxes.size(), 2);
    // free is the height the viewport has beyond both boxes' hints. It must exceed 500 for the
    // test to show anything.
    const int free = multi->findChild<PanelScrollArea *>()->viewport()->height()
                     - boxes.at(0)->sizeHint().height() - boxes.at(1)->sizeHint().height();
    QVERIFY(free > 500);
    // The second form has no growing widget, so it stays at its hint height in both cases.
    QCOMPARE(boxes.at(1)->height(), boxes.at(1)->sizeHint().height());
    if (growing) {
        // With growing, the first box takes more than half of the spare room.
        QVERIFY(boxes.at(0)->height() > boxes.at(0)->sizeHint().height() + free / 2);
    } else {
        QCOMPARE(boxes.at(0)->height(), boxes.at(0)->sizeHint().height());
        // Without growing, the two boxes sit under 20 pixels apart, with the spare room below
        // them.
        QVERIFY(boxes.at(1)->y() - boxes.at(0)->geometry().bottom() < 20);
        // A later one joins them, not the end of the room.
        multi->addPanel(panel(graph->main, 3), form(QStringLiteral("Third"), 100, 50),
                        QStringLiteral("Third"));
        // The third page is added after the page is already shown.
        const QList<QGroupBox *> three = multi->findChildren<QGroupBox *>();
        QCOMPARE(three.size(), 3);
        // The new box is shown and then laid out through the event loop, so both checks wait.
        QTRY_VERIFY(three.at(2)->isVisible()); // shown, then laid out, through the loop
        QTRY_COMPARE(three.at(2)->height(), three.at(2)->sizeHint().height());
        const int gap = three.at(2)->y() - three.at(1)->geometry().bottom();
        // The third box must follow the second directly, with a positive gap under 20 pixels.
        QVERIFY2(gap > 0 && gap < 20, qPrintable(QString::number(gap)));
    }
}

QTEST_MAIN(tst_MultiPanelWidget)
#include "tst_multipanelwidget.moc"
