// Analytics start-up state file.
#include "app/StartupState.h"

#include "core/AppPaths.h"
#include "core/SettingsFileWrites.h"
#include "core/StateFile.h"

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
    return !settingswrites::values(appDataFilePath(QStringLiteral("sensors_state.ini")))
                .value(QString::fromLatin1(kActivityTrackedKey), false)
                .toBool();
}

void markActivityTrackedOnStartup()
{
    // The file's writer thread waits for the disk: a first start on a stalled home keeps its GUI
    // thread.
    settingswrites::change(appDataFilePath(QStringLiteral("sensors_state.ini")),
                           QStringLiteral("[StartupState]"), [](QVariantMap &values) {
                               settingswrites::removeGroups(values, {QStringLiteral("startup")});
                               values.insert(QString::fromLatin1(kActivityTrackedKey), true);
                           });
}

} // namespace app
