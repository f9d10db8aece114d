#include "EmbeddedWindow.h"

#include "ArgumentList.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>

using namespace Media;

namespace {

// The dock starts as wide as the window was, but leaves room on the screen
// for the rest of the main window.
int startWidthOf(const QSize &embedded)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() / 2 : embedded.width();
    return qBound(0, embedded.width(), room);
}

// A window id: decimal, "0x" hexadecimal or leading-0 octal, the full
// 64 bits; a negative value is taken as its two's complement.
bool parseWindowId(const QString &text, WId *id)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 0);
    if (ok) {
        *id = WId(value);
        return true;
    }
    const qlonglong negative = text.toLongLong(&ok, 0);
    *id = WId(negative);
    return ok;
}

} // namespace

std::unique_ptr<EmbeddedWindow> EmbeddedWindow::take(ArgumentList &arguments)
{
    if (!arguments.takeOption(QStringLiteral("e"))
        && !arguments.takeOption(QStringLiteral("embed")))
        return nullptr;
    QString text;
    WId id = 0;
    if (!arguments.takeValue(text) || !parseWindowId(text, &id))
        qFatal("Missing --embed|-e option!");
    std::optional<X11Window> native;
    QWindow *foreign = nullptr;
    if (X11Window::exists(id)) {
        // The frame and its title bar and buttons are the window manager's,
        // which the window inside is lost to once any of them is ours:
        // neither could go back as it came.
        const X11Window::Framing framing = X11Window::framingOf(id);
        if (framing.frame == id)
            qFatal("Invalid window ID! 0x%llx is a window manager's frame; the window it holds "
                   "is 0x%llx.",
                   qulonglong(id), qulonglong(framing.client));
        if (framing.frame)
            qFatal("Invalid window ID! 0x%llx is part of a window manager's frame, 0x%llx; the "
                   "window it holds is 0x%llx.",
                   qulonglong(id), qulonglong(framing.frame), qulonglong(framing.client));
        native.emplace(id); // read before Qt wraps and changes the window
        foreign = QWindow::fromWinId(id);
    }
    if (!foreign)
        qFatal("Invalid window ID!");
    return std::unique_ptr<EmbeddedWindow>(new EmbeddedWindow(foreign, std::move(*native)));
}

EmbeddedWindow::EmbeddedWindow(QWindow *foreign, X11Window original)
    : window(foreign)
    , native(std::move(original))
{
    foreign->setFlags(foreign->flags() | Qt::FramelessWindowHint);
    containerWidget = QWidget::createWindowContainer(foreign);
    containerWidget->setMinimumWidth(startWidthOf(native.size()));
}

EmbeddedWindow::~EmbeddedWindow()
{
    // Inside our container the window would be destroyed with it, and the
    // container hides it. Its program may have closed it meanwhile. Hidden
    // first: moved out shown, it would show on the desktop where it stood in
    // the dock, for a window manager to frame there, until given back.
    const bool giveBack = window && native.exists();
    if (giveBack) {
        window->hide();
        window->setParent(nullptr);
    }
    delete containerWidget.data(); // docked or not
    if (giveBack)
        native.giveBack();
}
