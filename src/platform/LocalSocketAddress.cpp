// The kernel's form of a local-socket address, built in one place for the listeners and clients.
#include "platform/LocalSocketAddress.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace platform {

LocalSocketAddress LocalSocketAddress::socketFile(const QString &path)
{
    return LocalSocketAddress(QFile::encodeName(path), false);
}

LocalSocketAddress LocalSocketAddress::abstractName(const QByteArray &name)
{
    return LocalSocketAddress(name, true);
}

QByteArray LocalSocketAddress::socketAddress() const
{
#ifdef Q_OS_UNIX
#ifndef Q_OS_LINUX
    if (m_abstract)
        return QByteArray();
#endif
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A file's path ends with a NUL inside the structure; an abstract name starts with one and
    // runs to the given length.
    const size_t offset = m_abstract ? 1 : 0;
    if (m_name.isEmpty() || static_cast<size_t>(m_name.size()) >= sizeof(address.sun_path))
        return QByteArray();
    std::memcpy(address.sun_path + offset, m_name.constData(), static_cast<size_t>(m_name.size()));
    const size_t length = m_abstract
                              ? offsetof(sockaddr_un, sun_path) + offset + static_cast<size_t>(m_name.size())
                              : sizeof(address);
    return QByteArray(reinterpret_cast<const char *>(&address), static_cast<int>(length));
#else
    return QByteArray();
#endif
}

} // namespace platform
