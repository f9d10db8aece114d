#pragma once

#include "ArgumentList.h"
#include "ConfigKeyReport.h"
#include "ConfigSaver.h"
#include "EngineGraphBuilder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class EmbeddedWindow;
class OrvantoConfigWidget;
class OrvantoMainWidget;
class QApplication;
class QThread;
class QWidget;
class TerminationSignals;

namespace Media {
class Company;
class Engine;
class Factory;
} // namespace Media

// The application: reads the command line and the configuration file, makes
// the company with its two factories (the main one in the GUI thread, the
// engines one on a thread of its own), has the graph builder make the
// processing engines, adds the viewer and the optional file writer in the GUI
// thread, fills the pages with the panels, loads the saved knob values, shows
// the main window, runs the event loop and saves the configuration on request.
//
// Life: made by main in the GUI thread; init (every start-up failure is a
// fatal message); exec, until the window's close request has switched off and
// removed the company; deleted by main, which waits for nothing more. A
// termination request that comes before the configuration has been read ends
// init there, with nothing built: init is false and exec is not called.
class Orvanto : public QObject
{
    Q_OBJECT
public:
    // The arguments after the program name; tests give a stand-in for the
    // flash-saving program.
    Orvanto(QApplication *application, int argc, char **argv,
            const QString &flashProgram = ConfigSaver::defaultFlashProgram);
    ~Orvanto() override;

    bool init();
    int exec();

    // The build callback of the engines factory, in its thread, while init waits.
    static void createEnginesCallback(Media::Ptr<Media::Factory> &factory);
    void createEngines(Media::Ptr<Media::Factory> &factory);

    static Orvanto *instance;

public slots:
    // Writes every engine's saved knobs to the configuration file. Does
    // nothing once shut-down has begun, while a save runs, and for a run that
    // could not read an existing file or found no map in it (it would
    // overwrite it with defaults).
    void saveConfig();

private:
    void onTerminationRequested();
    void installLook();
    void attachConsole();
    bool readConfigFile();
    void turnSavingOff(const char *file);
    QString takeWindowTitle();
    void addViewer(const Media::Ptr<Media::Factory> &mainFactory);
    void addEnginePanels();
    void addFileWriter(const Media::Ptr<Media::Factory> &mainFactory);
    void arrangeWindow();
    void beginShutDown();
    bool isComplete(const QVariant &saved) const;
    void updateSaveButton();
    void waitForEngineThread();

    QApplication *application;
    TerminationSignals *termination;
    Media::ArgumentList arguments;
    QString configPath;
    QVariantMap config;
    bool configRead = false;
    // Why saving is off for this run, as logged; empty while it is on. The
    // file exists but could not be opened, or holds no map: saving would
    // replace it with the defaults of this run.
    QString saveRefusal;

    // Not counted: the company lives through its factories' handles.
    QPointer<Media::Company> company;
    QPointer<QThread> engineThread;
    EngineGraph graph;
    // What the configuration's keys may name.
    ConfigKeyReport keyReport;
    Media::Engine *fileWriterEngine = nullptr;

    OrvantoMainWidget *window = nullptr;
    // The window of another program shown in the left dock (--embed).
    std::unique_ptr<EmbeddedWindow> embedded;
    OrvantoConfigWidget *enginesPage = nullptr;
    OrvantoConfigWidget *viewerPage = nullptr;
    ConfigSaver *saver;
    // The engines with saved knobs at start-up: a save must report them all.
    QStringList savedEngines;
    bool shuttingDown = false;
    bool collecting = false; // a save waits for the engines' knobs
    bool closeWhenShown = false;
};
