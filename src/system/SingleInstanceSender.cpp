// One hand-off: connect, write the line, and judge the connection's end. A program of this
// release answers every message it reads; one of an earlier release reads and says nothing.
// Either way a message the kernel says was read is one the program has; one dropped unread comes
// back as a reset, never as an ordinary end.
#include "system/SingleInstanceSender.h"

#include "platform/LocalSocketEndpoint.h"

namespace {

// A program of ours answers the moment it has read a message: a message read just as the
// deadline passed still gets its answer this much later.
constexpr int kAnswerGraceMs = 500;

} // namespace

SingleInstanceSender::Outcome SingleInstanceSender::send(const QString &mediaFileUrl, int timeoutMs)
{
    const QString url = mediaFileUrl.trimmed();
    // A call may take the connection's time and the write's: what the connection leaves of
    // both is the time the answer may take.
    const QDeadlineTimer deadline(2 * qint64(qMax(0, timeoutMs)));
    // Waiting again for the answer to a message already written, rather than sending it anew,
    // keeps a burst of starts from piling copies onto a program already slow to read them.
    if (m_connection.isValid() && m_pendingUrl == url) {
        const Outcome outcome = await(deadline);
        if (outcome != Outcome::Unreachable)
            return outcome;
    }
    forgetUnanswered();

    platform::LocalSocketClient connection = connect(QDeadlineTimer(qMax(0, timeoutMs)));
    if (!connection.isValid())
        return Outcome::Unreachable;
    // A listener of another user must never learn which file we open.
    if (!platform::localPeerIsCurrentUser(connection.descriptor()))
        return Outcome::Unreachable;
    if (!connection.writeAll(singleinstancewire::encodeMessage(url), deadline))
        return Outcome::Unreachable;
    m_connection = std::move(connection);
    m_pendingUrl = url;
    return await(deadline);
}

void SingleInstanceSender::forgetUnanswered()
{
    m_connection.close();
    m_pendingUrl.clear();
    m_answer.clear();
}

platform::LocalSocketClient SingleInstanceSender::connect(const QDeadlineTimer &deadline) const
{
    return platform::LocalSocketClient::connectTo(m_endpoint.listenerAddress(), deadline);
}

SingleInstanceSender::Outcome SingleInstanceSender::await(QDeadlineTimer deadline)
{
    bool graceGiven = false;
    for (;;) {
        const int lineEnd = m_answer.indexOf('\n');
        if (lineEnd >= 0) {
            const QByteArray line = m_answer.left(lineEnd + 1);
            forgetUnanswered();
            if (line == singleinstancewire::kAccepted)
                return Outcome::Delivered;
            return line == singleinstancewire::kRefused ? Outcome::Refused : Outcome::Unreachable;
        }
        if (m_answer.size() > singleinstancewire::kMaxAnswerBytes) {
            forgetUnanswered();
            return Outcome::Unreachable;
        }
        // Read whole by a program that does not answer: what the one-way wire counts as taken.
        const auto readWhole = [this]() { return m_connection.unreadByPeer() <= 0; };
        switch (m_connection.read(&m_answer, singleinstancewire::kMaxAnswerBytes, deadline)) {
        case platform::LocalSocketClient::ReadResult::Data:
            continue;
        case platform::LocalSocketClient::ReadResult::Closed: {
            const bool taken = readWhole();
            forgetUnanswered();
            return taken ? Outcome::Delivered : Outcome::Unreachable;
        }
        case platform::LocalSocketClient::ReadResult::TimedOut:
            if (!readWhole())
                return Outcome::Unanswered;
            if (!graceGiven) {
                graceGiven = true;
                deadline = QDeadlineTimer(kAnswerGraceMs);
                continue;
            }
            forgetUnanswered();
            return Outcome::Delivered;
        case platform::LocalSocketClient::ReadResult::Reset:
        case platform::LocalSocketClient::ReadResult::Failed:
            forgetUnanswered();
            return Outcome::Unreachable;
        }
    }
}
