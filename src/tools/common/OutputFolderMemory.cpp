// The remembered output folder and the writable-folder check (see OutputFolderMemory.h).
#include "tools/common/OutputFolderMemory.h"

#include "core/AtomicFile.h"
#include "core/SettingsFileWrites.h"
#include "core/StateFile.h"
#include "i18n/I18n.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace tools {

// Every refusal goes through fail, so errorText is written only on failure; on success it is left
// as it was.
bool validateWritableDirectory(const QString &directory, QString *errorText, const DirectoryErrorKeys &keys)
{
    auto fail = [errorText](const char *key) {
        if (errorText)
            *errorText = i18n::t(QString::fromLatin1(key));
        return false;
    };
    const QString folder = QDir::fromNativeSeparators(directory.trimmed());
    if (folder.isEmpty())
        return fail(keys.empty);
    // An existing directory skips mkpath; a path held by a plain file is not a directory, so
    // mkpath is tried and its failure reports createFailed.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return fail(keys.createFailed);
    // The millisecond stamp keeps this probe's name apart from one an earlier check left in the
    // same folder.
    const QString probePath = QDir(folder).filePath(
        QStringLiteral(".tvx_write_test_%1.tmp").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!app::writeFileAtomically(probePath, "ok"))
        return fail(keys.notWritable);
    // The removal is not checked: a probe left behind does not change the result.
    QFile::remove(probePath);
    return true;
}

OutputFolderMemory::OutputFolderMemory(std::function<QString()> settingsPath, QString key)
    : m_settingsPath(std::move(settingsPath)), m_key(std::move(key))
{
}

QString OutputFolderMemory::settingsPath() const
{
    // Keeps the first answer, so remember() after stored() reuses the path stored() found instead
    // of asking again.
    if (m_resolvedPath.isEmpty())
        m_resolvedPath = m_settingsPath();
    return m_resolvedPath;
}

QString OutputFolderMemory::stored() const
{
    // Always asks again, replacing any kept path.
    m_resolvedPath = m_settingsPath();
    return app::settingswrites::values(m_resolvedPath).value(m_key).toString().trimmed();
}

void OutputFolderMemory::remember(const QString &folder) const
{
    app::settingswrites::change(settingsPath(), QStringLiteral("[OutputFolder]"),
                                [key = m_key, folder](QVariantMap &values) {
                                    // An empty folder deletes the key rather than storing an empty
                                    // value.
                                    if (folder.isEmpty())
                                        values.remove(key);
                                    else
                                        values.insert(key, folder);
                                });
}

} // namespace tools
