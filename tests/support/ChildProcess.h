#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

// Checks that end the process (fatal messages) or that need diagnostic
// switches read once at start-up run in a child: the test binary started
// again with "-child NAME" and an environment of the test's choosing.
namespace TestSupport {

struct ChildResult
{
    bool started = false;
    bool finished = false; // false: timed out and killed
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray standardError;
    QByteArray standardOutput;

    bool crashed() const { return finished && exitStatus == QProcess::CrashExit; }
};

// A child entry point; it runs with a QCoreApplication in place and its
// return value is the child's exit code.
using ChildMain = std::function<int()>;

// Registers a child entry under a name; use at namespace scope:
//   static TestSupport::ChildRegistration reg("nullDeref", [] { ...; return 0; });
class ChildRegistration
{
public:
    ChildRegistration(const char *name, ChildMain main);
};

// Starts this binary as a child running the entry NAME, with the variables of
// 'environment' added to (or, with an empty QString value, defined in) the
// current environment; waits at most timeoutMs.
ChildResult runChild(const QString &name, const QProcessEnvironment &environment = {},
                     int timeoutMs = 30000);

// Call first in main(): when argv asks for a child entry, runs it and returns
// true with its exit code in *exitCode.
bool runChildIfAsked(int argc, char **argv, int *exitCode);

} // namespace TestSupport

// A test main that also serves the child entries.
#define ORV_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        int childExit = 0;                                                                         \
        if (TestSupport::runChildIfAsked(argc, argv, &childExit))                                  \
            return childExit;                                                                      \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
