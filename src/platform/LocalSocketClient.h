// The client end of a local-socket connection, spoken to with the kernel's own answers: a peer
// that closed after reading all we sent (an end of file) is told apart from one that closed with
// our bytes still unread (a reset), and what the peer has read of ours can be asked.
#pragma once

#include "platform/LocalSocketAddress.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

namespace platform {

class LocalSocketClient
{
public:
    enum class ReadResult {
        Data,     // bytes were appended
        Closed,   // the peer closed after reading everything we sent
        Reset,    // the peer closed with bytes of ours unread
        TimedOut, // nothing came before the deadline
        Failed,   // no connection, or another error
    };

    LocalSocketClient() = default;
    // Takes over a connected descriptor (closed with this object).
    explicit LocalSocketClient(qintptr descriptor);
    ~LocalSocketClient();
    LocalSocketClient(LocalSocketClient &&other) noexcept;
    LocalSocketClient &operator=(LocalSocketClient &&other) noexcept;
    LocalSocketClient(const LocalSocketClient &) = delete;
    LocalSocketClient &operator=(const LocalSocketClient &) = delete;

    // Connects to a socket file or an abstract name; a listener whose queue is full is tried
    // again until the deadline. Invalid when nobody listens there.
    static LocalSocketClient connectTo(const LocalSocketAddress &address, const QDeadlineTimer &deadline);

    bool isValid() const { return m_descriptor >= 0; }
    qintptr descriptor() const { return m_descriptor; }
    void close();
    // Hands the descriptor to the caller, who closes it; this object is invalid afterwards.
    qintptr release();

    // True once every byte is with the kernel; false on an error or at the deadline.
    bool writeAll(const QByteArray &bytes, const QDeadlineTimer &deadline);
    // Appends at most maxBytes of what the peer sent, waiting for some until the deadline.
    ReadResult read(QByteArray *into, int maxBytes, const QDeadlineTimer &deadline);
    // How many bytes we sent are still waiting for the peer to read them: 0 once it has read
    // everything; -1 where the platform cannot tell.
    int unreadByPeer() const;

private:
    qintptr m_descriptor = -1;
};

} // namespace platform
