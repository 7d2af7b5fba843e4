// The list of the folders temporary outputs are written into, and the sweep of what an earlier run
// left there.
#include "core/LeftoverOutputs.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/ChildProcesses.h"
#include "core/Log.h"
#include "core/StateFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace app {
namespace {

const char kMarker[] = ".__tvx_tmp__.";
const char kPart[] = ".part";
// Far more folders than a user writes into; the oldest go first past it.
constexpr int kMaxFolders = 200;
constexpr qint64 kMaxListBytes = 256 * 1024;

enum class Kind {
    Files,          // temporary outputs named with the marker
    WorkingFolders, // a job's folder named by its task id, with the files in it
};

struct Folder
{
    QByteArray path; // encoded for the file system
    Kind kind = Kind::Files;
    bool operator==(const Folder &other) const { return path == other.path && kind == other.kind; }
};

struct ListState
{
    std::mutex mutex;
    QString listPath;
    // When this start became its scope's one program: an earlier run ended before, so whatever
    // changed since is a live process's (another scope's program writing into the same folder).
    timespec keptSince{};
    bool loaded = false;
    std::vector<Folder> earlier; // an earlier run's, until a sweep finds nothing left in them
    std::vector<Folder> noted;   // this run's
    // The sweep on its own thread.
    std::condition_variable sweepDone;
    bool sweeping = false;
    bool swept = false;
    LeftoverSweep lastSweep;
};

// Never destroyed: records are made on pool threads, which may outlive the static objects.
ListState &state()
{
    static ListState *const instance = new ListState;
    return *instance;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Twelve hex digits (the frame tools' ids) or a task's UUID, lower case as QUuid writes it.
bool isId(const char *text, int length)
{
    if (length == 12)
        return std::all_of(text, text + length, isHex);
    if (length != 36)
        return false;
    for (int i = 0; i < length; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i]))
            return false;
    }
    return true;
}

const char *kindName(Kind kind)
{
    return kind == Kind::Files ? "files" : "working folders";
}

void load(ListState &s)
{
    if (s.loaded || s.listPath.isEmpty())
        return;
    s.loaded = true;
    QByteArray bytes;
    if (!readStateFile(s.listPath, kMaxListBytes, &bytes))
        return;
    const QJsonArray folders =
        QJsonDocument::fromJson(bytes).object().value(QStringLiteral("folders")).toArray();
    for (const QJsonValue &value : folders) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        const QString kind = entry.value(QStringLiteral("kind")).toString();
        if (path.isEmpty() || (kind != QLatin1String(kindName(Kind::Files)) &&
                               kind != QLatin1String(kindName(Kind::WorkingFolders))))
            continue;
        Folder folder{QFile::encodeName(path),
                      kind == QLatin1String(kindName(Kind::Files)) ? Kind::Files : Kind::WorkingFolders};
        if (std::find(s.earlier.begin(), s.earlier.end(), folder) == s.earlier.end())
            s.earlier.push_back(std::move(folder));
    }
}

// Under the mutex: what the list says now reaches the disk.
bool save(ListState &s)
{
    std::vector<Folder> all = s.earlier;
    for (const Folder &folder : s.noted) {
        if (std::find(all.begin(), all.end(), folder) == all.end())
            all.push_back(folder);
    }
    if (all.size() > size_t(kMaxFolders))
        all.erase(all.begin(), all.end() - kMaxFolders);
    QJsonArray folders;
    for (const Folder &folder : all) {
        folders.append(QJsonObject{{QStringLiteral("path"), QFile::decodeName(folder.path)},
                                   {QStringLiteral("kind"), QLatin1String(kindName(folder.kind))}});
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("folders"), folders}}).toJson(QJsonDocument::Indented);
    if (writeFileAtomically(s.listPath, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return true;
    TVX_LOG_WARN << "[Leftovers] the list of the temporary outputs' folders could not be written:"
                 << s.listPath;
    return false;
}

enum class Candidate { NotOurs, Live, Leftover };

Candidate candidate(int dirFd, const char *name, bool folder, const timespec &keptSince)
{
    struct stat info;
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid())
        return Candidate::NotOurs;
    if (!(folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
        return Candidate::NotOurs;
    // The same clock tick counts as after: a live file is never taken for a leftover.
    const bool changedSince =
        info.st_mtim.tv_sec > keptSince.tv_sec ||
        (info.st_mtim.tv_sec == keptSince.tv_sec && info.st_mtim.tv_nsec >= keptSince.tv_nsec);
    return changedSince ? Candidate::Live : Candidate::Leftover;
}

// A job's working folder: the files directly in it, then the folder. Anything else in it (a
// folder of its own) keeps it.
bool removeWorkingFolder(int parentFd, const char *name)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    if (DIR *dir = ::fdopendir(fd)) {
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            struct stat info;
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
                ::unlinkat(fd, entry->d_name, 0);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

enum class FolderEnd { Clean, Gone, Left };

FolderEnd sweepFolder(const Folder &folder, const timespec &keptSince, const QDeadlineTimer &deadline,
                      LeftoverSweep &sweep)
{
    const int fd = ::open(folder.path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FolderEnd::Gone : FolderEnd::Left;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return FolderEnd::Left;
    }
    const bool workingFolders = folder.kind == Kind::WorkingFolders;
    FolderEnd end = FolderEnd::Clean;
    int left = 0;
    int firstError = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (deadline.hasExpired()) {
            end = FolderEnd::Left;
            break;
        }
        const QByteArray name(entry->d_name);
        const QByteArray id = temporaryOutputId(name, workingFolders);
        if (id.isEmpty())
            continue;
        const Candidate found = candidate(fd, entry->d_name, workingFolders, keptSince);
        if (found == Candidate::NotOurs)
            continue;
        // This run's own (its job removes it, or the end without teardown does), or a live
        // program's: the folder stays listed, for a start that comes after them.
        if (found == Candidate::Live || temporaryOutputRecordedWithId(id)) {
            end = FolderEnd::Left;
            continue;
        }
        const bool removed = workingFolders ? removeWorkingFolder(fd, entry->d_name)
                                            : ::unlinkat(fd, entry->d_name, 0) == 0 || errno == ENOENT;
        if (removed) {
            ++sweep.removed;
            continue;
        }
        if (firstError == 0)
            firstError = errno;
        ++left;
    }
    ::closedir(dir);
    if (left > 0) {
        sweep.left += left;
        TVX_LOG_WARN << "[Leftovers]" << left
                     << "temporary outputs of an earlier run could not be removed from"
                     << QFile::decodeName(folder.path) << "("
                     << QString::fromLocal8Bit(std::strerror(firstError)) << "): the next start tries again";
        end = FolderEnd::Left;
    }
    return end;
}

} // namespace

QString temporaryOutputNameTail(const QString &id, const QString &suffix)
{
    const QString tail = QLatin1String(kMarker) + id + QLatin1String(kPart);
    return suffix.isEmpty() ? tail : tail + QLatin1Char('.') + suffix;
}

QByteArray temporaryOutputId(const QByteArray &name, bool workingFolder)
{
    if (workingFolder)
        return isId(name.constData(), name.size()) ? name : QByteArray();
    // The last marker: a base name may hold one of its own.
    const int marker = name.lastIndexOf(kMarker);
    if (marker < 0)
        return QByteArray();
    const int idStart = marker + int(sizeof(kMarker)) - 1;
    const int idEnd = name.indexOf('.', idStart);
    if (idEnd < 0 || !isId(name.constData() + idStart, idEnd - idStart))
        return QByteArray();
    const int partEnd = idEnd + int(sizeof(kPart)) - 1;
    if (name.mid(idEnd, partEnd - idEnd) != kPart || (partEnd < name.size() && name.at(partEnd) != '.'))
        return QByteArray();
    return name.mid(idStart, idEnd - idStart);
}

QString leftoverOutputListPath()
{
    return appDataFilePath(QStringLiteral("temporary_outputs.json"));
}

void keepLeftoverOutputList(const QString &listPath)
{
    ListState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listPath = listPath;
    // The clock the kernel stamps files with.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &s.keptSince);
    s.loaded = false;
    s.earlier.clear();
    s.noted.clear();
}

void noteLeftoverOutputFolder(const QByteArray &folder, bool workingFolders)
{
    ListState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.listPath.isEmpty())
        return;
    const Folder entry{folder, workingFolders ? Kind::WorkingFolders : Kind::Files};
    if (std::find(s.noted.begin(), s.noted.end(), entry) != s.noted.end())
        return;
    // The earlier run's list is read before it is first written over, whoever comes first.
    load(s);
    s.noted.push_back(entry);
    if (std::find(s.earlier.begin(), s.earlier.end(), entry) == s.earlier.end())
        save(s);
}

LeftoverSweep sweepLeftoverOutputs(int boundMs)
{
    const QDeadlineTimer deadline(qMax(0, boundMs));
    ListState &s = state();
    std::vector<Folder> folders;
    timespec keptSince{};
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.listPath.isEmpty())
            return LeftoverSweep{0, 0, 0, true};
        load(s);
        folders = s.earlier;
        keptSince = s.keptSince;
    }
    LeftoverSweep sweep;
    std::vector<Folder> stillHolding;
    for (const Folder &folder : folders) {
        if (deadline.hasExpired()) {
            stillHolding.push_back(folder);
            continue;
        }
        ++sweep.folders;
        if (sweepFolder(folder, keptSince, deadline, sweep) == FolderEnd::Left)
            stillHolding.push_back(folder);
    }
    sweep.finished = !deadline.hasExpired();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Folders noted meanwhile stay whatever the sweep found: this run writes into them.
        if (stillHolding.size() != s.earlier.size()) {
            s.earlier = stillHolding;
            save(s);
        }
    }
    TVX_LOG_INFO << "[Leftovers] temporary outputs of an earlier run removed:" << sweep.removed
                 << "left:" << sweep.left << "folders:" << sweep.folders
                 << "within the bound:" << sweep.finished;
    return sweep;
}

void startLeftoverOutputSweep(int boundMs)
{
    ListState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.sweeping)
            return;
        s.sweeping = true;
        s.swept = false;
    }
    std::thread([boundMs] {
        const LeftoverSweep sweep = sweepLeftoverOutputs(boundMs);
        ListState &shared = state();
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.lastSweep = sweep;
        shared.sweeping = false;
        shared.swept = true;
        shared.sweepDone.notify_all();
    }).detach();
}

bool waitForLeftoverOutputSweep(int timeoutMs, LeftoverSweep *result)
{
    ListState &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool done =
        s.sweepDone.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)), [&s] { return s.swept; });
    if (done && result)
        *result = s.lastSweep;
    return done;
}

} // namespace app
