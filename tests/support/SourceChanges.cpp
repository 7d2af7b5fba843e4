// The changes of SourceChanges.h, made with the calls and programs users' tools make.
#include "SourceChanges.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tvxtest {
namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeThroughSharedMapping(const QByteArray &name, QString *why)
{
    const int fd = ::open(name.constData(), O_RDWR);
    if (fd < 0) {
        *why = QStringLiteral("open: ") + systemError();
        return false;
    }
    struct stat entry;
    bool ok = ::fstat(fd, &entry) == 0 && entry.st_size >= 8192;
    void *mapped =
        ok ? ::mmap(nullptr, size_t(entry.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    // The mapping outlives the descriptor, as in a program that maps a file and closes it.
    ::close(fd);
    if (mapped == MAP_FAILED) {
        *why = QStringLiteral("mmap: ") + systemError();
        return false;
    }
    std::memset(static_cast<char *>(mapped) + entry.st_size / 2, 'x', 4096);
    ok = ::msync(mapped, size_t(entry.st_size), MS_SYNC) == 0;
    ::munmap(mapped, size_t(entry.st_size));
    if (!ok)
        *why = QStringLiteral("msync: ") + systemError();
    return ok;
}

} // namespace

QList<SourceChange> sourceChanges()
{
    return {
        {"read by another program", "read", false},
        {"touch -a", "touch-a", false},
        {"mode 444", "chmod", false},
        {"hard link made", "link", false},
        {"extended attribute set", "xattr", false},
        {"cut to a quarter", "truncate", true},
        {"written in place, times set back", "rewrite-keep-time", true},
        {"appended, cut back to its size, times set back", "append-truncate", true},
        {"another file renamed over it", "rename-over", true},
        {"written through a shared mapping", "mmap-write", true},
    };
}

bool ageFileTimes(const QString &path)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QString agedCopy(const QString &fixture, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (fixture.isEmpty() || !QFile::copy(fixture, path) || !ageFileTimes(path))
        return QString();
    return path;
}

bool applySourceChange(const QString &change, const QString &path, QString *why, bool *skipped)
{
    if (skipped)
        *skipped = false;
    const QByteArray name = QFile::encodeName(path);
    const qint64 size = QFileInfo(path).size();
    const auto check = [why](bool ok, const char *what) {
        if (!ok)
            *why = QString::fromLatin1(what) + QStringLiteral(": ") + systemError();
        return ok;
    };
    const auto run = [why](const QString &program, const QStringList &args) {
        const ProcessResult r = runProcess(program, args);
        if (r.exitCode != 0)
            *why = program + QStringLiteral(": ") + QString::fromLocal8Bit(r.err);
        return r.exitCode == 0;
    };
    if (change == QLatin1String("read"))
        return run(QStringLiteral("sha256sum"), {path});
    if (change == QLatin1String("touch-a")) // GNU touch opens the file for writing to set a time
        return run(QStringLiteral("touch"), {QStringLiteral("-a"), path});
    if (change == QLatin1String("chmod"))
        return check(::chmod(name.constData(), 0444) == 0, "chmod");
    if (change == QLatin1String("link"))
        return check(::link(name.constData(), (name + ".link").constData()) == 0, "link");
    if (change == QLatin1String("xattr")) {
        if (::setxattr(name.constData(), "user.tag", "1", 1, 0) == 0)
            return true;
        *why = QStringLiteral("this file system refuses user extended attributes: ") + systemError();
        if (skipped)
            *skipped = true;
        return false;
    }
    if (change == QLatin1String("truncate"))
        return check(::truncate(name.constData(), size / 4) == 0, "truncate");
    if (change == QLatin1String("rewrite-keep-time") || change == QLatin1String("append-truncate")) {
        const bool append = change == QLatin1String("append-truncate");
        const bool ok = writeKeepingTimes(path, append ? size : size / 2, QByteArray(64 * 1024, 'x'), append);
        if (!ok)
            *why = QStringLiteral("the rewrite failed");
        return ok;
    }
    if (change == QLatin1String("rename-over")) {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            *why = source.errorString();
            return false;
        }
        QByteArray bytes = source.readAll();
        bytes.replace(int(bytes.size() / 2), 4096, QByteArray(4096, 'x'));
        const QString replacement = writeFile(path + QStringLiteral(".new"), bytes);
        return check(::rename(QFile::encodeName(replacement).constData(), name.constData()) == 0, "rename");
    }
    if (change == QLatin1String("mmap-write"))
        return writeThroughSharedMapping(name, why);
    *why = QStringLiteral("no such change: ") + change;
    return false;
}

QString writeHeldFFmpeg(const QString &scriptPath, const QString &signalFolder)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (real.isEmpty() || !QDir().mkpath(signalFolder))
        return QString();
    return writeScript(scriptPath, QStringLiteral(R"SH(dir="%2"
: > "$dir/started"
i=0
while [ ! -e "$dir/go" ]; do sleep 0.02; i=$((i+1)); [ $i -gt 30000 ] && exit 3; done
if [ -e "$dir/fail" ]; then echo "Invalid data found when processing input" >&2; exit 1; fi
exec "%1" "$@")SH")
                                       .arg(real, signalFolder));
}

bool heldFFmpegStarted(const QString &signalFolder)
{
    return waitUntil([&] { return QFile::exists(signalFolder + QStringLiteral("/started")); }, 60000);
}

void releaseHeldFFmpeg(const QString &signalFolder)
{
    writeFile(signalFolder + QStringLiteral("/go"), QByteArray());
}

} // namespace tvxtest
