// Whether a listed file is there, gone, or on storage that is away.
#pragma once

#include <QHash>
#include <QString>

namespace app {

// There: the file system shows the file. Gone: a folder that answers, and is plainly still the
// storage it was, no longer holds it. Away: the file cannot be seen, and nothing says it was
// removed (its folder is missing, empty or does not answer): its storage may come back.
enum class FilePresence { There, Gone, Away };

// Judges files one by one, remembering what each folder said for as long as it lives: one
// judge for one pass over a list. It asks the file system and may wait as long as a share holds
// a call: never on the GUI thread.
class FilePresenceJudge
{
public:
    FilePresence presenceOf(const QString &path);

private:
    bool folderAnswersWithEntries(const QString &folder);

    QHash<QString, bool> m_folders;
};

} // namespace app
