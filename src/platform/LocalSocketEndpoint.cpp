// Raw local-socket calls behind the single-instance endpoint.
#include "platform/LocalSocketEndpoint.h"

#include "platform/LocalSocketAddress.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_UNIX

namespace {

// A file manager opening a hundred selected files starts a hundred copies of the program at
// once, each handing its file over; a connection the queue has no room for is refused before
// the running program has read a single one.
constexpr int kListenBacklog = SOMAXCONN;

} // namespace

bool localSocketPathFits(const QString &path)
{
    return !LocalSocketAddress::socketFile(path).socketAddress().isEmpty();
}

qintptr listenLocalSocketFile(const QString &path)
{
    const QByteArray address = LocalSocketAddress::socketFile(path).socketAddress();
    if (address.isEmpty())
        return -1;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Linux gives the file the socket's own mode, so it is private before anyone can see it;
    // elsewhere the private folder covers the moment until the chmod.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(address.constData()), socklen_t(address.size())) != 0) {
        ::close(fd);
        return -1;
    }
    if (::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, kListenBacklog) != 0) {
        ::unlink(name.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

#else

bool localSocketPathFits(const QString &)
{
    return true;
}

qintptr listenLocalSocketFile(const QString &)
{
    return -1;
}

#endif

#ifdef Q_OS_LINUX

bool abstractLocalSocketsAvailable()
{
    return true;
}

qintptr listenAbstractLocalSocket(const QByteArray &name)
{
    const QByteArray address = LocalSocketAddress::abstractName(name).socketAddress();
    if (address.isEmpty())
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(address.constData()), socklen_t(address.size())) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool localPeerIsCurrentUser(qintptr descriptor)
{
    ucred peer;
    socklen_t length = sizeof(peer);
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::getuid();
}

#else

bool abstractLocalSocketsAvailable()
{
    return false;
}

qintptr listenAbstractLocalSocket(const QByteArray &)
{
    return -1;
}

bool localPeerIsCurrentUser(qintptr)
{
    return true;
}

#endif

void closeLocalSocket(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    if (descriptor >= 0)
        ::close(static_cast<int>(descriptor));
#else
    Q_UNUSED(descriptor)
#endif
}

} // namespace platform
