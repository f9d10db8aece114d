#include "X11Window.h"

#include <QGuiApplication>

#ifdef ORV_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <limits>
#endif

namespace X11Window {

#ifdef ORV_HAVE_XCB

namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The reply of a request that waits for the server: everything sent before
// it has been handled.
void roundTrip(xcb_connection_t *connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

bool exists(WId id)
{
    if (!onX11())
        return true;
    if (id > std::numeric_limits<xcb_window_t>::max())
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *attributes = nullptr;
    if (!xcb_connection_has_error(connection))
        attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, xcb_window_t(id)), &error);
    const bool found = attributes && !error;
    std::free(attributes);
    std::free(error);
    xcb_disconnect(connection);
    return found;
}

void show(WId id)
{
    if (!onX11())
        return;
    QGuiApplication::sync(); // Qt's own unmapping comes first
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
        xcb_map_window(connection, xcb_window_t(id));
        roundTrip(connection);
    }
    xcb_disconnect(connection);
}

#else

bool exists(WId)
{
    return true;
}

void show(WId) { }

#endif

} // namespace X11Window
