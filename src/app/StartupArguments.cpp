// Picks the start-up file from the command line.
#include "app/StartupArguments.h"

#include "core/FileUrl.h"
#include "core/Log.h"
#include "tasks/PoolJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <mutex>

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

QString startupFileUrlByName(const QByteArrayList &args)
{
    for (int i = 1; i < args.size(); ++i) {
        const QByteArray trimmed = args.at(i).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('-'))
            continue;
        const QByteArray path = localPathOf(trimmed);
        if (!path.isEmpty())
            return urlOfPath(path);
    }
    return QString();
}

QString startupFileUrlWithin(const QByteArrayList &args, int boundMs)
{
    struct Answer
    {
        std::mutex mutex;
        QString url;
    };
    const auto answer = std::make_shared<Answer>();
    PoolJob look = startPoolJob(pooljob::Lane::Interactive, [args, answer] {
        const QString url = startupFileUrl(args);
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->url = url;
    });
    if (look.waitForFinished(boundMs)) {
        std::lock_guard<std::mutex> lock(answer->mutex);
        return answer->url;
    }
    // Its disk does not answer: the look goes on alone, and the list judges the file by its name
    // until the disk answers it too.
    look.abandon();
    const QString byName = startupFileUrlByName(args);
    TVX_LOG_WARN << "[Startup][Args] no answer from the disk within" << boundMs
                 << "ms; taken by its name:" << byName;
    return byName;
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
