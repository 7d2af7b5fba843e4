// Analytics start-up state file.
#include "app/StartupState.h"

#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "core/StateFile.h"

#include <QSettings>

namespace app {
namespace {
const char kActivityTrackedKey[] = "startup/activity_tracked";
}

QString sensorsStateFilePath()
{
    return checkedStateFile(appDataFilePath(QStringLiteral("sensors_state.ini")), kSettingsStateFileMaxBytes);
}

bool shouldTrackActivityOnStartup()
{
    const QSettings settings(sensorsStateFilePath(), QSettings::IniFormat);
    return !settings.value(QString::fromLatin1(kActivityTrackedKey), false).toBool();
}

void markActivityTrackedOnStartup()
{
    // The file's writer thread waits for the disk: a first start on a stalled home keeps its GUI
    // thread. QSettings replaces the INI file atomically on sync.
    settingswrites::submit(appDataFilePath(QStringLiteral("sensors_state.ini")),
                           QStringLiteral("[StartupState]"), [] {
                               QSettings settings(sensorsStateFilePath(), QSettings::IniFormat);
                               clearOwnedGroups(settings, {QStringLiteral("startup")});
                               settings.setValue(QString::fromLatin1(kActivityTrackedKey), true);
                               settings.sync();
                               return settings.status() == QSettings::NoError;
                           });
}

} // namespace app
