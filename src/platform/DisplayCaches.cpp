#include "platform/DisplayCaches.h"

#include "core/AppPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// A file of memory holding text, or -1.
int memoryFile(const QByteArray &text)
{
    const int fd = memfd_create("compose table", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    return fd;
}

// Whether the file opens; if so, its whole text in *text, or nothing when it fails to be read or
// is larger than any keyboard's table.
bool readTable(const QByteArray &path, std::optional<QByteArray> *text)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr qsizetype kLargest = 16 * 1024 * 1024;
    QByteArray read;
    char chunk[65536];
    while (read.size() <= kLargest) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            *text = read;
        if (n <= 0)
            break;
        read.append(chunk, static_cast<int>(n));
    }
    ::close(fd);
    return true;
}

// Reads the first of the user's tables that opens, on a thread of its own left to its end, and
// puts it in the place of the file of memory table.
void startReading(int table, std::vector<QByteArray> tables)
{
    std::thread([table, tables = std::move(tables)] {
        for (const QByteArray &candidate : tables) {
            std::optional<QByteArray> text;
            if (!readTable(candidate, &text))
                continue;
            // The library would have taken this one: one it cannot read keeps the system's.
            if (!text)
                return;
            // One step: a reader opens the table before it or after it, never a part of it.
            const int copy = memoryFile(*text);
            if (copy >= 0) {
                ::dup3(copy, table, O_CLOEXEC);
                ::close(copy);
            }
            return;
        }
    }).detach();
}

} // namespace

QString keepComposeTableOffTheHome()
{
    // The compose library's order of the user's tables; the first that opens is the one it reads.
    std::vector<QByteArray> tables;
    const QByteArray named = qgetenv("XCOMPOSEFILE");
    if (!named.isEmpty())
        tables.push_back(named);
    const QByteArray home = qgetenv("HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    if (!configHome.isEmpty())
        tables.push_back(configHome + "/XCompose");
    else if (!home.isEmpty())
        tables.push_back(home + "/.config/XCompose");
    if (!home.isEmpty())
        tables.push_back(home + "/.XCompose");

    // "%L": the locale's table of the system, the library's default when the user has none.
    const int table = memoryFile("include \"%L\"\n");
    if (table < 0)
        return QString();
    // By the process's number rather than "self": the programs this one starts read the same
    // table while it runs, and their own default once it has ended.
    const QString path = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(table);
    qputenv("XCOMPOSEFILE", QFile::encodeName(path));
    try {
        startReading(table, std::move(tables));
    } catch (const std::system_error &) {
        // No thread to read it: the library reads the user's table itself, as it would have.
        if (named.isEmpty())
            qunsetenv("XCOMPOSEFILE");
        else
            qputenv("XCOMPOSEFILE", named);
        ::close(table);
        return QString();
    }
    return path;
}

} // namespace platform
