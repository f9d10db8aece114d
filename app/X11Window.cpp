#include "X11Window.h"

#include <QGuiApplication>
#include <QVector>

#ifdef ORV_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Replies and errors come from malloc.
template<class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<class T>
Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// Window managers put the window they frame, and windows of their own such as
// a title bar's buttons, at most a couple of levels inside their frame; deeper
// lies another program's own window tree.
const int frameDepth = 3;

// The client's own hints that Qt rewrites from its window flags.
const char *const hintNames[] = { "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE" };
// Both are a few words; a longer one is left as it is rather than cut short.
const uint32_t maxHintWords = 64;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool fits(WId id)
{
    return id <= std::numeric_limits<xcb_window_t>::max();
}

Connection connectToServer()
{
    return Connection(xcb_connect(nullptr, nullptr), &xcb_disconnect);
}

xcb_atom_t atomOf(xcb_connection_t *connection, const char *name)
{
    const auto reply = own(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
            nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The reply of a request that waits for the server: everything sent before
// it has been handled.
void roundTrip(xcb_connection_t *connection)
{
    own(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

bool hasProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t name)
{
    const auto property = own(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
    return property && property->type != XCB_ATOM_NONE;
}

QVector<xcb_window_t> childrenOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto tree
            = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    return QVector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

// The first window with WM_STATE below window, level by level, down to depth
// levels; 0 when there is none.
xcb_window_t clientBelow(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t wmState,
                         int depth)
{
    QVector<xcb_window_t> level = childrenOf(connection, window);
    for (int down = 1; down <= depth && !level.isEmpty(); ++down) {
        QVector<xcb_window_t> next;
        for (const xcb_window_t child : qAsConst(level)) {
            if (hasProperty(connection, child, wmState))
                return child;
            if (down < depth)
                next += childrenOf(connection, child);
        }
        level = next;
    }
    return 0;
}

// The window's parent, 0 when that is the root or there is none.
xcb_window_t parentBelowRoot(xcb_connection_t *connection, xcb_window_t window)
{
    const auto tree
            = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree && tree->parent != tree->root ? tree->parent : 0;
}

// The frame and the window it holds when window is a window manager's own:
// window itself, or an ancestor at most frameDepth levels up, holds a managed
// window, and neither window nor an ancestor on the way up is managed (what
// lies inside a managed window is its program's). The root is no frame.
X11Window::Framing managersFrame(xcb_connection_t *connection, xcb_window_t window,
                                 xcb_atom_t wmState)
{
    xcb_window_t at = window;
    for (int up = 0; up <= frameDepth && at != 0; ++up) {
        if (hasProperty(connection, at, wmState))
            return { 0, 0 }; // the managed window, or a window of its program's
        if (const xcb_window_t client = clientBelow(connection, at, wmState, frameDepth))
            return { at, client };
        at = parentBelowRoot(connection, at);
    }
    return { 0, 0 };
}

Reply<xcb_get_geometry_reply_t> geometryReply(xcb_connection_t *connection, xcb_window_t window)
{
    return own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
}

// Where the window's inside stands on the desktop: its position within a
// window manager's frame would put it back at the frame's offset.
QRect geometryOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto geometry = geometryReply(connection, window);
    if (!geometry)
        return QRect();
    const auto origin = own(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
            nullptr));
    if (!origin)
        return QRect();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

int borderWidthOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto geometry = geometryReply(connection, window);
    return geometry ? geometry->border_width : 0;
}

} // namespace

bool X11Window::exists(WId id)
{
    if (!onX11())
        return true;
    if (!fits(id))
        return false;
    const Connection connection = connectToServer();
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_generic_error_t *error = nullptr;
    const auto attributes = own(xcb_get_window_attributes_reply(
            connection.get(), xcb_get_window_attributes(connection.get(), xcb_window_t(id)),
            &error));
    std::free(error);
    return attributes != nullptr;
}

X11Window::Framing X11Window::framingOf(WId id)
{
    if (!onX11() || !fits(id))
        return { 0, 0 };
    const Connection connection = connectToServer();
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return { 0, 0 };
    const xcb_atom_t wmState = atomOf(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE)
        return { 0, 0 }; // no answer
    return managersFrame(c, xcb_window_t(id), wmState);
}

X11Window::X11Window(WId window)
    : id(window)
{
    if (!onX11() || !fits(id))
        return;
    const Connection connection = connectToServer();
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return;
    originalGeometry = geometryOf(c, xcb_window_t(id));
    for (const char *name : hintNames) {
        const xcb_atom_t atom = atomOf(c, name);
        const auto property = own(
                xcb_get_property_reply(c,
                                       xcb_get_property(c, 0, xcb_window_t(id), atom,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, maxHintWords),
                                       nullptr));
        if (atom == XCB_ATOM_NONE || !property || property->bytes_after > 0)
            continue;
        // A present property has items of 8, 16 or 32 bits.
        const bool present = property->type != XCB_ATOM_NONE && property->format >= 8;
        const char *bytes = static_cast<const char *>(xcb_get_property_value(property.get()));
        hints.append({ atom, present, property->type, property->format,
                       QByteArray(bytes, xcb_get_property_value_length(property.get())) });
    }
}

void X11Window::giveBack() const
{
    if (!onX11() || !fits(id))
        return;
    QGuiApplication::sync(); // Qt's own requests come first
    const Connection connection = connectToServer();
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return;
    const auto window = xcb_window_t(id);
    for (const Hint &hint : hints) {
        if (!hint.present) {
            xcb_delete_property(c, window, hint.name);
            continue;
        }
        const int itemBytes = hint.format / 8;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, hint.name, hint.type,
                            uint8_t(hint.format), uint32_t(hint.value.size() / itemBytes),
                            hint.value.constData());
    }
    if (!originalGeometry.isEmpty()) {
        // A configured position is the outside of the border.
        const QPoint corner = originalGeometry.topLeft() - QPoint(1, 1) * borderWidthOf(c, window);
        // In the order of the mask's bits; the server takes the coordinates
        // as signed.
        const uint32_t geometry[]
                = { uint32_t(corner.x()), uint32_t(corner.y()), uint32_t(originalGeometry.width()),
                    uint32_t(originalGeometry.height()) };
        xcb_configure_window(c, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                     | XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
    }
    // A window manager reads the hints when the window is mapped.
    xcb_map_window(c, window);
    roundTrip(c);
}

#else

bool X11Window::exists(WId)
{
    return true;
}

X11Window::Framing X11Window::framingOf(WId)
{
    return { 0, 0 };
}

X11Window::X11Window(WId window)
    : id(window)
{ }

void X11Window::giveBack() const { }

#endif
