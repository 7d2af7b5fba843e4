// Finding the X server's socket among the process's open files, and asking it whether it broke.
#include "app/DisplayConnection.h"

#include <QByteArray>
#include <QByteArrayList>

#include <cstddef>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace app {
namespace {

// X servers listen on port 6000 + the display's number, locally on "/tmp/.X11-unix/X<number>"
// (or the same name in the abstract name space).
constexpr int kX11TcpPortBase = 6000;
const char kX11SocketFolder[] = "/.X11-unix/X";

// The display number DISPLAY names ("host:N.S", ":N"), or -1.
int displayNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    if (colon < 0)
        return -1;
    bool ok = false;
    const int number = display.mid(colon + 1).split('.').value(0).toInt(&ok);
    return ok && number >= 0 ? number : -1;
}

bool isXServerPeer(int fd, int number)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_UNIX) {
        const auto *local = reinterpret_cast<const sockaddr_un *>(&peer);
        const int pathLength = static_cast<int>(length) - static_cast<int>(offsetof(sockaddr_un, sun_path));
        if (pathLength <= 0)
            return false;
        // An abstract name starts with a zero byte; the rest is the same path.
        const QByteArray path(local->sun_path, pathLength);
        return path.contains(kX11SocketFolder);
    }
    if (number < 0)
        return false;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port) == kX11TcpPortBase + number;
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port) == kX11TcpPortBase + number;
    return false;
}

// The peer has closed its end (or, with alsoClosed, the descriptor is no longer open).
bool hungUp(int fd, short alsoClosed)
{
    pollfd state{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLRDHUP | POLLERR | alsoClosed)) != 0;
}

} // namespace

DisplayConnection DisplayConnection::find()
{
    DisplayConnection connection;
    const int number = displayNumber();
    DIR *open = ::opendir("/proc/self/fd");
    if (!open)
        return connection;
    while (const dirent *entry = ::readdir(open)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        struct stat status
        {
        };
        if (!ok || fd == ::dirfd(open) || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) ||
            !isXServerPeer(fd, number))
            continue;
        connection.m_sockets[connection.m_count++] = {fd, status.st_dev, status.st_ino};
        if (connection.m_count == kMaxSockets)
            break;
    }
    ::closedir(open);
    return connection;
}

bool DisplayConnection::broken() const
{
    for (int i = 0; i < m_count; ++i) {
        const Socket &socket = m_sockets[i];
        struct stat status
        {
        };
        if (::fstat(socket.fd, &status) != 0 || status.st_dev != socket.device ||
            status.st_ino != socket.inode)
            return true; // closed: the connection is gone
        if (hungUp(socket.fd, POLLNVAL))
            return true;
    }
    return false;
}

bool DisplayConnection::serverHungUp() const
{
    for (int i = 0; i < m_count; ++i) {
        const Socket &socket = m_sockets[i];
        struct stat status
        {
        };
        // A descriptor of that number that is another file now tells nothing of the server.
        if (::fstat(socket.fd, &status) == 0 && status.st_dev == socket.device &&
            status.st_ino == socket.inode && hungUp(socket.fd, 0))
            return true;
    }
    return false;
}

} // namespace app
