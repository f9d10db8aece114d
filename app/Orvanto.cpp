#include "Orvanto.h"

#include "Company.h"
#include "ConfigKeyReport.h"
#include "ConfigSaver.h"
#include "ConfigTextStream.h"
#include "EmbeddedWindow.h"
#include "Engine.h"
#include "Factory.h"
#include "MoCapFileWriterEngine.h"
#include "MultiPanelWidget.h"
#include "OrvantoConfigWidget.h"
#include "OrvantoMainWidget.h"
#include "OrvantoViewerEngine.h"
#include "PageScrollArea.h"
#include "Panel.h"
#include "RegularFileOpener.h"
#include "TerminationSignals.h"
#include "TrackingEngineMaker.h"

#include <QApplication>
#include <QDebug>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#ifdef Q_OS_WIN
#include <cstdio>
#include <windows.h>
#endif

using namespace Media;

Orvanto *Orvanto::instance = nullptr;

namespace {

const char styleSheet[] = "QMainWindow::separator {    background: rgb(100, 100, 100);    width: "
                          "8px;    height: 8px;}QMainWindow::separator:hover {    background: "
                          "rgb(42, 130, 218);}QScrollBar {    background: rgb(90, 90, 90);}";

// How long the end of the program waits for the engines thread to finish.
constexpr unsigned long engineThreadWaitMs = 10000;

void setBrushes(QPalette &palette, QPalette::ColorGroup group,
                std::initializer_list<QPalette::ColorRole> roles, const QColor &colour)
{
    for (QPalette::ColorRole role : roles)
        palette.setBrush(group, role, QBrush(colour, Qt::SolidPattern));
}

QDockWidget *dockOf(QWidget *content)
{
    auto *dock = new QDockWidget;
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    dock->setWidget(content);
    return dock;
}

} // namespace

Orvanto::Orvanto(QApplication *app, int argc, char **argv, const QString &flashProgram)
    : QObject(nullptr)
    , application(app)
    , termination(new TerminationSignals(this))
    , arguments(argc, argv)
    , saver(new ConfigSaver(flashProgram, ConfigSaver::defaultFlashTimeoutMs, this))
{
    instance = this;
    installLook();
    attachConsole();
    connect(saver, &ConfigSaver::busyChanged, this, &Orvanto::updateSaveButton);
    connect(termination, &TerminationSignals::terminationRequested, this,
            &Orvanto::onTerminationRequested);
}

// Ctrl-C or a stop request: closes the window as its close button does; one
// that arrives during start-up closes it as soon as it is shown.
void Orvanto::onTerminationRequested()
{
    if (window && window->isVisible())
        window->close();
    else
        closeWhenShown = true;
}

Orvanto::~Orvanto()
{
    embedded.reset(); // out of the window before the window goes
    delete window; // with the pages and docks
}

void Orvanto::installLook()
{
    QPalette palette;
    const QColor window(53, 53, 53);
    setBrushes(palette, QPalette::All, { QPalette::Window }, window);
    setBrushes(palette, QPalette::All, { QPalette::WindowText }, Qt::white);
    setBrushes(palette, QPalette::All, { QPalette::Base }, QColor(25, 25, 25));
    setBrushes(palette, QPalette::All, { QPalette::AlternateBase, QPalette::ToolTipBase }, window);
    setBrushes(palette, QPalette::All, { QPalette::ToolTipText, QPalette::Text }, Qt::white);
    setBrushes(palette, QPalette::All, { QPalette::Button }, window);
    setBrushes(palette, QPalette::All, { QPalette::ButtonText }, Qt::white);
    setBrushes(palette, QPalette::All, { QPalette::BrightText }, Qt::red);
    setBrushes(palette, QPalette::All, { QPalette::Link, QPalette::Highlight },
               QColor(42, 130, 218));
    setBrushes(palette, QPalette::All, { QPalette::HighlightedText }, Qt::black);
    setBrushes(palette, QPalette::Disabled,
               { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
                 QPalette::Link, QPalette::Highlight },
               QColor(100, 100, 100));
    QApplication::setPalette(palette);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application->setStyleSheet(QString::fromLatin1(styleSheet));
}

// Standard output and standard error on a console: the parent's, else a new
// one. Only Windows separates a windowed program from its console; elsewhere
// the option is accepted and changes nothing.
void Orvanto::attachConsole()
{
    if (!arguments.takeOption(QStringLiteral("s"))
        && !arguments.takeOption(QStringLiteral("stdout")))
        return;
#ifdef Q_OS_WIN
    if (AttachConsole(ATTACH_PARENT_PROCESS) || AllocConsole()) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
#endif
}

bool Orvanto::init()
{
    embedded = EmbeddedWindow::take(arguments);
    if (!arguments.takeOption(QStringLiteral("c"))
        && !arguments.takeOption(QStringLiteral("config"), Qt::CaseInsensitive))
        qFatal("Missing --config|-c option!");
    // "--config=" gives an empty value: no more a name than none.
    if (!arguments.takeValue(configPath) || configPath.isEmpty())
        qFatal("Missing configuration file name!");
    if (!readConfigFile())
        return false;
    const QString title = takeWindowTitle();

    Ptr<Company> owner(new Company);
    const Ptr<Factory> mainFactory(new Factory(QStringLiteral("Orvanto-Main"), owner, false));
    window = new OrvantoMainWidget;
    enginesPage = new OrvantoConfigWidget;
    viewerPage = new OrvantoConfigWidget;

    const Ptr<Factory> engines
            = owner->startFactory(QStringLiteral("Orvanto-Engines"),
                                  &Orvanto::createEnginesCallback, QThread::InheritPriority);
    engineThread = engines->thread();
    addViewer(mainFactory);
    addEnginePanels();
    addFileWriter(mainFactory);
    if (configRead) {
        keyReport.addFactory(mainFactory);
        keyReport.warnUnusedKeys(config);
        owner->loadConfig(QVariant(config));
    }
    QVariant saved;
    owner->saveConfig(saved);
    savedEngines = saved.toMap().keys();
    if (configRead)
        ConfigKeyReport::warnChangedValues(config, saved.toMap());

    enginesPage->complete(true);
    viewerPage->complete(false);
    arrangeWindow();
    connect(window, &OrvantoMainWidget::closeRequested, this, &Orvanto::beginShutDown);
    connect(window, &OrvantoMainWidget::closeRequested, owner.data(), &Company::switchOff);
    connect(enginesPage, &OrvantoConfigWidget::saveRequested, this, &Orvanto::saveConfig);
    connect(saver, &ConfigSaver::finished, enginesPage, &OrvantoConfigWidget::showSaveResult);
    updateSaveButton();
    // Greyed out from the start: the reason shows where an outcome would.
    if (!saveRefusal.isEmpty())
        enginesPage->showSaveResult(false, saveRefusal, true);
    window->setWindowTitle(title);
    window->show();
    company = owner.data();
    if (closeWhenShown)
        QTimer::singleShot(0, window, [this] { window->close(); });
    return true;
}

// False when a termination request stopped the reading.
bool Orvanto::readConfigFile()
{
    // Only a regular file is a configuration: opening a FIFO waits for a
    // writer for ever, and a device can feed the reader without end.
    QFile file;
    RegularFileOpener opener(configPath, O_RDONLY | O_CLOEXEC);
    if (!opener.isOpen()
        || !file.open(opener.take(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        qWarning("Failed to open configuration file!");
        if (QFileInfo::exists(configPath))
            turnSavingOff("unreadable file");
        return true;
    }
    QTextStream stream(&file);
    ConfigTextStream reader(&stream);
    reader.setStopCheck([this] { return termination->isRequested(); });
    QVariant value;
    if (!reader.read(value)) {
        if (reader.stopped()) {
            qDebug("Termination requested while the configuration file was read: start-up "
                   "ended.");
            return false;
        }
        qFatal("Failed to read configuration file at line %i, column %i !", reader.line(),
               reader.column());
    }
    file.close();
    // A list, a string or a number: the run starts as on an empty map.
    if (value.type() != QVariant::Map) {
        qWarning("Configuration file holds no map at its top: it is taken as empty");
        turnSavingOff("file whose top value is not a map");
    }
    config = value.toMap();
    configRead = true;
    return true;
}

// Saving writes this run's values only: a file whose own could not be taken
// in would lose them.
void Orvanto::turnSavingOff(const char *file)
{
    // Its items as the log writes them, the path quoted.
    QDebug(&saveRefusal) << "Saving is off for this run: it would replace the" << file
                         << configPath;
    saveRefusal.chop(1); // the blank after the last item
    qWarning().noquote() << saveRefusal;
}

QString Orvanto::takeWindowTitle()
{
    QString title = QStringLiteral("Orvanto");
    if ((arguments.takeOption(QStringLiteral("t"))
         || arguments.takeOption(QStringLiteral("wintitle"), Qt::CaseInsensitive))
        && !arguments.takeValue(title))
        qFatal("Missing window title!");
    return title;
}

void Orvanto::createEnginesCallback(Ptr<Factory> &factory)
{
    instance->createEngines(factory);
}

void Orvanto::createEngines(Ptr<Factory> &factory)
{
    EngineGraphBuilder builder(makeTrackingEngine, factory);
    graph = builder.build(config);
    keyReport.addFactory(factory);
}

void Orvanto::addViewer(const Ptr<Factory> &mainFactory)
{
    auto *viewer = new OrvantoViewerEngine(QStringLiteral("viewer"), mainFactory);
    viewerPage->multiPanelWidget->addPanel(viewer->panel, QStringLiteral(":OrvantoViewerEngine.ui"),
                                           QStringLiteral("Viewer"));
    EngineGraphBuilder::linkToScatters(viewer, graph);
}

void Orvanto::addEnginePanels()
{
    MultiPanelWidget *panels = enginesPage->multiPanelWidget;
    const auto add = [panels](Engine *engine, const char *form, const QString &title) {
        if (engine)
            panels->addPanel(engine->panel, QString::fromLatin1(form), title);
    };
    add(graph.receiver, ":UDP_ReceiverEngine.ui", QStringLiteral("Receiver"));
    add(graph.fileReader, ":MoCapFileReaderEngine.ui", QStringLiteral("File Reader"));
    add(graph.relocator, ":RelocatorEngine.ui", QStringLiteral("Relocator"));
    add(graph.relocator2, ":RelocatorEngine.ui", QStringLiteral("Relocator #2"));
    // The first chain's titles end with a blank: "Sender ", then "Sender 2".
    const auto title = [](const char *text, int chain) {
        return QString::fromLatin1(text) + QLatin1Char(' ') + chainSuffix(chain);
    };
    for (int i = 0; i < graph.serializers.size(); ++i) {
        add(graph.serializers[i], ":OrvantoSerializerEngine.ui", title("Sender", i));
        add(graph.udpSenders[i], ":UDP_SenderEngine.ui", title("Destination", i));
    }
    for (int i = 0; i < graph.publicSenders.size(); ++i) {
        add(graph.publicSelectors[i], ":JointSelectorEngine.ui",
            title("Camera Tracking Selector", i));
        add(graph.publicSenders[i], ":PublicTrackingSenderEngine.ui",
            title("Camera Tracking Sender", i));
    }
    for (int i = 0; i < graph.freeDSenders.size(); ++i) {
        add(graph.freeDSelectors[i], ":JointSelectorEngine.ui", title("FreeD Selector", i));
        add(graph.freeDSenders[i], ":FreeD_SenderEngine.ui", title("FreeD Sender", i));
    }
}

void Orvanto::addFileWriter(const Ptr<Factory> &mainFactory)
{
    if (!config.contains(QStringLiteral("fileWriter")))
        return;
    fileWriterEngine = new MoCapFileWriterEngine(QStringLiteral("fileWriter"), mainFactory);
    enginesPage->multiPanelWidget->addPanel(fileWriterEngine->panel,
                                            QStringLiteral(":MoCapFileWriterEngine.ui"),
                                            QStringLiteral("File Writer"));
    EngineGraphBuilder::linkToScatters(fileWriterEngine, graph);
}

void Orvanto::arrangeWindow()
{
    window->setCentralWidget(viewerPage);
    if (embedded)
        window->addDockWidget(Qt::LeftDockWidgetArea, dockOf(embedded->container()));
    // The page grows with its dock: its column scrolls the panels, and Save
    // and its outcome stay in view below them.
    window->addDockWidget(Qt::RightDockWidgetArea, dockOf(new PageScrollArea(enginesPage)));
}

int Orvanto::exec()
{
    if (!company)
        return 1;
    connect(company, &Company::switchedOff, company, &Company::remove);
    connect(company, &Resource::destroyed, application, &QApplication::quit);
    company->switchOn();
    const int result = application->exec();
    qDebug("Event loop terminated.");
    waitForEngineThread();
    return result;
}

// The engines thread ends once its factory is gone; its object is deleted
// through this thread's event loop, which has stopped by now.
void Orvanto::waitForEngineThread()
{
    if (engineThread && !engineThread->wait(engineThreadWaitMs))
        qWarning("The engines thread did not end in time");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Orvanto::beginShutDown()
{
    shuttingDown = true;
    updateSaveButton();
}

void Orvanto::updateSaveButton()
{
    enginesPage->setSaveEnabled(!shuttingDown && saveRefusal.isEmpty() && !collecting
                                && !saver->isBusy());
}

bool Orvanto::isComplete(const QVariant &saved) const
{
    if (saved.type() != QVariant::Map)
        return false;
    const QVariantMap map = saved.toMap();
    if (map.isEmpty())
        return false;
    for (const QString &name : savedEngines) {
        if (!map.contains(name))
            return false;
    }
    return true;
}

void Orvanto::saveConfig()
{
    if (configPath.isEmpty() || shuttingDown || !company || collecting || saver->isBusy())
        return;
    if (!saveRefusal.isEmpty()) {
        qWarning() << "Not saved: the configuration file could not be read at start-up"
                   << configPath;
        return;
    }
    collecting = true;
    updateSaveButton();
    QVariant saved;
    // Waits in a nested event loop: the window may ask to close meanwhile.
    company->saveConfig(saved);
    collecting = false;
    if (!shuttingDown && company) {
        if (isComplete(saved))
            saver->save(configPath, saved.toMap());
        else
            saver->refuse("Not saved: engines missing from the configuration", configPath);
    }
    updateSaveButton();
}
