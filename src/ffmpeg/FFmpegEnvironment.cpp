// Lookup of the ffmpeg and ffprobe programs.
#include "ffmpeg/FFmpegEnvironment.h"

#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

#ifdef Q_OS_WIN

// The bundled programs come first ("name.exe" as shipped), then the search path.
QString resolveExecutablePath(const QString &rootDirectory, const QString &name)
{
    if (!rootDirectory.isEmpty()) {
        const QDir root(rootDirectory);
        const QFileInfo exe(root.filePath(name + QStringLiteral(".exe")));
        if (exe.exists())
            return QDir::fromNativeSeparators(exe.absoluteFilePath());
        const QFileInfo bare(root.filePath(name));
        if (bare.isFile() && bare.isExecutable())
            return QDir::fromNativeSeparators(bare.absoluteFilePath());
    }
    return app::findExecutablePath(name);
}

#else

// Whether the kernel can run the file by itself: a regular file that may be executed and starts
// as a program of this system or a script does. A Windows build ("MZ") put beside the program
// is not.
bool runsHere(const QFileInfo &file)
{
    if (!file.isFile() || !file.isExecutable())
        return false;
    QFile program(file.absoluteFilePath());
    if (!program.open(QIODevice::ReadOnly))
        return false;
    const QByteArray magic = program.read(4);
    return magic == QByteArrayLiteral("\177ELF") || magic.startsWith("#!");
}

// The bundled programs come first, each only when it runs here: the bare name, then "name.exe"
// (a bundle may carry a Linux build under that name). Then the search path, by the bare name.
QString resolveExecutablePath(const QString &rootDirectory, const QString &name)
{
    if (!rootDirectory.isEmpty()) {
        const QDir root(rootDirectory);
        for (const QString &fileName : {name, name + QStringLiteral(".exe")}) {
            const QFileInfo bundled(root.filePath(fileName));
            if (runsHere(bundled))
                return QDir::fromNativeSeparators(bundled.absoluteFilePath());
        }
    }
    return app::findExecutablePath(name);
}

#endif

bool existsNonEmpty(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Whether each program was found by the last lookup, by root folder and program name.
QMutex g_seenLock;
QHash<QString, bool> g_seen;

QString seenKey(const QString &rootDirectory, const QString &name)
{
    return rootDirectory + QLatin1Char('\n') + name;
}

QString resolveAndNote(const QString &rootDirectory, const QString &name)
{
    const QString path = resolveExecutablePath(rootDirectory, name);
    const QMutexLocker locker(&g_seenLock);
    g_seen.insert(seenKey(rootDirectory, name), !path.isEmpty());
    return path;
}

bool lastSeen(const QString &rootDirectory, const QString &name)
{
    const QMutexLocker locker(&g_seenLock);
    return g_seen.value(seenKey(rootDirectory, name), true);
}

} // namespace

FFmpegEnvironment::FFmpegEnvironment()
    : m_rootDirectory(QDir::fromNativeSeparators(app::applicationDirFilePath(QStringLiteral("ffmpeg"))))
{
}

FFmpegEnvironment::FFmpegEnvironment(const QString &rootDirectory)
    : m_rootDirectory(QDir::fromNativeSeparators(rootDirectory))
{
}

void FFmpegEnvironment::setRootDirectory(const QString &rootDirectory)
{
    const QString normalized = QDir::fromNativeSeparators(rootDirectory);
    if (normalized != m_rootDirectory)
        m_rootDirectory = normalized;
}

QString FFmpegEnvironment::ffmpegExecutablePath() const
{
    return resolveAndNote(m_rootDirectory, QStringLiteral("ffmpeg"));
}

QString FFmpegEnvironment::ffprobeExecutablePath() const
{
    return resolveAndNote(m_rootDirectory, QStringLiteral("ffprobe"));
}

bool FFmpegEnvironment::hasFFmpegExecutable() const
{
    return existsNonEmpty(ffmpegExecutablePath());
}
bool FFmpegEnvironment::hasFFprobeExecutable() const
{
    return existsNonEmpty(ffprobeExecutablePath());
}

bool FFmpegEnvironment::ready() const
{
    return hasFFmpegExecutable() && hasFFprobeExecutable();
}

bool FFmpegEnvironment::readyAsLastSeen() const
{
    return lastSeen(m_rootDirectory, QStringLiteral("ffmpeg")) &&
           lastSeen(m_rootDirectory, QStringLiteral("ffprobe"));
}

bool FFmpegEnvironment::hasFFmpegAsLastSeen() const
{
    return lastSeen(m_rootDirectory, QStringLiteral("ffmpeg"));
}
