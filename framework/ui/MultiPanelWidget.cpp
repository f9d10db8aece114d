#include "MultiPanelWidget.h"

#include "JobEvent.h"
#include "MultiPanelWidgetCompleteJob.h"
#include "PanelScrollArea.h"
#include "PanelWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>
#include <QThread>
#include <QToolBox>
#include <QUiLoader>
#include <QVBoxLayout>

#include <algorithm>

namespace Media {

namespace {

// Room around the forms of a tab or stacked page, and the margins that
// showPanel leaves in a column or row.
const int pageMargin = 20;
const int scrollMargin = 50;

} // namespace

MultiPanelWidget::MultiPanelWidget(int mode, QWidget *parent)
    : QWidget(parent)
    , loader(new QUiLoader(this))
    , mode(mode)
{
    switch (mode) {
    case TabLayout:
        tabWidget = new QTabWidget(this);
        break;
    case ToolBoxLayout:
        toolBox = new QToolBox(this);
        break;
    case ListLayout:
        listWidget = new QListWidget(this);
        stackedWidget = new QStackedWidget(this);
        connect(listWidget, &QListWidget::currentRowChanged, this,
                &MultiPanelWidget::onListRowChanged);
        break;
    case VerticalLayout:
    case HorizontalLayout:
        boxContent = new QWidget(this);
        boxLayout = mode == VerticalLayout ? static_cast<QBoxLayout *>(new QVBoxLayout(boxContent))
                                           : new QHBoxLayout(boxContent);
        break;
    default:
        break;
    }
}

MultiPanelWidget::~MultiPanelWidget()
{
    // The list dies before the stacked pages; their rows need no removal then.
    for (QWidget *root : qAsConst(listPages))
        disconnect(root, nullptr, this, nullptr);
}

void MultiPanelWidget::addPanel(const Ptr<Panel> &panel, const QString &formPath,
                                const QString &title)
{
    if (thread() != QThread::currentThread()) {
        const QMutexLocker lock(&pendingMutex);
        pending.append({ panel, formPath, title });
        return;
    }
    if (panel.isNull()) {
        qCritical() << "No panel for UI file" << formPath;
        return;
    }
    QPointer<QWidget> root = loadForm(formPath);
    if (!root)
        return;
    auto *panelWidget = new PanelWidget(panel, root);
    // Binding may wait for the panel's thread; the form can be gone after it.
    if (!root)
        return;
    panels.append(panelWidget);
    largestWidth = std::max(largestWidth, root->width());
    largestHeight = std::max(largestHeight, root->height());
    place(root, title);
}

QWidget *MultiPanelWidget::loadForm(const QString &formPath)
{
    QFile file(formPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot open UI file" << formPath;
        return nullptr;
    }
    QWidget *root = loader->load(&file);
    if (!root)
        qCritical() << "Cannot load UI file" << formPath << loader->errorString();
    return root;
}

void MultiPanelWidget::place(QWidget *root, const QString &title)
{
    switch (mode) {
    case TabLayout:
        tabWidget->addTab(root, title);
        break;
    case ToolBoxLayout:
        toolBox->addItem(root, title);
        break;
    case ListLayout:
        listPages.append(root);
        stackedWidget->addWidget(root);
        listWidget->addItem(title);
        connect(root, &QObject::destroyed, this, [this, root] {
            const int row = listPages.indexOf(root);
            if (row < 0)
                return;
            listPages.removeAt(row);
            delete listWidget->takeItem(row);
        });
        break;
    case VerticalLayout:
    case HorizontalLayout: {
        auto *box = new QGroupBox(title, boxContent);
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(root);
        // Before the closing stretch, if there is one.
        boxLayout->insertWidget(boxLayout->count() - (packed ? 1 : 0), box);
        break;
    }
    default:
        // Placed nowhere, but owned.
        root->setParent(this);
        root->hide();
        break;
    }
}

void MultiPanelWidget::complete()
{
    if (thread() != QThread::currentThread()) {
        (new MultiPanelWidgetCompleteJob(this))->post(this);
        return;
    }
    // addPanel may wait in a nested event loop that runs another completion:
    // the outer call takes in whatever the inner one would.
    if (completing)
        return;
    completing = true;
    Pending next;
    while (takePending(next))
        addPanel(next.panel, next.formPath, next.title);
    if (!laidOut) {
        laidOut = true;
        buildLayout();
    }
    completing = false;
    // Shown with the page that holds it: without a parent it would flash up
    // as a window of its own, and a layout pass before its page is shown
    // would undo the page size that buildLayout gave.
    if (parentWidget() && parentWidget()->isVisible())
        show();
}

bool MultiPanelWidget::takePending(Pending &next)
{
    const QMutexLocker lock(&pendingMutex);
    if (pending.isEmpty())
        return false;
    next = pending.takeFirst();
    return true;
}

void MultiPanelWidget::buildLayout()
{
    switch (mode) {
    case TabLayout:
        tabWidget->resize(largestWidth + pageMargin, largestHeight + pageMargin);
        (new QVBoxLayout(this))->addWidget(tabWidget);
        break;
    case ToolBoxLayout:
        toolBox->setMinimumWidth(largestWidth);
        (new QVBoxLayout(this))->addWidget(toolBox);
        break;
    case ListLayout: {
        const int frame = 2 * listWidget->frameWidth();
        listWidget->setMaximumWidth(listWidget->sizeHintForColumn(0) + frame);
        listWidget->setMaximumHeight(listWidget->sizeHintForRow(0) * listWidget->count() + frame);
        stackedWidget->resize(largestWidth + pageMargin, largestHeight + pageMargin);
        auto *layout = new QHBoxLayout(this);
        layout->addWidget(listWidget, 0, Qt::AlignTop);
        layout->addWidget(stackedWidget, 1, Qt::AlignTop);
        break;
    }
    case VerticalLayout:
    case HorizontalLayout: {
        const bool vertical = mode == VerticalLayout;
        scrollArea = new PanelScrollArea(vertical, this);
        // The scrolling direction's bar shows when the panels do not fit;
        // the area keeps room for it (PanelScrollArea::minimumSizeHint).
        scrollArea->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded
                                                        : Qt::ScrollBarAlwaysOff);
        scrollArea->setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff
                                                          : Qt::ScrollBarAsNeeded);
        scrollArea->setWidgetResizable(true);
        scrollArea->setWidget(boxContent);
        // Forms that cannot use more room stay together at the start, with
        // the room after them; one that can (the viewer's canvas) takes it.
        packed = !(boxLayout->expandingDirections() & (vertical ? Qt::Vertical : Qt::Horizontal));
        if (packed)
            boxLayout->addStretch(1);
        (new QVBoxLayout(this))->addWidget(scrollArea);
        break;
    }
    default:
        break;
    }
}

void MultiPanelWidget::showPanel(const Ptr<Panel> &panel)
{
    QWidget *root = nullptr;
    for (const QPointer<PanelWidget> &p : qAsConst(panels)) {
        if (p && p->panel() == panel)
            root = p->root();
    }
    if (!root)
        return;
    switch (mode) {
    case TabLayout:
        tabWidget->setCurrentWidget(root);
        break;
    case ToolBoxLayout:
        toolBox->setCurrentWidget(root);
        break;
    case ListLayout:
        listWidget->setCurrentRow(listPages.indexOf(root));
        break;
    case VerticalLayout:
    case HorizontalLayout:
        if (scrollArea)
            scrollArea->ensureWidgetVisible(root, scrollMargin, scrollMargin);
        break;
    default:
        break;
    }
}

void MultiPanelWidget::setTabsOnTop(bool onTop)
{
    if (tabWidget)
        tabWidget->setTabPosition(onTop ? QTabWidget::North : QTabWidget::West);
}

QList<PanelWidget *> MultiPanelWidget::panelWidgets() const
{
    QList<PanelWidget *> live;
    for (const QPointer<PanelWidget> &p : panels) {
        if (p)
            live.append(p);
    }
    return live;
}

bool MultiPanelWidget::event(QEvent *e)
{
    return JobEvent::handle(e) || QWidget::event(e);
}

void MultiPanelWidget::closeEvent(QCloseEvent *e)
{
    e->ignore();
    emit closeRequested();
}

void MultiPanelWidget::onListRowChanged(int row)
{
    if (row >= 0 && row < listPages.size())
        stackedWidget->setCurrentWidget(listPages.at(row));
}

} // namespace Media
