// The single instance's names: an identity hash per scope and user, a lock file beside it.
#include "system/SingleInstanceEndpoint.h"

#include "core/AppPaths.h"
#include "platform/LocalSocketEndpoint.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

constexpr int kAbstractNameBytes = 16;

QString normalizeScopeKey(const QString &scope)
{
    const QString key = scope.trimmed().toLower();
    return key.isEmpty() ? QStringLiteral("main") : key;
}

} // namespace

SingleInstanceEndpoint::SingleInstanceEndpoint(const QString &scope) : m_scope(normalizeScopeKey(scope)) {}

QString SingleInstanceEndpoint::serverName() const
{
    const QString identity = QStringLiteral("%1|%2|%3")
                                 .arg(QCoreApplication::organizationName().trimmed(),
                                      QCoreApplication::applicationName().trimmed(), m_scope);
    const QByteArray digest =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().toLower();
    QString name = QStringLiteral("Tavrixo.single_instance.%1").arg(QString::fromLatin1(digest.left(16)));
#ifndef Q_OS_WIN
    // A runtime folder may be shared after all (a fallback, a misconfigured session): the user
    // id keeps one user's instance from answering another user's start.
    name += QLatin1Char('.') + QString::number(static_cast<qulonglong>(::getuid()));
#endif
    return name;
}

// Lock file and socket live in the user's private runtime folder: nobody else can plant a
// lock there that stops the start, or a listener that hears which file the user opens.
QString SingleInstanceEndpoint::lockFilePath() const
{
    const QString dir = app::runtimeDirPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(serverName() + QStringLiteral(".lock"));
}

QString SingleInstanceEndpoint::socketFilePath() const
{
#ifdef Q_OS_WIN
    return serverName(); // a named pipe
#else
    const QString dir = app::runtimeDirPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(serverName());
#endif
}

QString SingleInstanceEndpoint::endpointFilePath() const
{
    const QString dir = app::runtimeDirPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(serverName() + QStringLiteral(".endpoint"));
}

bool SingleInstanceEndpoint::usesAbstractEndpoint() const
{
    return platform::abstractLocalSocketsAvailable() && !platform::localSocketPathFits(socketFilePath());
}

// The abstract name is random per listen and published only inside the private folder.
QByteArray SingleInstanceEndpoint::publishedAbstractName() const
{
    QFile file(endpointFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(1024).trimmed();
}

platform::LocalSocketAddress SingleInstanceEndpoint::listenerAddress() const
{
    if (usesAbstractEndpoint()) {
        const QByteArray name = publishedAbstractName();
        return name.isEmpty() ? platform::LocalSocketAddress()
                              : platform::LocalSocketAddress::abstractName(name);
    }
    const QString path = socketFilePath();
    return path.isEmpty() ? platform::LocalSocketAddress() : platform::LocalSocketAddress::socketFile(path);
}

QString SingleInstanceEndpoint::address() const
{
    if (usesAbstractEndpoint()) {
        const QByteArray name = publishedAbstractName();
        return name.isEmpty() ? QString() : QLatin1Char('@') + QString::fromUtf8(name);
    }
    return socketFilePath();
}

QByteArray SingleInstanceEndpoint::randomAbstractName(const QString &serverName)
{
    QByteArray random(kAbstractNameBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()),
                                          kAbstractNameBytes / static_cast<int>(sizeof(quint32)));
    return serverName.toUtf8() + '.' + random.toHex();
}
