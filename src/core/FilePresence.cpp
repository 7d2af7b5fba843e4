// The one rule that tells a file removed from a file that is only out of reach: a play-list entry
// is dropped on "gone", never on "away".
#include "core/FilePresence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace app {

// After `umount -l` of a stick, or while a share is down, the stick's files say "no such file"
// exactly as deleted files do; a rule that drops whatever cannot be seen loses the user's entries
// of every storage that is only unplugged. So a missing file counts as gone only when its own
// folder answers and holds other entries: a folder the mount took with it is missing, an empty
// mount point left behind is empty, and a share or stick that fails answers with an error other
// than "no such file". The price is that a file deleted together with its whole folder, or as the
// last one of its folder, stays listed as away (it is skipped and fails when chosen): the user's
// list keeps an entry too many rather than losing a stick's worth. Comparing the folder's device
// with its parent's does not help: an unmounted mount point and a plain folder are alike, and a
// mounted but empty file system may be another stick than the one the entry was on.
FilePresence FilePresenceJudge::presenceOf(const QString &path)
{
    if (path.isEmpty())
        return FilePresence::Away;
    const QString folder = QFileInfo(path).absolutePath();
#ifdef Q_OS_WIN
    if (QFileInfo::exists(path))
        return FilePresence::There;
#else
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info;
    if (::stat(bytes.constData(), &info) == 0)
        return FilePresence::There;
    if (errno != ENOENT)
        return FilePresence::Away;
#endif
    auto known = m_folders.constFind(folder);
    if (known == m_folders.cend())
        known = m_folders.insert(folder, folderAnswersWithEntries(folder));
    return known.value() ? FilePresence::Gone : FilePresence::Away;
}

bool FilePresenceJudge::folderAnswersWithEntries(const QString &folder)
{
#ifdef Q_OS_WIN
    const QDir dir(folder);
    return dir.exists() &&
           !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
#else
    const QByteArray bytes = QFile::encodeName(folder);
    DIR *listing = ::opendir(bytes.constData());
    if (!listing)
        return false;
    bool holdsEntries = false;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) {
            holdsEntries = true;
            break;
        }
    }
    ::closedir(listing);
    return holdsEntries;
#endif
}

} // namespace app
