// The subtitle file rule: a regular file within the bound, and a VobSub index's pictures as well.
#include "player/MpvSubtitleFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mpvsubtitle {

namespace {

// ffmpeg's VobSub reader knows an index by this start.
constexpr char kVobSubSignature[] = "# VobSub index file, v";
constexpr int kSignatureBytes = int(sizeof(kVobSubSignature)) - 1;
constexpr int kId3HeaderBytes = 10;

bool readAt(int fd, qint64 offset, char *buffer, int bytes)
{
    return ::pread(fd, buffer, size_t(bytes), off_t(offset)) == bytes;
}

// The size of an ID3v2 tag at the start of header (its ten bytes read), 0 when there is none.
qint64 id3TagBytes(const unsigned char *header)
{
    if (std::memcmp(header, "ID3", 3) != 0 || header[3] == 0xff || header[4] == 0xff)
        return 0;
    qint64 size = 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] & 0x80)
            return 0;
        size = (size << 7) | header[i];
    }
    const bool footer = header[5] & 0x10;
    return kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
}

} // namespace

QString refusalOf(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    if (info.size() > maxBytes)
        return QStringLiteral("%1 bytes, more than %2").arg(info.size()).arg(maxBytes);
    return QString();
}

bool isVobSubIndex(const QString &path)
{
    // Without blocking: what passed as a regular file may have been replaced by a FIFO since.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool index = false;
    struct stat status;
    unsigned char header[kId3HeaderBytes];
    char start[kSignatureBytes];
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        readAt(fd, 0, reinterpret_cast<char *>(header), kId3HeaderBytes)) {
        const qint64 offset = id3TagBytes(header);
        index = readAt(fd, offset, start, kSignatureBytes) &&
                std::memcmp(start, kVobSubSignature, size_t(kSignatureBytes)) == 0;
    }
    ::close(fd);
    return index;
}

QString vobsubPicturePath(const QString &path)
{
    // ffmpeg's VobSub reader opens this file: the index's name with its three-letter extension
    // replaced, in capitals after "IDX".
    if (path.size() >= 4 && path.at(path.size() - 4) == QLatin1Char('.'))
        return path.left(path.size() - 3) +
               (path.endsWith(QLatin1String("IDX")) ? QStringLiteral("SUB") : QStringLiteral("sub"));
    return path + QStringLiteral(".sub");
}

QString subtitleRefusalOf(const QString &path)
{
    const QString refusal = refusalOf(path, kMaxFileBytes);
    if (!refusal.isEmpty())
        return refusal;
    if (!isVobSubIndex(path))
        return QString();
    // Only a file that is there is opened; one that fails the rule is refused with its index.
    const QString pictures = vobsubPicturePath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo::exists(pictures)) {
        const QString picturesRefusal = refusalOf(pictures, kMaxFileBytes);
        if (!picturesRefusal.isEmpty())
            return QStringLiteral("its VobSub pictures %1: %2").arg(pictures, picturesRefusal);
    }
    return QString();
}

QString chosenSubtitleRefusalOf(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isReadable())
        return QStringLiteral("not readable");
    return subtitleRefusalOf(path);
}

} // namespace mpvsubtitle
