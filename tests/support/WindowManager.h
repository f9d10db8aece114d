#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

class XvfbDisplay;

// A window manager on a test's display: Debian's openbox with a configuration
// of its own (none of the user's is read). Once start() has returned true it
// frames every window mapped there, in its own time, taking the border off a
// window it frames and giving it back when the window leaves the frame.
// Stopped by the destructor, which it answers by giving every window back.
// Test thread only.
class WindowManager
{
public:
    // Whether openbox is installed (scripts/setup.sh installs it).
    static bool available();

    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // False, with the reason in error(), when it had framed no window within
    // timeoutMs.
    bool start(XvfbDisplay &display, int timeoutMs);
    QString error() const { return failure; }

private:
    QTemporaryDir home;
    QProcess process;
    QString failure;
};

} // namespace TestSupport
