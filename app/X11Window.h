#pragma once

#include <QWindow>

// What Qt does not do for another program's X11 window, over a short
// connection of our own: X11 wraps any number as a window, and a window that
// Qt let go of stays hidden. On other platforms (and in a build without
// libxcb) every id counts as a window and nothing is done. GUI thread.
namespace X11Window {

bool exists(WId id);
// Maps the window once the requests Qt made before have reached the server.
void show(WId id);

} // namespace X11Window
