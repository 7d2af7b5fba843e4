// What an X server shows: whether a process has a window mapped there, asked of the server itself
// (the suites that include this link libxcb).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace tvxtest {

// Where the windows directly under the display's root that are mapped (viewable) and name the
// process as theirs (_NET_WM_PID, which Qt sets on every window it makes) are on the screen, and
// with ids their ids; false when the display cannot be asked.
inline bool shownWindowRectsOf(const QString &display, qint64 pid, QList<QRect> *rects,
                               QList<quint32> *ids = nullptr)
{
    rects->clear();
    if (ids)
        ids->clear();
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> closer(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    const auto owned = [](auto *raw) {
        return std::unique_ptr<std::remove_pointer_t<decltype(raw)>, void (*)(void *)>(raw, std::free);
    };
    const auto tree =
        owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
    const QByteArray pidName("_NET_WM_PID");
    const auto pidAtom = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(pidName.size()), pidName.constData()), nullptr));
    if (!tree || !pidAtom || pidAtom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = owned(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto owner = owned(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], pidAtom->atom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        if (!owner || xcb_get_property_value_length(owner.get()) != 4 ||
            *static_cast<const quint32 *>(xcb_get_property_value(owner.get())) != quint32(pid))
            continue;
        const auto geometry =
            owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr));
        if (geometry)
            rects->append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
        else
            rects->append(QRect());
        if (ids)
            ids->append(children[i]);
    }
    return true;
}

// How many windows of the process are shown there (as above); -1 when the display cannot be asked.
inline int shownWindowsOf(const QString &display, qint64 pid)
{
    QList<QRect> rects;
    return shownWindowRectsOf(display, pid, &rects) ? rects.size() : -1;
}

// The colour the screen shows at a point of the root window (0xRRGGBB, for the 24-bit true
// colour screens of the test displays), or -1 when the display cannot be asked.
inline qint64 screenColourAt(const QString &display, const QPoint &at)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> closer(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return -1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen || screen->root_depth != 24)
        return -1;
    const std::unique_ptr<xcb_get_image_reply_t, void (*)(void *)> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                          int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
                            nullptr),
        std::free);
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return -1;
    quint32 pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(image.get()), sizeof(pixel));
    return qint64(pixel & 0xffffff);
}

} // namespace tvxtest
