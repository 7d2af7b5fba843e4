// What an X server shows: whether a top-level window whose name begins with a text is mapped
// there, asked of the server itself (the suites that link it link libxcb).
#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tvxtest {

// True when the display shows (maps) a window directly under its root whose name (WM_NAME, or
// _NET_WM_NAME) begins with namePrefix; false when it shows none, or cannot be reached.
inline bool showsWindowNamed(const QString &display, const QByteArray &namePrefix)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> closer(connection, xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    const auto reply = [](auto *raw) {
        return std::unique_ptr<std::remove_pointer_t<decltype(raw)>, void (*)(void *)>(raw, std::free);
    };
    const auto tree =
        reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
    if (!tree)
        return false;
    const QByteArray utf8Name("_NET_WM_NAME");
    const auto atom = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(utf8Name.size()), utf8Name.constData()),
        nullptr));
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = reply(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        for (const xcb_atom_t property :
             {xcb_atom_t(XCB_ATOM_WM_NAME), atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE)}) {
            if (property == XCB_ATOM_NONE)
                continue;
            const auto name = reply(xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, children[i], property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr));
            if (!name)
                continue;
            const QByteArray text(static_cast<const char *>(xcb_get_property_value(name.get())),
                                  xcb_get_property_value_length(name.get()));
            if (text.startsWith(namePrefix))
                return true;
        }
    }
    return false;
}

} // namespace tvxtest
