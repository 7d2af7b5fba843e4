// Whole-file replacement on top of QSaveFile. On Linux (Qt 5.15) it writes an unnamed O_TMPFILE,
// links it under a temporary name beside the target and renames that over the target: the
// target's name never points at nothing.
#include "core/AtomicFile.h"

#include <QSaveFile>

namespace app {

// The disk is waited for once: QSaveFile::commit syncs the data before its rename. The
// permissions are set on the temporary file before its first byte is written, so the journal
// commit that sync forces carries them too, and the name never points at a file with other ones.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The explicit flush is what finds a full disk: commit() flushes the buffer too, but does not
    // see that flush fail, and would rename a cut file over the target.
    if ((permissions && !file.setPermissions(permissions)) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace app
