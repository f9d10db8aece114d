#include "WindowManager.h"

#include "XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace TestSupport {

namespace {

// How often the probe window is looked at, and asked to be shown again.
const int pollMs = 50;

QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("openbox"));
}

} // namespace

bool WindowManager::available()
{
    return !program().isEmpty();
}

WindowManager::~WindowManager()
{
    XvfbDisplay::stop(process);
}

bool WindowManager::start(XvfbDisplay &display, int timeoutMs)
{
    QFile config(home.filePath(QStringLiteral("rc.xml")));
    // Every setting at openbox's own default.
    if (!home.isValid() || !config.open(QIODevice::WriteOnly)
        || config.write("<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n") < 0) {
        failure = QStringLiteral("Cannot write the window manager's configuration");
        return false;
    }
    config.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    for (const char *variable : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        environment.insert(QLatin1String(variable), home.path());
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program(), { QStringLiteral("--sm-disable"), QStringLiteral("--config-file"),
                               config.fileName() });
    if (!process.waitForStarted(timeoutMs)) {
        failure = QStringLiteral("openbox did not start: ") + process.errorString();
        return false;
    }
    // Ready once it has framed a window of ours. On a loaded machine it
    // misses a window mapped just after it has taken the root's redirection,
    // while it starts, so the probe asks again until it is framed.
    const QDeadlineTimer deadline(timeoutMs);
    const XvfbDisplay::Window probe = display.createWindow(QRect(0, 0, 1, 1));
    while (display.property(probe, "WM_STATE").isEmpty()) {
        if (deadline.hasExpired() || process.waitForFinished(pollMs)) {
            failure = QStringLiteral("openbox framed no window on %1: %2")
                              .arg(display.name(),
                                   QString::fromLocal8Bit(process.readAllStandardError()));
            return false;
        }
        display.mapWindow(probe);
    }
    display.destroyWindow(probe);
    return true;
}

} // namespace TestSupport
