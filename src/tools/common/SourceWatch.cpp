// Judgements of a finished ffmpeg run over its source (see SourceWatch.h).
#include "tools/common/SourceWatch.h"

#include "platform/FileWriteWatch.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tools {

bool reportsSourceReadError(const QByteArray &standardError, const QString &inputArgument)
{
    const QByteArray inputPrefix = inputArgument.toUtf8() + QByteArrayLiteral(": ");
    const QList<QByteArray> lines = standardError.split('\n');
    for (const QByteArray &rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.contains("partial file"))
            return true;
        // ffmpeg names the input before a read error; "corrupt input packet" and "corrupt decoded
        // frame" have the same form but reading goes on after them.
        if (!inputArgument.isEmpty() && line.startsWith(inputPrefix) &&
            !line.mid(inputPrefix.size()).startsWith("corrupt "))
            return true;
    }
    return false;
}

bool SourceFileState::operator==(const SourceFileState &other) const
{
    return exists == other.exists && sizeBytes == other.sizeBytes && modifiedNs == other.modifiedNs &&
           statusChangedNs == other.statusChangedNs && device == other.device && inode == other.inode;
}

#ifndef Q_OS_WIN
namespace {

SourceFileState stateOf(const struct stat &entry)
{
    SourceFileState state;
    state.exists = true;
    state.sizeBytes = entry.st_size;
    state.modifiedNs = qint64(entry.st_mtim.tv_sec) * 1000000000 + entry.st_mtim.tv_nsec;
    state.statusChangedNs = qint64(entry.st_ctim.tv_sec) * 1000000000 + entry.st_ctim.tv_nsec;
    state.device = entry.st_dev;
    state.inode = entry.st_ino;
    return state;
}

} // namespace
#endif

SourceFileState sourceFileState(const QString &path)
{
    SourceFileState state;
    if (path.isEmpty())
        return state;
#ifndef Q_OS_WIN
    struct stat entry;
    if (::stat(QFile::encodeName(path).constData(), &entry) != 0)
        return state;
    state = stateOf(entry);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return state;
    state.exists = true;
    state.sizeBytes = info.size();
    state.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return state;
}

QString describeSourceChange(const SourceFileState &before, const SourceFileState &after, SourceWrites writes)
{
    if (!after.exists)
        return QStringLiteral("gone");
    if (!before.exists)
        return QStringLiteral("appeared");
    QStringList changes;
    if (before.device != after.device || before.inode != after.inode)
        changes << QStringLiteral("replaced by another file");
    if (before.sizeBytes != after.sizeBytes)
        changes << QStringLiteral("size %1 -> %2 bytes").arg(before.sizeBytes).arg(after.sizeBytes);
    if (before.modifiedNs != after.modifiedNs)
        changes << QStringLiteral("modified");
    if (changes.isEmpty() && writes == SourceWrites::Seen)
        changes << QStringLiteral("written with its size and modification time kept");
    // Written, or its times set, with the modification time put back afterwards; or only its
    // links, mode or attributes changed, which nothing unwatched tells apart.
    if (changes.isEmpty() && writes == SourceWrites::Unwatched &&
        before.statusChangedNs != after.statusChangedNs)
        changes << QStringLiteral("changed with its modification time kept");
    return changes.join(QStringLiteral(", "));
}

SourceWatch::SourceWatch(const QString &path)
    : m_path(path), m_writes(std::make_unique<platform::FileWriteWatch>(path))
{
#ifndef Q_OS_WIN
    // Only looked at, never read: without O_NONBLOCK a pipe put in the source's place would
    // hold the job until something writes to it.
    if (!path.isEmpty())
        m_descriptor =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#endif
    m_atStart = current();
}

SourceWatch::~SourceWatch()
{
#ifndef Q_OS_WIN
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
}

SourceFileState SourceWatch::current() const
{
    const SourceFileState atPath = sourceFileState(m_path);
#ifndef Q_OS_WIN
    struct stat entry;
    if (m_descriptor < 0 || ::fstat(m_descriptor, &entry) != 0)
        return atPath;
    SourceFileState opened = stateOf(entry);
    // Another file at the name is what a later reader of the name gets; no file there leaves
    // the one opened, whole, to whoever already reads it.
    if (atPath.exists) {
        opened.device = atPath.device;
        opened.inode = atPath.inode;
    }
    return opened;
#else
    return atPath;
#endif
}

QString SourceWatch::change()
{
    SourceWrites writes = SourceWrites::Unwatched;
    if (m_writes->watching())
        writes = m_writes->written() ? SourceWrites::Seen : SourceWrites::None;
    return describeSourceChange(m_atStart, current(), writes);
}

QString SourceWatch::incompleteRead(const QByteArray &standardError, const QString &inputArgument)
{
    if (reportsSourceReadError(standardError, inputArgument))
        return QStringLiteral("ffmpeg could not read it to its end");
    return change();
}

} // namespace tools
