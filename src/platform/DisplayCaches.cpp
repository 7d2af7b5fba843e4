#include "platform/DisplayCaches.h"

#include "core/AppPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtGlobal>

#include <fontconfig/fontconfig.h>

namespace platform {

void keepShaderCachesOffTheHome()
{
    // Qt's cache of linked programs: the driver's own cache below holds what takes the time.
    if (!qEnvironmentVariableIsSet("QT_DISABLE_SHADER_DISK_CACHE"))
        qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    // Mesa's names; set for the programs this one starts as well.
    for (const char *own : {"MESA_SHADER_CACHE_DISABLE", "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DISABLE",
                            "MESA_GLSL_CACHE_DIR"}) {
        if (qEnvironmentVariableIsSet(own))
            return;
    }
    // The runtime folder is a memory file system of this user's session: the compiled shaders
    // outlive a start there (a first frame a few hundred ms sooner with a software driver) and
    // no look at them waits on a disk.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && app::privateFolderProblem(runtime).isEmpty()) {
        qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(runtime));
        if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_MAX_SIZE"))
            qputenv("MESA_SHADER_CACHE_MAX_SIZE", "64M"); // memory, not disk
        return;
    }
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

void keepFontConfigurationForTheRun()
{
    // The current configuration: the one Qt's font database loaded (loaded here if it has not).
    FcConfigSetRescanInterval(nullptr, 0);
}

void keepComposeTableOffTheHome()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(runtime) || !app::privateFolderProblem(runtime).isEmpty())
        return;
    // xkbcommon's order of the user's tables; the first that opens is the one it reads.
    QStringList tables;
    const QString named = qEnvironmentVariable("XCOMPOSEFILE");
    if (!named.isEmpty())
        tables << named;
    const QString home = qEnvironmentVariable("HOME");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.isEmpty())
        tables << configHome + QStringLiteral("/XCompose");
    else if (!home.isEmpty())
        tables << home + QStringLiteral("/.config/XCompose");
    if (!home.isEmpty())
        tables << home + QStringLiteral("/.XCompose");
    // "%L" is the locale's table of the system, xkbcommon's default. A user's table that includes
    // other files of the home still has those read with it.
    QByteArray table("include \"%L\"\n");
    for (const QString &path : qAsConst(tables)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            table = file.readAll();
            break;
        }
    }
    const QString copy = runtime + QStringLiteral("/toolkit/XCompose");
    QDir().mkpath(runtime + QStringLiteral("/toolkit"));
    QSaveFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || file.write(table) != table.size() || !file.commit())
        return;
    // Set for the programs this one starts as well: the same table.
    qputenv("XCOMPOSEFILE", QFile::encodeName(copy));
}

} // namespace platform
