// Picks the start-up file from the command line.
#include "app/StartupArguments.h"

#include "core/FileUrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace app {

namespace {

QByteArray absoluteBytes(const QByteArray &path)
{
    if (QDir::isAbsolutePath(QFile::decodeName(path)))
        return path;
    return QFile::encodeName(QDir::currentPath()) + '/' + path;
}

QString urlOfPath(const QByteArray &path)
{
    if (nameIsUnreadableInSystemEncoding(path))
        return fileUrlFromLocalBytes(absoluteBytes(path));
    return QUrl::fromLocalFile(QFileInfo(QFile::decodeName(path)).absoluteFilePath()).toString();
}

// The local path an argument names read as a URL or a path, or empty when it names no local
// file at all (a URL of another scheme).
QByteArray localPathOf(const QByteArray &argument)
{
    const QUrl url(QFile::decodeName(argument), QUrl::TolerantMode);
    if (url.isValid() && url.isLocalFile()) {
#ifdef Q_OS_WIN
        return QFile::encodeName(url.toLocalFile());
#else
        return localPathBytesFromUrl(url); // its escapes may carry bytes Qt cannot hold
#endif
    }
    // A one-letter scheme is a Windows drive, not a URL.
    if (url.isValid() && url.scheme().size() > 1)
        return QByteArray();
    return argument;
}

} // namespace

QString startupFileUrl(const QByteArrayList &args)
{
    QString refused;
    for (int i = 1; i < args.size(); ++i) {
        const QByteArray given = args.at(i);
        const QByteArray trimmed = given.trimmed();
        if (trimmed.isEmpty())
            continue;
        // A file of that very name wins over any other reading of the text.
        for (const QByteArray &name : {given, trimmed}) {
            if (pathKindOf(name) == PathKind::RegularFile)
                return urlOfPath(name);
        }
        const QByteArray path = localPathOf(trimmed);
        if (path.isEmpty())
            continue;
        if (pathKindOf(path) == PathKind::RegularFile)
            return urlOfPath(path);
        // Nothing opens it here: a missing name, a folder, a FIFO or a device goes on to the
        // page, whose list refuses it and says why.
        if (refused.isEmpty() && !trimmed.startsWith('-'))
            refused = urlOfPath(path);
    }
    return refused;
}

QString startupFileUrl(const QStringList &args)
{
    QByteArrayList bytes;
    bytes.reserve(args.size());
    for (const QString &arg : args)
        bytes.append(QFile::encodeName(arg));
    return startupFileUrl(bytes);
}

} // namespace app
