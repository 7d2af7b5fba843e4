// A later start's side of the hand-off: one message to the running program, and what became
// of it.
#pragma once

#include "platform/LocalSocketClient.h"
#include "system/SingleInstanceEndpoint.h"
#include "system/SingleInstanceWire.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class SingleInstanceSender
{
public:
    enum class Outcome {
        // The running program took the file: it answered so, or it read the message whole and
        // closed or kept silent, as a program on the one-way wire of earlier releases does.
        Delivered,
        // The running program is quitting and took nothing.
        Refused,
        // Nobody listens, or the message was dropped unread: it may be sent again.
        Unreachable,
        // Written, and not read yet by a running program busy with other starts: the next call
        // for the same file waits for it on the same connection rather than sending it again.
        Unanswered,
    };

    explicit SingleInstanceSender(const SingleInstanceEndpoint &endpoint) : m_endpoint(endpoint) {}

    // Takes at most twice timeoutMs, and a short grace for the answer to a message read just
    // before that.
    Outcome send(const QString &mediaFileUrl, int timeoutMs);
    // Drops a message still waiting for its answer (the start runs as the primary itself).
    void forgetUnanswered();

private:
    platform::LocalSocketClient connect(const QDeadlineTimer &deadline) const;
    Outcome await(QDeadlineTimer deadline);

    SingleInstanceEndpoint m_endpoint;
    // The connection of a message written and not answered yet, the file it carries and what
    // has come of its answer so far.
    platform::LocalSocketClient m_connection;
    QString m_pendingUrl;
    QByteArray m_answer;
};
