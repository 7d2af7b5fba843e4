// ffmpeg's word on its output, and the causes of failed outputs (see OutputWriteCheck.h).
#include "tools/common/OutputWriteCheck.h"

#include "core/ChildProcesses.h"
#include "core/LeftoverOutputs.h"
#include "ffmpeg/BoundedProcess.h"
#include "i18n/I18n.h"
#include "tools/common/OutputNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tools {
namespace {

// ffmpeg's image muxers open each image themselves and say only this, without the reason.
const char kCouldNotOpen[] = "Could not open file";

QString causeText(const char *key)
{
    return i18n::t(QString::fromLatin1(key));
}

// The cause an error number stands for; empty for one that is no cause of the folder's. ofName:
// the number is the file system's answer to a name (EINVAL is a refused name only then).
QString causeOfError(int error, bool ofName = false)
{
    if (error == EINVAL)
        return ofName ? causeText("tool.common.cause.name_refused") : QString();
    switch (error) {
    case EROFS:
        return causeText("tool.common.cause.read_only");
    case EACCES:
    case EPERM:
        return causeText("tool.common.cause.no_permission");
    case ENOSPC:
    case EDQUOT:
        return causeText("tool.common.cause.disk_full");
    case EFBIG:
        return causeText("tool.common.cause.file_too_large");
    case ENOENT:
    case ENOTDIR:
        return causeText("tool.common.cause.folder_missing");
    case ENAMETOOLONG:
        return causeText("tool.common.cause.name_too_long");
    default:
        return QString();
    }
}

// The error number the system's words (C locale, as ffmpeg and Qt give them) stand for; 0 for none.
// "Invalid argument" is the file system's word on a name only where a file was to be made: a
// muxer says the same of a packet it cannot write.
int errorNamedIn(const QString &text, bool creating)
{
    for (const int error : {EROFS, EACCES, EPERM, ENOSPC, EDQUOT, EFBIG, ENAMETOOLONG, EINVAL}) {
        if (error == EINVAL && !creating)
            continue;
        if (text.contains(QString::fromLocal8Bit(std::strerror(error)), Qt::CaseInsensitive))
            return error;
    }
    return 0;
}

// Makes a file of the program's own in folder and removes it again: what the file system says to
// it, 0 when it took it. nameAfter: the file is also named after that name (as much of it as the
// folder's limit leaves), for what the file system says to its characters; synced: a byte is
// written and synced, for what the disk says to data (a full disk, a quota). Every probe of a run
// is named after one prefix, which the list of leftovers notes for the run, once per folder: what
// a crash between a probe's making and its removal leaves, the next start sweeps, and only a
// folder's first probe waits on a write of the list.
int probeNewFile(const QString &folder, const QString &nameAfter, int limit, bool synced)
{
    static const QString prefix =
        QStringLiteral("write-check") + app::temporaryOutputNameTail(app::newTemporaryOutputId(), QString());
    static std::atomic<quint64> probes{0};
    const QString numbered = prefix + QLatin1Char('.') + QString::number(++probes);
    QString name = numbered;
    const int room = limit - fileNameBytes(numbered) - 1;
    if (!nameAfter.isEmpty() && room > 0)
        name += QLatin1Char('.') + truncatedToFileNameBytes(app::withoutTemporaryMarker(nameAfter), room);
    const QDir dir(folder);
    const app::TemporaryOutputRecord record(dir.filePath(prefix), app::TemporaryOutputRecord::Match::Prefix,
                                            app::TemporaryOutputRecord::Listing::ForTheRun);
    const QByteArray probe = QFile::encodeName(dir.filePath(name));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno;
    int refusal = 0;
    if (synced && (::write(fd, "x", 1) != 1 || ::fsync(fd) != 0))
        refusal = errno ? errno : ENOSPC;
    ::close(fd);
    ::unlink(probe.constData());
    return refusal;
}

// What folder's file system says to a new file with a byte in it: 0 when it takes one.
int folderRefusal(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct statvfs fs = {};
    if (::statvfs(path.constData(), &fs) != 0)
        return errno;
    if (fs.f_flag & ST_RDONLY)
        return EROFS;
    return probeNewFile(folder, QString(), 0, true);
}

// What the file system of path's folder says to a new file of the program's own named after it
// (EINVAL for a character it does not take, as vfat and exFAT refuse ':'); 0 when it takes the
// name. A name past the folder's limit is told before.
int nameRefusal(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const int refusal = probeNewFile(folder, info.fileName(), fileNameLimit(folder), false);
    return refusal == EINVAL || refusal == ENAMETOOLONG ? refusal : 0;
}

// systemText without what only ffmpeg's own reader needs: which of its parts spoke and where it
// sat in memory ("[image2 @ 0x55d0c2a4b8c0] "), and the output's name before the words (the
// user's text names it already).
QString plainSystemText(const QString &systemText, const OutputPlace &place)
{
    static const QRegularExpression speaker(QStringLiteral("^\\[[^\\]]* @ 0x[0-9a-fA-F]+\\]\\s*"));
    QString text = withUserNames(systemText.trimmed(), place);
    text.remove(speaker);
    for (const QString &name :
         {QDir::toNativeSeparators(place.userPath), QDir::toNativeSeparators(place.writtenPath)}) {
        if (!name.isEmpty() && text.startsWith(name + QStringLiteral(": ")))
            return text.mid(name.size() + 2).trimmed();
    }
    return text;
}

// Why an output in place could not be made or written (see outputWriteCause); creating: it was
// never made.
QString causeOfFailure(const QString &systemText, const OutputPlace &place, bool creating)
{
    const QString named = causeOfError(errorNamedIn(systemText, creating), creating);
    if (!named.isEmpty())
        return named;
    const QString userPath = place.userPath.isEmpty() ? place.writtenPath : place.userPath;
    // A name past the folder's limit is told by the limit alone, before a file is made there.
    const QFileInfo user(userPath);
    if (fileNameBytes(user.fileName()) > fileNameLimit(user.absolutePath()))
        return causeOfError(ENAMETOOLONG);
    const int refusal = folderRefusal(user.absolutePath());
    const QString asked = causeOfError(refusal);
    if (!asked.isEmpty())
        return asked;
    if (refusal != 0)
        return QString::fromLocal8Bit(std::strerror(refusal));
    const QString ofName = causeOfError(nameRefusal(userPath), true);
    if (!ofName.isEmpty())
        return ofName;
    return plainSystemText(systemText, place);
}

} // namespace

QString ffmpegOutputWriteError(const QByteArray &standardError, const QString &outputArgument)
{
    // ffmpeg 5 names the output in the first two; later versions print the last three, and a
    // muxer that opens each image itself says it could not open it.
    static const char *const kWriteFailures[] = {
        "Error writing trailer",         "Error closing file",
        "av_interleaved_write_frame():", "Error submitting a packet to the muxer",
        "Error muxing a packet",         kCouldNotOpen,
    };
    const QByteArray outputPrefix = outputArgument.toUtf8() + QByteArrayLiteral(": ");
    const QList<QByteArray> lines = standardError.split('\n');
    for (const QByteArray &rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        // "<output>: Permission denied" and the like, when the output could not be created.
        if (!outputArgument.isEmpty() && line.startsWith(outputPrefix))
            return QString::fromUtf8(line);
        // The message opens the line, after the "[muxer @ 0x...] " of the part that says it: a
        // source's title or comment that reads the same is printed after its name.
        QByteArray message = line;
        if (message.startsWith('[') && message.indexOf("] ") > 0)
            message = message.mid(message.indexOf("] ") + 2);
        for (const char *failure : kWriteFailures) {
            if (message.startsWith(failure))
                return QString::fromUtf8(line);
        }
    }
    return QString();
}

bool outputNeverCreated(const QString &writeErrorLine, const QString &outputArgument)
{
    return writeErrorLine.contains(QLatin1String(kCouldNotOpen)) ||
           (!outputArgument.isEmpty() && writeErrorLine.startsWith(outputArgument + QStringLiteral(": ")));
}

QString withUserNames(const QString &text, const OutputPlace &place)
{
    if (place.writtenPath.isEmpty() || place.userPath.isEmpty() || place.writtenPath == place.userPath)
        return text;
    QString named = text;
    const QString written = QDir::fromNativeSeparators(place.writtenPath);
    const QString user = QDir::fromNativeSeparators(place.userPath);
    named.replace(QDir::toNativeSeparators(written), QDir::toNativeSeparators(user));
    named.replace(written, user);
    named.replace(QFileInfo(written).fileName(), QFileInfo(user).fileName());
    return named;
}

QString outputWriteCause(const QString &systemText, const OutputPlace &place)
{
    return causeOfFailure(systemText, place, false);
}

QString outputCreateFailedText(const OutputPlace &place, const QString &systemText)
{
    return i18n::t(QStringLiteral("tool.common.error.output_create_failed"),
                   {{QStringLiteral("path"), QDir::toNativeSeparators(place.userPath)},
                    {QStringLiteral("reason"), causeOfFailure(systemText, place, true)}});
}

QString outputWriteFailedText(const QString &writeErrorLine, const OutputPlace &place,
                              const QString &outputArgument)
{
    const QString argument =
        outputArgument.isEmpty() ? QDir::toNativeSeparators(place.writtenPath) : outputArgument;
    if (outputNeverCreated(writeErrorLine, argument))
        return outputCreateFailedText(place, writeErrorLine);
    const QString cause = outputWriteCause(writeErrorLine, place);
    return i18n::t(QStringLiteral("tool.common.error.output_write_failed"),
                   {{QStringLiteral("reason"), cause}});
}

QString ffmpegEndCause(const ffmpeg::BoundedRunResult &run)
{
    if (run.finished() && !run.normalExit)
        return causeText("tool.common.cause.ffmpeg_killed");
    return QString();
}

QString withCause(const QString &text, const QString &cause)
{
    if (cause.isEmpty())
        return text;
    return i18n::t(QStringLiteral("tool.common.concat_with_space"),
                   {{QStringLiteral("left"), text}, {QStringLiteral("right"), cause}});
}

} // namespace tools
