#pragma once

#include "X11Window.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace Media {
class ArgumentList;
} // namespace Media

// Another program's window shown in our dock (--embed): not ours. Taken from
// the command line at start-up and wrapped in a container of our own, which
// the main window docks. When this object goes, the window goes back to the
// desktop, shown and as it came, whether its container was docked or start-up
// ended before there was a main window. It goes before the main window does:
// inside it, the window would be destroyed with it. GUI thread.
class EmbeddedWindow
{
public:
    // The window named by the option "e", else "embed"; null when neither is
    // given. The process ends with "Missing --embed|-e option!" when the id is
    // missing or no number, with "Invalid window ID!" when it names no window
    // or a window manager's frame or a window of the manager's inside it
    // (naming the window the frame holds).
    static std::unique_ptr<EmbeddedWindow> take(Media::ArgumentList &arguments);
    ~EmbeddedWindow();

    // Starts as wide as the window was, within half the screen.
    QWidget *container() const { return containerWidget; }

private:
    EmbeddedWindow(QWindow *foreign, X11Window original);
    Q_DISABLE_COPY(EmbeddedWindow)

    QPointer<QWindow> window;
    X11Window native; // as it was before Qt wrapped it
    QPointer<QWidget> containerWidget; // ours, then the main window's once docked
};
