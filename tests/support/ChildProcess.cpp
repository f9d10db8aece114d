/*
 * Keeps one process-wide table of named child entries, filled by static ChildRegistration objects.
 * A test reruns its own binary with the child flag and an entry name through runChild. In that
 * rerun, runChildIfAsked, called first in main, finds the entry and runs it in place of the tests.
 * runChild returns the child's exit, status and both outputs.
 */
#include "ChildProcess.h"

#include <QCoreApplication>
#include <QMap>

#include <cstring>

namespace TestSupport {

namespace {

const char childFlag[] = "-child";

QMap<QString, ChildMain> &registry()
{
    // A function-local static, so registrations made by other files' static initializers find the
    // map built, whatever order those initializers run in.
    static QMap<QString, ChildMain> entries;
    return entries;
}

} // namespace

ChildRegistration::ChildRegistration(const char *name, ChildMain main)
{
    registry().insert(QString::fromLatin1(name), std::move(main));
}

ChildResult runChild(const QString &name, const QProcessEnvironment &environment, int timeoutMs)
{
    ChildResult result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Overlays the test's variables on the inherited ones, so only the names given change.
    env.insert(environment);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(),
                  { QString::fromLatin1(childFlag), name });
    result.started = process.waitForStarted(timeoutMs);
    if (!result.started)
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // Waits again after the kill, so status and output are read from an ended process;
        // finished stays false to tell a timeout apart.
        process.waitForFinished(timeoutMs);
    }
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.standardError = process.readAllStandardError();
    result.standardOutput = process.readAllStandardOutput();
    return result;
}

bool runChildIfAsked(int argc, char **argv, int *exitCode)
{
    if (argc != 3 || std::strcmp(argv[1], childFlag) != 0)
        return false;
    const auto entry = registry().constFind(QString::fromLocal8Bit(argv[2]));
    if (entry == registry().constEnd()) {
        *exitCode = 127;
        return true;
    }
    QCoreApplication app(argc, argv);
    *exitCode = (*entry)();
    return true;
}

} // namespace TestSupport
