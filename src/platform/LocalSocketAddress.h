// Where a local-socket listener is reached: a socket file, or a name in Linux's abstract
// namespace (no file, so no path limit and nothing left behind).
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

class LocalSocketAddress
{
public:
    LocalSocketAddress() = default;
    static LocalSocketAddress socketFile(const QString &path);
    // The name without the leading NUL byte that marks the namespace.
    static LocalSocketAddress abstractName(const QByteArray &name);

    bool isValid() const { return !m_name.isEmpty(); }
    bool isAbstract() const { return m_abstract; }

    // The address as the kernel takes it (a sockaddr_un of the given length); empty when the name
    // is empty or too long for it, or on a platform without local sockets of this kind.
    QByteArray socketAddress() const;

private:
    LocalSocketAddress(const QByteArray &name, bool abstract) : m_name(name), m_abstract(abstract) {}

    QByteArray m_name; // a file's path in the file system's encoding, or the abstract name
    bool m_abstract = false;
};

} // namespace platform
