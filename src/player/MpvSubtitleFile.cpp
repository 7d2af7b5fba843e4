// The subtitle file rule: a regular file within the bound, and its VobSub pictures as well.
#include "player/MpvSubtitleFile.h"

#include <QFileInfo>

namespace mpvsubtitle {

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
    // Only a file that is there is opened; one that fails the rule is refused with its index.
    const QString pictures = vobsubPicturePath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo::exists(pictures)) {
        const QString picturesRefusal = refusalOf(pictures, kMaxFileBytes);
        if (!picturesRefusal.isEmpty())
            return QStringLiteral("its VobSub pictures %1: %2").arg(pictures, picturesRefusal);
    }
    return QString();
}

} // namespace mpvsubtitle
