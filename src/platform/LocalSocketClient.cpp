// Raw client calls of a local-socket connection, where Qt's socket would hide how it ended:
// Qt reads a reset as an ordinary end of file.
#include "platform/LocalSocketClient.h"

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#endif

namespace platform {

namespace {

// How long to sleep before the next try at a listener whose queue is full.
constexpr int kFullQueueRetryMs = 10;

#ifdef Q_OS_UNIX
int remainingMs(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime();
    return left < 0 ? -1 : static_cast<int>(qMin<qint64>(left, 1 << 30));
}

// 1: ready, 0: deadline, -1: error.
int waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int rc = ::poll(&entry, 1, remainingMs(deadline));
        if (rc > 0)
            return 1;
        if (rc == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}
#endif

} // namespace

LocalSocketClient::LocalSocketClient(qintptr descriptor) : m_descriptor(descriptor) {}

LocalSocketClient::~LocalSocketClient()
{
    close();
}

LocalSocketClient::LocalSocketClient(LocalSocketClient &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

LocalSocketClient &LocalSocketClient::operator=(LocalSocketClient &&other) noexcept
{
    if (this != &other) {
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

void LocalSocketClient::close()
{
#ifdef Q_OS_UNIX
    if (m_descriptor >= 0)
        ::close(static_cast<int>(m_descriptor));
#endif
    m_descriptor = -1;
}

qintptr LocalSocketClient::release()
{
    return std::exchange(m_descriptor, -1);
}

#ifdef Q_OS_UNIX

LocalSocketClient LocalSocketClient::connectTo(const LocalSocketAddress &target,
                                               const QDeadlineTimer &deadline)
{
    const QByteArray address = target.socketAddress();
    if (address.isEmpty())
        return LocalSocketClient();
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return LocalSocketClient();
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr *>(address.constData()),
                           socklen_t(address.size()));
        } while (rc != 0 && errno == EINTR);
        if (rc == 0)
            return LocalSocketClient(fd);
        const int error = errno;
        ::close(fd);
        // A local connect is accepted into the listener's queue at once or not at all.
        if (error != EAGAIN || deadline.hasExpired())
            return LocalSocketClient();
        ::usleep(static_cast<useconds_t>(qMin(kFullQueueRetryMs, qMax(1, remainingMs(deadline)))) * 1000);
    }
}

bool LocalSocketClient::writeAll(const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    if (m_descriptor < 0)
        return false;
    const int fd = static_cast<int>(m_descriptor);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline) > 0)
            continue;
        return false;
    }
    return true;
}

LocalSocketClient::ReadResult LocalSocketClient::read(QByteArray *into, int maxBytes,
                                                      const QDeadlineTimer &deadline)
{
    if (m_descriptor < 0 || maxBytes <= 0)
        return ReadResult::Failed;
    const int fd = static_cast<int>(m_descriptor);
    for (;;) {
        const int ready = waitFor(fd, POLLIN, deadline);
        if (ready == 0)
            return ReadResult::TimedOut;
        if (ready < 0)
            return ReadResult::Failed;
        const qsizetype before = into->size();
        into->resize(before + maxBytes);
        const ssize_t n = ::recv(fd, into->data() + before, static_cast<size_t>(maxBytes), MSG_DONTWAIT);
        into->resize(before + qMax<ssize_t>(0, n));
        if (n > 0)
            return ReadResult::Data;
        if (n == 0)
            return ReadResult::Closed;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        return errno == ECONNRESET ? ReadResult::Reset : ReadResult::Failed;
    }
}

int LocalSocketClient::unreadByPeer() const
{
#ifdef Q_OS_LINUX
    // A local stream's bytes stay charged to the sender until the receiver has read them.
    int pending = 0;
    if (m_descriptor >= 0 && ::ioctl(static_cast<int>(m_descriptor), SIOCOUTQ, &pending) == 0)
        return pending;
#endif
    return -1;
}

#else

LocalSocketClient LocalSocketClient::connectTo(const LocalSocketAddress &, const QDeadlineTimer &)
{
    return LocalSocketClient();
}

bool LocalSocketClient::writeAll(const QByteArray &, const QDeadlineTimer &)
{
    return false;
}

LocalSocketClient::ReadResult LocalSocketClient::read(QByteArray *, int, const QDeadlineTimer &)
{
    return ReadResult::Failed;
}

int LocalSocketClient::unreadByPeer() const
{
    return -1;
}

#endif

} // namespace platform
