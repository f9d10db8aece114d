/*
 * Starts an Xvfb server, reads the display number it picks, and connects to it with xcb, so a test
 * can create, map, reparent and inspect windows, read properties and grab pixels. Requests that
 * change the server are followed by a round trip, so a window manager sees their effects before
 * the call returns. Replies come from malloc and are held by unique_ptrs that free them. A lookup
 * on a window that is gone yields a null, 0 or empty value. watchShowing and placesShown share the
 * watch state: the first selects structure events on a window, the second drains them to record
 * each place where it was mapped on the root.
 */
#include "XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QSysInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace TestSupport {

namespace {

// Replies and errors come from malloc.
template<class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Frees the reply on every return path; a null reply stays null, and free of null does nothing.
template<class T>
Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// Used for the terminate wait and again for the kill wait, so a stop can take up to twice this.
const int stopTimeoutMs = 10000;

// WM_SIZE_HINTS: 18 items, the flags first and the gravity last; the place
// and size given by the user, and a gravity.
const int sizeHintItems = 18;
// Combined into the first item by createPlacedWindow; the gravity flag makes the last item count.
const std::uint32_t userPlaceAndSize = 1 | 2, gravityGiven = 512;
const std::uint32_t northWestGravity = 1;

// The reply of a request that waits for the server: everything sent before
// it has been handled, and is seen so by every other client.
void roundTrip(xcb_connection_t *connection)
{
    own(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Errors (a window that does not exist) come as a null reply.
Reply<xcb_query_tree_reply_t> treeOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr;
    // The error is freed at once; callers see only a null reply.
    auto tree = own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), &error));
    std::free(error);
    return tree;
}

Reply<xcb_get_geometry_reply_t> geometryReplyOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_generic_error_t *error = nullptr;
    auto geometry
            = own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &error));
    std::free(error);
    return geometry;
}

// One item of a property value, in the client's byte order as xcb gives it.
std::uint32_t itemAt(const unsigned char *bytes, int itemBytes)
{
    // Format 32 items take four bytes, format 16 two, anything else one; memcpy avoids unaligned
    // reads.
    if (itemBytes == 4) {
        std::uint32_t item;
        std::memcpy(&item, bytes, 4);
        return item;
    }
    if (itemBytes == 2) {
        std::uint16_t item;
        std::memcpy(&item, bytes, 2);
        return item;
    }
    return bytes[0];
}

} // namespace

XvfbDisplay::~XvfbDisplay()
{
    // The client connection is closed before its server is stopped.
    if (connection)
        xcb_disconnect(connection);
    stop(server);
}

// Also used for the window manager's process: a terminate first, then a kill if it outlives
// stopTimeoutMs.
void XvfbDisplay::stop(QProcess &program)
{
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(stopTimeoutMs)) {
        program.kill();
        program.waitForFinished(stopTimeoutMs);
    }
}

bool XvfbDisplay::start(const QSize &screen, int timeoutMs)
{
    // The display number comes on standard output once the server listens.
    server.setStandardInputFile(QProcess::nullDevice());
    // Keeps error text out of the output parsed for the number, and leaves it for the failure
    // message.
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // With -displayfd 1, Xvfb writes the display number it chose to its standard output. A 640 by
    // 480 screen is asked for as "640x480x24".
    server.start(QStringLiteral("Xvfb"),
                 { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    const QDeadlineTimer deadline(timeoutMs);
    if (!server.waitForStarted(timeoutMs)) {
        failure = QStringLiteral("Xvfb did not start: ") + server.errorString();
        return false;
    }
    QByteArray out;
    // Stops at a full line, at the deadline, or when Xvfb has exited; each wait lasts at most 100
    // ms.
    while (!out.contains('\n') && !deadline.hasExpired() && server.state() == QProcess::Running) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
    }
    bool ok = false;
    // For example, "99\n" trims to 99, giving the display ":99".
    const int number = out.trimmed().toInt(&ok);
    if (!out.contains('\n') || !ok) {
        failure = QStringLiteral("Xvfb gave no display number: ")
                  + QString::fromLocal8Bit(server.readAllStandardError());
        return false;
    }
    display = QStringLiteral(":%1").arg(number);
    // xcb_connect returns a connection object even when it fails, so failure is read with
    // xcb_connection_has_error.
    connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        failure = QStringLiteral("Cannot connect to Xvfb on ") + display;
        return false;
    }
    return true;
}

QProcessEnvironment XvfbDisplay::programEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    // For programs started on this display: Qt's xcb platform, with no GL integration.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    return environment;
}

XvfbDisplay::Window XvfbDisplay::root() const
{
    // The first screen's root, the only screen Xvfb is given.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

XvfbDisplay::Window XvfbDisplay::newWindow(const QRect &geometry, int borderWidth)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The id is allocated on the client side. The window is made a child of the root with a white
    // background and left unmapped; coordinates are cast to 16 bits.
    const Window window = xcb_generate_id(connection);
    const uint32_t background = screen->white_pixel;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(geometry.x()),
                      int16_t(geometry.y()), uint16_t(geometry.width()),
                      uint16_t(geometry.height()), uint16_t(borderWidth),
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    return window;
}

void XvfbDisplay::mapWindow(Window window)
{
    xcb_map_window(connection, window);
    // The round trip makes the map visible to other clients before this returns.
    roundTrip(connection);
}

void XvfbDisplay::destroyWindow(Window window)
{
    xcb_destroy_window(connection, window);
    roundTrip(connection);
}

XvfbDisplay::Window XvfbDisplay::createWindow(const QRect &geometry, int borderWidth)
{
    const Window window = newWindow(geometry, borderWidth);
    mapWindow(window);
    return window;
}

XvfbDisplay::Window XvfbDisplay::createPlacedWindow(const QRect &geometry, int borderWidth)
{
    const Window window = newWindow(geometry, borderWidth);
    // For QRect(10, 20, 300, 200): the first item is 515, the next four are 10, 20, 300 and 200,
    // and the last is 1.
    QVector<std::uint32_t> hints(sizeHintItems, 0);
    hints[0] = userPlaceAndSize | gravityGiven;
    hints[1] = std::uint32_t(geometry.x());
    hints[2] = std::uint32_t(geometry.y());
    hints[3] = std::uint32_t(geometry.width());
    hints[4] = std::uint32_t(geometry.height());
    hints[sizeHintItems - 1] = northWestGravity;
    // Set before mapping, so the hints are in place when the window is first mapped.
    setProperty(window, "WM_NORMAL_HINTS", "WM_SIZE_HINTS", hints);
    mapWindow(window);
    return window;
}

void XvfbDisplay::reparent(Window window, Window parent, const QPoint &position)
{
    xcb_reparent_window(connection, window, parent, int16_t(position.x()), int16_t(position.y()));
    roundTrip(connection);
}

bool XvfbDisplay::exists(Window window) const
{
    // A failed tree query gives parent 0, and the root's parent is none, so the root itself reads
    // as not existing.
    return parentOf(window) != 0;
}

bool XvfbDisplay::isMapped(Window window) const
{
    xcb_generic_error_t *error = nullptr;
    const auto attributes = own(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), &error));
    std::free(error);
    // Viewable needs the window and all its ancestors mapped, so a window mapped inside an
    // unmapped frame reads as false.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

XvfbDisplay::Window XvfbDisplay::parentOf(Window window) const
{
    const auto tree = treeOf(connection, window);
    return tree ? tree->parent : 0;
}

QVector<XvfbDisplay::Window> XvfbDisplay::childrenOf(Window window) const
{
    const auto tree = treeOf(connection, window);
    if (!tree)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    return QVector<Window>(children, children + xcb_query_tree_children_length(tree.get()));
}

XvfbDisplay::Window XvfbDisplay::findTopLevel(const QByteArray &title) const
{
    // Reads up to 256 units of WM_NAME of any type and compares the bytes exactly. A window
    // without the property gives an empty value, which matches only an empty title.
    const auto named = [&](Window window) {
        // Long enough for any title a test gives.
        const auto name = own(xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
                nullptr));
        return name
               && QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                             xcb_get_property_value_length(name.get()))
                          == title;
    };
    // Direct children of the root come first, then one level down, where a window manager puts its
    // clients into frames; deeper levels are not searched.
    const QVector<Window> topLevels = childrenOf(root());
    for (const Window window : topLevels) {
        if (named(window))
            return window;
    }
    for (const Window frame : topLevels) {
        for (const Window window : childrenOf(frame)) {
            if (named(window))
                return window;
        }
    }
    return 0;
}

QRect XvfbDisplay::geometryOf(Window window) const
{
    const auto geometry = geometryReplyOf(connection, window);
    // Position is relative to the parent, so a framed window reports its place inside the frame.
    return geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height) : QRect();
}

QPoint XvfbDisplay::insideOnRoot(Window window) const
{
    xcb_generic_error_t *error = nullptr;
    const auto origin = own(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root(), 0, 0), &error));
    std::free(error);
    return origin ? QPoint(origin->dst_x, origin->dst_y) : QPoint();
}

int XvfbDisplay::borderWidthOf(Window window) const
{
    const auto geometry = geometryReplyOf(connection, window);
    return geometry ? geometry->border_width : 0;
}

void XvfbDisplay::setProperty(Window window, const QByteArray &name, const QByteArray &type,
                              const QVector<std::uint32_t> &items)
{
    // Always written as format 32; both names are interned, creating atoms that did not exist.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(name), atom(type), 32,
                        uint32_t(items.size()), items.constData());
    roundTrip(connection);
}

QString XvfbDisplay::property(Window window, const QByteArray &name) const
{
    // Long enough for any hint a test sets or a toolkit writes.
    const auto reply = own(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr));
    // A missing property comes back with type none and gives an empty string.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format < 8)
        return QString();
    const auto typeName = own(xcb_get_atom_name_reply(
            connection, xcb_get_atom_name(connection, reply->type), nullptr));
    // The result reads, for example, "WM_SIZE_HINTS/32: 515 10 20 300 200 …", or shows the type
    // number if its name cannot be read.
    QString text = typeName ? QString::fromLatin1(xcb_get_atom_name_name(typeName.get()),
                                                  xcb_get_atom_name_name_length(typeName.get()))
                            : QString::number(reply->type);
    text += QStringLiteral("/%1:").arg(reply->format);
    const auto *bytes = static_cast<const unsigned char *>(xcb_get_property_value(reply.get()));
    const int itemBytes = reply->format / 8;
    // The value length is in bytes, stepped one item at a time; a trailing partial item is
    // dropped.
    for (int i = 0; i + itemBytes <= xcb_get_property_value_length(reply.get()); i += itemBytes) {
        text += QStringLiteral(" %1").arg(itemAt(bytes + i, itemBytes));
    }
    return text;
}

std::uint32_t XvfbDisplay::atom(const QByteArray &name) const
{
    const auto reply = own(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
            nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

QImage XvfbDisplay::grab(Window window) const
{
    const QSize size = sizeOf(window);
    // An empty size gives a null image without asking the server.
    if (size.isEmpty())
        return QImage();
    xcb_generic_error_t *error = nullptr;
    const auto image = own(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              uint16_t(size.width()), uint16_t(size.height()), ~0u),
                                &error));
    std::free(error);
    // Depth 24 comes as 32 bits a pixel; least significant byte first it is
    // Qt's RGB32 on a little-endian machine.
    const bool rgb32 = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST
                       && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // Any depth but 24, any other byte order, or short data gives a null image. copy() detaches
    // the pixels from the reply buffer freed on return.
    if (!image || !rgb32 || image->depth != 24
        || xcb_get_image_data_length(image.get()) < size.width() * size.height() * 4)
        return QImage();
    return QImage(xcb_get_image_data(image.get()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_RGB32)
            .copy();
}

void XvfbDisplay::watchShowing(Window window)
{
    // Structure events on the window report its maps, configures and reparents.
    const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
    // Clears places recorded for an earlier window; parent and geometry start from the server's
    // current values.
    watch = Watch();
    watch.window = window;
    watch.parent = parentOf(window); // a round trip: the events come after
    watch.geometry = geometryOf(window);
}

QVector<QRect> XvfbDisplay::placesShown()
{
    roundTrip(connection); // the events of every request before come first
    while (const auto event = own(xcb_poll_for_event(connection))) {
        // Masking the sent-event bit lets events sent by a window manager count the same as the
        // server's own.
        const uint8_t type = event->response_type & 0x7f; // without the sent-event bit
        if (type == XCB_REPARENT_NOTIFY) {
            const auto *reparent = reinterpret_cast<xcb_reparent_notify_event_t *>(event.get());
            if (reparent->window == watch.window) {
                watch.parent = reparent->parent;
                // A reparent gives the position inside the new parent; the size is kept.
                watch.geometry.moveTo(reparent->x, reparent->y);
            }
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto *configure = reinterpret_cast<xcb_configure_notify_event_t *>(event.get());
            if (configure->window == watch.window)
                watch.geometry
                        = QRect(configure->x, configure->y, configure->width, configure->height);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
            // Only a map while the window sits directly on the root is recorded. The list grows
            // over calls, holding every showing since watchShowing.
            if (map->window == watch.window && watch.parent == root())
                watch.shown.append(watch.geometry);
        }
    }
    return watch.shown;
}

} // namespace TestSupport
