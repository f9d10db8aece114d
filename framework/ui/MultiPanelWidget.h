#pragma once

#include "Panel.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QListWidget;
class QStackedWidget;
class QTabWidget;
class QToolBox;
class QUiLoader;

namespace Media {

class PanelScrollArea;
class PanelWidget;

// The panels of many engines in one widget: each engine's form is loaded from
// the program's resources, bound to the engine's panel by a PanelWidget and
// placed as a tab, a tool-box page, a list entry with a stacked page, or a
// titled group box in a scrolling column or row.
//
// Life: made with its containers (children of this widget from the start);
// addPanel any number of times; complete builds the layout, once, and shows
// the widget when its parent is shown already (otherwise it is shown with
// its page, or by whoever shows it as a window); later additions go into the
// existing containers. A removed panel's form is deleted by its PanelWidget,
// and its page or list row goes with it (a group box with its title stays).
//
// Lives in the GUI thread. addPanel and complete may be called from any
// thread: from another one, additions wait in a pending list until complete
// runs here, and complete is posted here as a job.
class MultiPanelWidget : public QWidget
{
    Q_OBJECT
public:
    enum LayoutMode {
        TabLayout = 0,
        VerticalLayout = 1,
        HorizontalLayout = 2,
        ToolBoxLayout = 3,
        ListLayout = 4
    };

    // Any other mode places the forms nowhere (they stay hidden children).
    explicit MultiPanelWidget(int mode, QWidget *parent = nullptr);
    ~MultiPanelWidget() override;

    // Any thread. formPath is a resource path such as ":RelocatorEngine.ui".
    void addPanel(const Ptr<Panel> &panel, const QString &formPath, const QString &title);
    // Any thread.
    void complete();

    void showPanel(const Ptr<Panel> &panel);
    void setTabsOnTop(bool onTop);

    // The form at path, loaded without a parent; null, with a critical message
    // naming the path, when it cannot be opened or loaded.
    QWidget *loadForm(const QString &formPath);

    // The panel widgets that still have their form, in the order of adding.
    QList<PanelWidget *> panelWidgets() const;
    QSize largestFormSize() const { return QSize(largestWidth, largestHeight); }

    bool event(QEvent *e) override;

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *e) override;

private slots:
    void onListRowChanged(int row);

private:
    struct Pending
    {
        Ptr<Panel> panel;
        QString formPath;
        QString title;
    };

    bool takePending(Pending &next);
    void place(QWidget *root, const QString &title);
    void buildLayout();

    QUiLoader *loader;
    const int mode;
    QTabWidget *tabWidget = nullptr;
    QToolBox *toolBox = nullptr;
    QListWidget *listWidget = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QWidget *boxContent = nullptr; // holds boxLayout
    QBoxLayout *boxLayout = nullptr;
    bool packed = false; // boxLayout ends with a stretch
    PanelScrollArea *scrollArea = nullptr;
    QList<QWidget *> listPages; // the forms of the list rows, row by row
    int largestWidth = 0;
    int largestHeight = 0;
    QList<QPointer<PanelWidget>> panels;
    bool laidOut = false;
    bool completing = false;

    // Guarded by pendingMutex: the additions made from other threads.
    mutable QMutex pendingMutex;
    QList<Pending> pending;
};

} // namespace Media
