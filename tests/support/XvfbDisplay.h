#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QVector>

#include <cstdint>

struct xcb_connection_t;

namespace TestSupport {

// A private X server for tests that need a real display: Xvfb on a display
// number it picks itself (-displayfd), and a connection of the test's own to
// make, find, inspect and grab windows. Stopped by the destructor. Test
// thread only.
class XvfbDisplay
{
public:
    using Window = std::uint32_t;

    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // False, with the reason in error(), when the server did not come up in
    // timeoutMs.
    bool start(const QSize &screen, int timeoutMs);
    QString error() const { return failure; }
    // For DISPLAY, such as ":3".
    QString name() const { return display; }
    // The environment of a Qt program shown on this display: this process's,
    // with the display and Qt's X11 platform. No GL integration: the programs
    // draw no OpenGL, and Mesa's llvmpipe driver leaks into a module unloaded
    // before exit, which LeakSanitizer reports with no name to suppress.
    QProcessEnvironment programEnvironment() const;
    // Ends a program started for the display, the server included: asked
    // first, killed when it does not end in time.
    static void stop(QProcess &program);

    // A mapped top-level window of this connection, at the place given: the
    // outer corner of its border.
    Window createWindow(const QRect &geometry, int borderWidth = 0);
    // The same with that place and size given as the user's in
    // WM_NORMAL_HINTS, as an X toolkit does for -geometry: a window manager
    // frames it there, in its own time.
    Window createPlacedWindow(const QRect &geometry, int borderWidth);
    // Asks for the window to be shown (again): a window manager that missed
    // the first request gets another.
    void mapWindow(Window window);
    void destroyWindow(Window window);
    // Into parent, its border's outer corner at position there; mapped
    // windows stay mapped. As a window manager puts a window in its frame.
    void reparent(Window window, Window parent, const QPoint &position);
    bool exists(Window window) const;
    // Mapped, and so are its ancestors.
    bool isMapped(Window window) const;
    Window root() const;
    // 0 when the window does not exist.
    Window parentOf(Window window) const;
    // Bottom first; empty when the window does not exist.
    QVector<Window> childrenOf(Window window) const;
    // The first top-level window whose WM_NAME is title, or the first in a
    // window manager's frame, else 0.
    Window findTopLevel(const QByteArray &title) const;
    // Relative to its parent, its border's outer corner; null when the
    // window does not exist.
    QRect geometryOf(Window window) const;
    QSize sizeOf(Window window) const { return geometryOf(window).size(); }
    // The corner of its inside in root coordinates.
    QPoint insideOnRoot(Window window) const;
    int borderWidthOf(Window window) const;
    // Sets a property of 32-bit items, of the type named.
    void setProperty(Window window, const QByteArray &name, const QByteArray &type,
                     const QVector<std::uint32_t> &items);
    // A property as its type, format and items, "CARDINAL/32: 2 0 1"; empty
    // when the window has none of that name.
    QString property(Window window, const QByteArray &name) const;
    // The server's atom of a name, made if new.
    std::uint32_t atom(const QByteArray &name) const;
    // The window's pixels; null when it is not mapped or does not exist.
    QImage grab(Window window) const;

    // From now on, each time the window is shown as a top-level window, its
    // place then is noted: a window shown for a moment where it does not
    // belong is seen too. One window at a time.
    void watchShowing(Window window);
    // The places noted so far (geometryOf at the time), once the server has
    // handled everything sent before.
    QVector<QRect> placesShown();

private:
    // Not mapped yet.
    Window newWindow(const QRect &geometry, int borderWidth);

    // The watched window as its events tell.
    struct Watch
    {
        Window window = 0;
        Window parent = 0;
        QRect geometry;
        QVector<QRect> shown;
    };

    QProcess server;
    xcb_connection_t *connection = nullptr;
    QString display;
    QString failure;
    Watch watch;
};

} // namespace TestSupport
