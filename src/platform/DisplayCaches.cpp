#include "platform/DisplayCaches.h"

#include "core/AppPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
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

} // namespace platform
