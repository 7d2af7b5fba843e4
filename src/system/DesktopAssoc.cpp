/*
 * Maintains the program's own freedesktop desktop entry and hicolor icon in the user's generic
 * data location. desktopEntry builds the entry text, and writeUserDesktopEntry writes it
 * atomically to userDesktopEntryPath, creating the folder first. installUserIcon,
 * userIconNeedsWriting and removeUserIcon each compare the bundled kIconResource picture byte for
 * byte with the user's copy. Install writes only when the bytes differ. Removal deletes the copy
 * only while it still matches, so a picture put there by something else is left alone.
 */
#include "system/DesktopAssoc.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "media/MediaFormats.h"
#include "platform/ShellLink.h"
#include "system/SystemActions.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace desktop_assoc {
namespace {

const char kIconResource[] = ":/assets/app_icon_256.png";

QString userIconPath()
{
    return QDir(app::standardLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("icons/hicolor/256x256/apps/%1.png").arg(iconName()));
}

// A file that cannot be opened yields an empty array, so a missing file and an empty file compare
// the same.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString desktopFileId()
{
    return scopedIdentifier(QStringLiteral("tavrixo")) + QStringLiteral(".desktop");
}

QString iconName()
{
    return QStringLiteral("tavrixo");
}

QStringList programMimeTypes()
{
    return media::claimedMimeTypeNames();
}

QString desktopEntry(const QString &applicationName, const QString &exec, const QStringList &mimeTypes)
{
    using platform::DesktopEntryLink;
    // The program path is quoted as one Exec argument first, then the whole value, " %f" included,
    // is escaped for the entry; %f hands the program one file per launch.
    const QString program = DesktopEntryLink::quoteExecArgument(exec);
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    text += QStringLiteral("Name=%1\n").arg(DesktopEntryLink::escapeEntryValue(applicationName));
    text += QStringLiteral("GenericName=Media Player\n");
    text +=
        QStringLiteral("Exec=%1\n").arg(DesktopEntryLink::escapeEntryValue(program + QStringLiteral(" %f")));
    text += QStringLiteral("Icon=%1\n").arg(iconName());
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=AudioVideo;Audio;Video;Player;\n");
    // Every type ends with a semicolon: {"audio/flac", "video/mp4"} gives
    // "MimeType=audio/flac;video/mp4;", and an empty list gives "MimeType=;".
    text += QStringLiteral("MimeType=%1;\n").arg(mimeTypes.join(QLatin1Char(';')));
    return text;
}

QString userDesktopEntryPath()
{
    return QDir(app::standardLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("applications/") + desktopFileId());
}

bool writeUserDesktopEntry(const QString &applicationName, const QString &executablePath,
                           const QStringList &mimeTypes)
{
    const QString path = userDesktopEntryPath();
    // The applications folder may not exist yet on a fresh profile, so it is created before the
    // write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return app::writeFileAtomically(path, desktopEntry(applicationName, executablePath, mimeTypes).toUtf8());
}

bool removeUserDesktopEntry()
{
    const QString path = userDesktopEntryPath();
    // Succeeds when the file was removed or was never there; false only while it still exists.
    return QFile::remove(path) || !QFileInfo::exists(path);
}

bool userIconNeedsWriting()
{
    const QByteArray bytes = contents(QString::fromLatin1(kIconResource));
    // An empty or unreadable resource reports nothing to write, matching installUserIcon, which
    // returns false without writing in that case.
    return !bytes.isEmpty() && contents(userIconPath()) != bytes;
}

bool installUserIcon(bool *written)
{
    if (written)
        *written = false;
    const QByteArray bytes = contents(QString::fromLatin1(kIconResource));
    if (bytes.isEmpty())
        return false;
    const QString path = userIconPath();
    // An identical copy counts as success without a write, and *written stays false.
    if (contents(path) == bytes)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool ok = app::writeFileAtomically(path, bytes);
    if (!ok)
        TVX_LOG_WARN << "[SystemActions] icon not written:" << path;
    if (written)
        *written = ok;
    return ok;
}

bool removeUserIcon()
{
    const QString path = userIconPath();
    // The copy is compared with the bundled bytes before deletion.
    const QByteArray bytes = contents(QString::fromLatin1(kIconResource));
    // A picture that is not the program's own came from elsewhere since.
    if (!QFileInfo::exists(path) || bytes.isEmpty() || contents(path) != bytes)
        return true;
    return QFile::remove(path);
}

} // namespace desktop_assoc
