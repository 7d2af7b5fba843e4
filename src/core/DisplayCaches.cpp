#include "core/DisplayCaches.h"

#include <QByteArray>
#include <QtGlobal>

#include <fontconfig/fontconfig.h>

namespace app {

void keepShaderCachesInMemory()
{
    if (!qEnvironmentVariableIsSet("QT_DISABLE_SHADER_DISK_CACHE"))
        qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    // Mesa's own names for the same; set for the programs this one starts as well.
    if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE") && !qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR") &&
        !qEnvironmentVariableIsSet("MESA_GLSL_CACHE_DISABLE") && !qEnvironmentVariableIsSet("MESA_GLSL_CACHE_DIR"))
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

void keepFontConfigurationForTheRun()
{
    // The current configuration: the one Qt's font database loaded (loaded here if it has not).
    FcConfigSetRescanInterval(nullptr, 0);
}

} // namespace app
