// Free output names, temporary names and the output folder check of the queued tools.
#include "tools/common/OutputNaming.h"

#include "core/LeftoverOutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tools {
namespace {

// Gives from the name to, unless something holds it: never replaces a file, even one that appears
// at the last moment. (Qt's rename looks first and, when the move then fails, copies over the
// target, truncating a file that appeared in between.)
bool renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without that rename (some network shares): a second name, then the first goes.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return true;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // Nor hard links: only the moment since the look is open.
    return !pathIsTaken(to) && ::rename(source.constData(), target.constData()) == 0;
}

} // namespace

int fileNameBytes(const QString &text)
{
    return QFile::encodeName(text).size();
}

QString truncatedToFileNameBytes(const QString &text, int maxBytes)
{
    if (fileNameBytes(text) <= maxBytes)
        return text;
    int used = 0;
    int end = 0;
    while (end < text.size()) {
        // A character outside the basic plane is two UTF-16 units: it is kept or cut whole.
        const int units =
            text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2
                                                                                                         : 1;
        const int bytes = fileNameBytes(text.mid(end, units));
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        end += units;
    }
    return text.left(end);
}

QString fittedFileName(const QString &base, const QString &tail, int maxBytes)
{
    // A base comes from the user's names: the marker it may carry would make a finished output
    // look like a temporary one, or a temporary one's id look like another's.
    return truncatedToFileNameBytes(app::withoutTemporaryMarker(base), maxBytes - fileNameBytes(tail)) + tail;
}

int fileNameLimit(const QString &folder)
{
    QString asked = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        errno = 0;
        const long limit = ::pathconf(QFile::encodeName(asked).constData(), _PC_NAME_MAX);
        if (limit > 0)
            return static_cast<int>(qMin<long>(limit, kMaxFileNameBytes));
        const QString above = QFileInfo(asked).absolutePath();
        if ((errno != ENOENT && errno != ENOTDIR) || above == asked)
            return kMaxFileNameBytes;
        asked = above;
    }
}

bool pathIsTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString freeOutputFilePath(const QString &directory, const QString &baseName, const QString &extension,
                           const QString &sourcePath, const QString &tail)
{
    if (directory.isEmpty() || extension.isEmpty())
        return QString();
    const QDir dir(directory);
    const QString sourceAbsolute = sourcePath.trimmed().isEmpty()
                                       ? QString()
                                       : QDir::cleanPath(QFileInfo(sourcePath).absoluteFilePath());
    QString candidate = dir.filePath(fittedFileName(baseName, tail + QLatin1Char('.') + extension));
    for (qint64 counter = 1;; ++counter) {
        const bool isSource = !sourceAbsolute.isEmpty() &&
                              QDir::cleanPath(QFileInfo(candidate).absoluteFilePath()) == sourceAbsolute;
        if (!isSource && !pathIsTaken(candidate))
            return candidate;
        candidate = dir.filePath(
            fittedFileName(baseName, tail + QStringLiteral("(%1).%2").arg(counter).arg(extension)));
    }
}

QString renameToFreeName(const QString &temporary,
                         const std::function<QString(const QString &last)> &nextName)
{
    constexpr int kMaxAttempts = 100;
    QString last;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const QString candidate = nextName(last);
        if (candidate.isEmpty() || candidate == last)
            break;
        if (renameWithoutReplacing(temporary, candidate))
            return candidate;
        if (!pathIsTaken(temporary) || !pathIsTaken(candidate))
            break;
        last = candidate;
    }
    return QString();
}

QString temporaryOutputFilePath(const QString &finalPath, const QString &taskId)
{
    if (finalPath.trimmed().isEmpty())
        return QString();
    const QFileInfo info(finalPath);
    if (info.absoluteFilePath().trimmed().isEmpty())
        return QString();
    // The last suffix, so "a.b.mkv" becomes "a.b.__tvx_tmp__.T.part.mkv": the temporary file ends
    // in the target's own extension, which is what ffmpeg reads to choose the container.
    // The tail is what the next start's sweep of leftovers knows the program's own names by, so
    // the user's base gives way. Room is kept for the longest name given after it.
    const int room = fileNameBytes(QStringLiteral(".cover.png"));
    const QString tail = app::temporaryOutputNameTail(taskId, info.suffix());
    return info.absolutePath() + QLatin1Char('/') +
           fittedFileName(info.completeBaseName(), tail, fileNameLimit(info.absolutePath()) - room);
}

bool ensureOutputDirectory(const QString &outputDirectory, const QString &emptyText,
                           const QString &createFailedText, QString *errorText)
{
    const QString dir = QDir::fromNativeSeparators(outputDirectory.trimmed());
    if (dir.isEmpty()) {
        if (errorText)
            *errorText = emptyText;
        return false;
    }
    if (QFileInfo(dir).isDir())
        return true;
    if (QDir(dir).mkpath(QStringLiteral(".")))
        return true;
    if (errorText)
        *errorText = createFailedText;
    return false;
}

} // namespace tools
