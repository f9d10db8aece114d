#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QWindow>

// Another program's X11 window shown in our dock: what Qt does not do for it,
// over short connections of our own. X11 wraps any number as a window, and a
// window that Qt let go of stays hidden, keeps the size of our dock, stands
// where Qt put it down and keeps the window-manager hints that Qt's flags
// gave it (no frame). So the window's place, size and hints are read before
// Qt touches it and restored when it goes back. On other platforms (and in a build without libxcb)
// every id counts as a window and nothing is read or done. GUI thread.
class X11Window
{
public:
    static bool exists(WId id);
    // A window manager's frame holds the window it manages, the one with
    // WM_STATE, a level or two inside, next to windows of the manager's own
    // such as a title bar and its buttons.
    struct Framing
    {
        WId frame;
        WId client;
    };
    // When id names such a frame or a window of the manager's inside it: the
    // frame and the window it holds; else both 0.
    static Framing framingOf(WId id);

    // Reads the place, size and hints as they are now: before Qt wraps the
    // window.
    explicit X11Window(WId id);

    // Its program may have closed it meanwhile.
    bool exists() const { return exists(id); }
    // Empty when not known.
    QSize size() const { return originalGeometry.size(); }
    // Once the requests Qt made before have reached the server: the place,
    // size and hints read at construction restored, and the window mapped.
    // Its inside goes back where it was, whatever border it has now.
    void giveBack() const;

private:
    // A hint property as it was: absent, or its type, format and bytes.
    struct Hint
    {
        quint32 name;
        bool present;
        quint32 type;
        int format;
        QByteArray value;
    };

    WId id;
    // On the desktop: the corner of its inside in root coordinates, wherever
    // its parent was. A window manager that takes the border off the window
    // it frames gives it back when the window leaves, so the border seen
    // before Qt wraps the window need not be the one it goes back with.
    QRect originalGeometry;
    QList<Hint> hints; // those that could be read whole
};
