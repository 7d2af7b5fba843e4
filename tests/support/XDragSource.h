// Files dragged onto another client's window and dropped there, as a file manager drags them: the
// XDND protocol (version 5) from a window of the test's own connection to the X server of $DISPLAY,
// offering the files as text/uri-list. The test answers the window's requests for the data itself,
// so the drop goes through the receiver's own code for drops from other programs (the suites that
// include this link libxcb).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtTest>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace tvxtest {

class XDragSource
{
public:
    // What the window answered, each within the limit the call was given.
    struct Answer
    {
        bool answered = false; // the window said whether it would take the files there (XdndStatus)
        bool accepted = false; // it would
        bool finished = false; // it said the drop is done (XdndFinished)
        bool taken = false;    // and that it took the files
    };

    explicit XDragSource(const QString &display)
    {
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        if (!screen)
            return;
        m_enter = atom("XdndEnter");
        m_position = atom("XdndPosition");
        m_status = atom("XdndStatus");
        m_leave = atom("XdndLeave");
        m_drop = atom("XdndDrop");
        m_finished = atom("XdndFinished");
        m_selection = atom("XdndSelection");
        m_copy = atom("XdndActionCopy");
        m_uriList = atom("text/uri-list");
        m_targets = atom("TARGETS");
        // Never shown: the receiver answers it by its id alone.
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(m_connection);
    }
    ~XDragSource() { xcb_disconnect(m_connection); }
    XDragSource(const XDragSource &) = delete;
    XDragSource &operator=(const XDragSource &) = delete;

    bool ready() const
    {
        return !xcb_connection_has_error(m_connection) && m_window != 0 && m_enter && m_selection &&
               m_uriList;
    }

    // Drags files over target (a top-level window) to the screen point at and drops them there if
    // the window would take them.
    Answer drop(quint32 target, const QPoint &at, const QStringList &files, int limitMs)
    {
        Answer answer = enterAndMove(target, at, files, limitMs);
        if (!answer.accepted) {
            send(target, m_leave, {m_window, 0, 0, 0, 0});
            return answer;
        }
        send(target, m_drop, {m_window, 0, XCB_CURRENT_TIME, 0, 0});
        std::array<uint32_t, 5> finished{};
        answer.finished = waitFor(target, m_finished, limitMs, &finished);
        answer.taken = answer.finished && (finished[1] & 1) != 0;
        return answer;
    }

    // Drags files over target and away again, dropping nothing: whether the window answered while
    // they were over it. The window answers on its GUI thread, so a window whose GUI thread waits
    // answers only once it is free.
    bool hover(quint32 target, const QPoint &at, const QStringList &files, int limitMs)
    {
        const Answer answer = enterAndMove(target, at, files, limitMs);
        send(target, m_leave, {m_window, 0, 0, 0, 0});
        return answer.answered;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    Answer enterAndMove(quint32 target, const QPoint &at, const QStringList &files, int limitMs)
    {
        m_uris.clear();
        for (const QString &file : files)
            m_uris += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
        xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
        // Version 5, three types at most (no type list on the source window): the one offered.
        send(target, m_enter, {m_window, 5u << 24, m_uriList, XCB_ATOM_NONE, XCB_ATOM_NONE});
        send(target, m_position,
             {m_window, 0, (uint32_t(at.x()) << 16) | uint32_t(at.y() & 0xffff), XCB_CURRENT_TIME, m_copy});
        Answer answer;
        std::array<uint32_t, 5> status{};
        answer.answered = waitFor(target, m_status, limitMs, &status);
        answer.accepted = answer.answered && (status[1] & 1) != 0;
        return answer;
    }

    void send(quint32 target, xcb_atom_t type, const std::array<uint32_t, 5> &data)
    {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof(message));
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = type;
        for (int i = 0; i < 5; ++i)
            message.data.data32[i] = data[size_t(i)];
        xcb_send_event(m_connection, 0, target, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

    // The window's message of type about this drag, within limitMs; meanwhile every request for
    // the data is answered and the test's own events are handled.
    bool waitFor(quint32 target, xcb_atom_t type, int limitMs, std::array<uint32_t, 5> *data)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!elapsed.hasExpired(limitMs) && !xcb_connection_has_error(m_connection)) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                QTest::qWait(5);
                continue;
            }
            bool found = false;
            const uint8_t kind = event->response_type & 0x7f;
            if (kind == XCB_SELECTION_REQUEST) {
                answerRequest(reinterpret_cast<const xcb_selection_request_event_t *>(event));
            } else if (kind == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (message->type == type && message->data.data32[0] == target) {
                    for (int i = 0; i < 5; ++i)
                        (*data)[size_t(i)] = message->data.data32[i];
                    found = true;
                }
            }
            std::free(event);
            if (found)
                return true;
        }
        return false;
    }

    void answerRequest(const xcb_selection_request_event_t *request)
    {
        xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
        if (request->selection != m_selection) {
            property = XCB_ATOM_NONE;
        } else if (request->target == m_uriList) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property, m_uriList,
                                8, uint32_t(m_uris.size()), m_uris.constData());
        } else if (request->target == m_targets) {
            const xcb_atom_t offered[] = {m_targets, m_uriList};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                XCB_ATOM_ATOM, 32, 2, offered);
        } else {
            property = XCB_ATOM_NONE; // a type not offered
        }
        xcb_selection_notify_event_t notify;
        std::memset(&notify, 0, sizeof(notify));
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    QByteArray m_uris;
    xcb_atom_t m_enter = XCB_ATOM_NONE;
    xcb_atom_t m_position = XCB_ATOM_NONE;
    xcb_atom_t m_status = XCB_ATOM_NONE;
    xcb_atom_t m_leave = XCB_ATOM_NONE;
    xcb_atom_t m_drop = XCB_ATOM_NONE;
    xcb_atom_t m_finished = XCB_ATOM_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_copy = XCB_ATOM_NONE;
    xcb_atom_t m_uriList = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
};

} // namespace tvxtest
