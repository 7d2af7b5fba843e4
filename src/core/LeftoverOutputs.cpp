// The list of the folders temporary outputs are written into, and the sweep of what an earlier run
// left there.
#include "core/LeftoverOutputs.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/ChildProcesses.h"
#include "core/Log.h"
#include "core/StateFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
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
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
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
// Milliseconds since the epoch, as a working folder's file names carry them.
constexpr int kStampDigits = 13;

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
    // A folder noted while the list could not be written: every later note and sweep writes it
    // again, and the log said that a kill meanwhile leaves what is there unswept.
    bool unsaved = false;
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

// A listed path as the sweep takes it: absolute, its "." and doubled slashes gone; empty for a
// relative path (the working directory is nobody's output folder) and for one with "..", which
// only a link's target could give a meaning.
QByteArray listedPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QByteArray();
    return QFile::encodeName(QDir::cleanPath(path));
}

// The folder as the list keeps it: without links, so that the sweep, which follows none, finds
// it. Its missing tail (a folder made after its record) is kept as written.
QByteArray canonicalFolder(const QByteArray &folder)
{
    const QByteArray cleaned = QFile::encodeName(QDir::cleanPath(QFile::decodeName(folder)));
    QByteArray head = cleaned;
    QByteArray tail;
    while (head.size() > 1) {
        char resolved[PATH_MAX];
        if (::realpath(head.constData(), resolved)) {
            const QByteArray real(resolved);
            return real == "/" && !tail.isEmpty() ? tail : real + tail;
        }
        const int slash = head.lastIndexOf('/');
        if (slash < 0)
            break;
        tail.prepend(head.mid(slash));
        head.truncate(slash);
    }
    return cleaned;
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
        if (kind != QLatin1String(kindName(Kind::Files)) &&
            kind != QLatin1String(kindName(Kind::WorkingFolders)))
            continue;
        const QByteArray listed = listedPath(path);
        if (listed.isEmpty()) {
            TVX_LOG_WARN << "[Leftovers] not a folder the program writes into, left alone:" << path;
            continue;
        }
        Folder folder{listed,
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
    if (writeFileAtomically(s.listPath, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        s.unsaved = false;
        return true;
    }
    s.unsaved = true;
    TVX_LOG_WARN << "[Leftovers] the list of the temporary outputs' folders could not be written:"
                 << s.listPath
                 << "- until it is, a later start does not sweep what an end without teardown leaves"
                    " in the folders noted since; every next temporary output and sweep tries again";
    return false;
}

enum class Candidate { NotOurs, Live, Leftover };

bool notBefore(const timespec &time, const timespec &since)
{
    return time.tv_sec > since.tv_sec || (time.tv_sec == since.tv_sec && time.tv_nsec >= since.tv_nsec);
}

// Written, or put in place, since this start: a rename, a link or tar's restore keeps an old
// modification time but moves the status change time. The same clock tick counts as after: a
// live file is never taken for a leftover.
bool changedSince(const struct stat &info, const timespec &keptSince)
{
    return notBefore(info.st_mtim, keptSince) || notBefore(info.st_ctim, keptSince);
}

Candidate candidate(int dirFd, const char *name, bool folder, const timespec &keptSince)
{
    struct stat info;
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid())
        return Candidate::NotOurs;
    if (!(folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)))
        return Candidate::NotOurs;
    return changedSince(info, keptSince) ? Candidate::Live : Candidate::Leftover;
}

enum class WorkingFolderEnd { Removed, Live, Others, Refused };

// A job's working folder: the files the job writes there, then the folder. Whatever else it holds
// (a user's file, a folder) is not the program's: it stays, and so does the folder, which a later
// start need not look at again.
WorkingFolderEnd removeWorkingFolder(int parentFd, const char *name, const timespec &keptSince)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? WorkingFolderEnd::Removed : WorkingFolderEnd::Refused;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return WorkingFolderEnd::Refused;
    }
    std::vector<QByteArray> ours;
    bool others = false;
    bool live = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info;
        if (!isWorkingFolderFileName(QByteArray(entry->d_name)) ||
            ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            others = true;
            continue;
        }
        live = live || changedSince(info, keptSince);
        ours.emplace_back(entry->d_name);
    }
    WorkingFolderEnd end = live ? WorkingFolderEnd::Live : WorkingFolderEnd::Removed;
    if (!live) {
        for (const QByteArray &file : ours) {
            if (::unlinkat(fd, file.constData(), 0) != 0 && errno != ENOENT)
                end = WorkingFolderEnd::Refused;
        }
    }
    ::closedir(dir);
    if (end != WorkingFolderEnd::Removed)
        return end;
    if (others)
        return WorkingFolderEnd::Others;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? WorkingFolderEnd::Removed
                                                                            : WorkingFolderEnd::Refused;
}

// Opens a listed folder without following a link anywhere on its path: a folder moved elsewhere
// and left as a link, or a link among its parents, leads to files the program never wrote there.
int openListedFolder(const QByteArray &path)
{
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QList<QByteArray> parts = path.split('/');
    for (int i = 0; fd >= 0 && i < parts.size(); ++i) {
        if (parts.at(i).isEmpty())
            continue;
        const bool last = i == parts.size() - 1;
        const int next = ::openat(fd, parts.at(i).constData(),
                                  (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

enum class FolderEnd { Clean, Gone, Left };

using Identity = std::pair<dev_t, ino_t>;

FolderEnd sweepFolder(const Folder &folder, const timespec &keptSince, const QDeadlineTimer &deadline,
                      std::set<std::pair<Identity, Kind>> &seen, LeftoverSweep &sweep)
{
    const int fd = openListedFolder(folder.path);
    if (fd < 0) {
        // A link (ELOOP at the end, ENOTDIR before it) or a file where the program wrote into a
        // folder: nothing there is the list's. The list drops it.
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            TVX_LOG_WARN << "[Leftovers] a listed folder is a link or no folder now, not swept:"
                         << QFile::decodeName(folder.path);
        return error == ENOENT || error == ENOTDIR || error == ELOOP ? FolderEnd::Gone : FolderEnd::Left;
    }
    // One folder however the list spells it: the first spelling stands for all of them.
    struct stat identity;
    if (::fstat(fd, &identity) != 0 ||
        !seen.insert({{identity.st_dev, identity.st_ino}, folder.kind}).second) {
        ::close(fd);
        return FolderEnd::Gone;
    }
    ++sweep.folders;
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
        bool removed = false;
        if (workingFolders) {
            const WorkingFolderEnd ended = removeWorkingFolder(fd, entry->d_name, keptSince);
            if (ended == WorkingFolderEnd::Live) {
                end = FolderEnd::Left;
                continue;
            }
            if (ended == WorkingFolderEnd::Others) {
                TVX_LOG_INFO << "[Leftovers] a job's working folder holds files of someone else, kept:"
                             << QFile::decodeName(folder.path + '/' + name);
                continue;
            }
            removed = ended == WorkingFolderEnd::Removed;
        } else {
            removed = ::unlinkat(fd, entry->d_name, 0) == 0 || errno == ENOENT;
        }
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

QString workingFolderFileName(const QString &base, const QString &suffix)
{
    return QStringLiteral("%1_%2.%3")
        .arg(base)
        .arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
        .arg(suffix);
}

bool isWorkingFolderFileName(const QByteArray &name)
{
    const int dot = name.lastIndexOf('.');
    const int stamp = dot - kStampDigits;
    if (dot < 0 || stamp < 2 || name.at(stamp - 1) != '_' || dot + 1 == name.size())
        return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto alnum = [&digit](char c) { return digit(c) || (c >= 'a' && c <= 'z'); };
    return std::all_of(name.constData() + stamp, name.constData() + dot, digit) &&
           std::all_of(name.constData() + dot + 1, name.constData() + name.size(), alnum);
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
    const QByteArray canonical = canonicalFolder(folder);
    ListState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.listPath.isEmpty())
        return;
    const Folder entry{canonical, workingFolders ? Kind::WorkingFolders : Kind::Files};
    if (std::find(s.noted.begin(), s.noted.end(), entry) != s.noted.end()) {
        if (s.unsaved)
            save(s);
        return;
    }
    // The earlier run's list is read before it is first written over, whoever comes first.
    load(s);
    s.noted.push_back(entry);
    if (s.unsaved || std::find(s.earlier.begin(), s.earlier.end(), entry) == s.earlier.end())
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
    std::set<std::pair<Identity, Kind>> seen;
    for (const Folder &folder : folders) {
        if (deadline.hasExpired()) {
            stillHolding.push_back(folder);
            continue;
        }
        if (sweepFolder(folder, keptSince, deadline, seen, sweep) == FolderEnd::Left)
            stillHolding.push_back(folder);
    }
    sweep.finished = !deadline.hasExpired();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Folders noted meanwhile stay whatever the sweep found: this run writes into them.
        if (stillHolding.size() != s.earlier.size() || s.unsaved) {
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
