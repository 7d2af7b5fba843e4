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
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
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
// The marker's core, as a final name made from a user's text may carry it, and what it becomes.
const char kMarkerCore[] = "__tvx_tmp__";
const char kMarkerAltered[] = "_tvx_tmp_";
// Far more temporary outputs than a run leaves; the oldest go first past it.
constexpr int kMaxEntries = 20000;
constexpr qint64 kMaxListBytes = 16 * 1024 * 1024;
// Milliseconds since the epoch, as a working folder's file names carry them.
constexpr int kStampDigits = 13;

const char *const kMatchNames[] = {"file", "prefix", "working folder"};

struct Entry
{
    QByteArray folder; // encoded for the file system
    QByteArray name;
    LeftoverKind kind = LeftoverKind::File; // File, Prefix or WorkingFolder
    std::vector<QByteArray> files;          // of a working folder: those its job noted
    QJsonObject original;                   // as read: fields this release does not know stay
    QByteArray id;                          // the id in the name
    bool forTheRun = false;                 // noted for the rest of the run: never forgotten

    bool same(const QByteArray &otherFolder, const QByteArray &otherName, LeftoverKind otherKind) const
    {
        return folder == otherFolder && name == otherName && kind == otherKind;
    }
};

struct ListState
{
    std::mutex mutex;
    QString listPath;
    // When this start became its scope's one program: an earlier run ended before, so whatever
    // changed since is a live process's (another scope's program writing into the same folder).
    timespec keptSince{};
    bool loaded = false;
    // The list as read, the entries this release sweeps aside: an earlier release's folders, a
    // later release's keys, are written back as they were.
    QJsonObject root;
    QJsonArray foreign;         // entries of "outputs" this release does not understand
    std::vector<Entry> earlier; // an earlier run's, until a sweep finds nothing left of them
    std::vector<Entry> noted;   // this run's records alive
    // An output noted while the list could not be written: every later note and sweep writes it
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

QByteArray idOf(const QByteArray &name, LeftoverKind kind)
{
    return temporaryOutputId(name, kind == LeftoverKind::WorkingFolder);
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

// A name of a file alone, never a path.
bool plainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

// An entry of the list as this release understands it; false for any other, which stays as it is.
bool readEntry(const QJsonValue &value, Entry *entry)
{
    const QJsonObject object = value.toObject();
    const QString match = object.value(QStringLiteral("match")).toString();
    const auto known = std::find_if(std::begin(kMatchNames), std::end(kMatchNames),
                                    [&match](const char *name) { return match == QLatin1String(name); });
    if (!value.isObject() || known == std::end(kMatchNames))
        return false;
    entry->kind = LeftoverKind(known - std::begin(kMatchNames));
    entry->original = object;
    entry->folder = listedPath(object.value(QStringLiteral("folder")).toString());
    entry->name = QFile::encodeName(object.value(QStringLiteral("name")).toString());
    entry->id = idOf(entry->name, entry->kind);
    for (const QJsonValue &file : object.value(QStringLiteral("files")).toArray()) {
        const QByteArray name = QFile::encodeName(file.toString());
        if (entry->kind == LeftoverKind::WorkingFolder && plainName(name) && isWorkingFolderFileName(name))
            entry->files.push_back(name);
    }
    return true;
}

QJsonObject writtenEntry(const Entry &entry)
{
    // An earlier run's entry is kept or dropped, never changed.
    if (!entry.original.isEmpty())
        return entry.original;
    QJsonObject object;
    object.insert(QStringLiteral("folder"), QFile::decodeName(entry.folder));
    object.insert(QStringLiteral("name"), QFile::decodeName(entry.name));
    object.insert(QStringLiteral("match"), QLatin1String(kMatchNames[int(entry.kind)]));
    if (entry.kind == LeftoverKind::WorkingFolder) {
        QJsonArray files;
        for (const QByteArray &file : entry.files)
            files.append(QFile::decodeName(file));
        object.insert(QStringLiteral("files"), files);
    }
    return object;
}

void load(ListState &s)
{
    if (s.loaded || s.listPath.isEmpty())
        return;
    s.loaded = true;
    QByteArray bytes;
    if (!readStateFile(s.listPath, kMaxListBytes, &bytes))
        return;
    s.root = QJsonDocument::fromJson(bytes).object();
    for (const QJsonValue &value : s.root.value(QStringLiteral("outputs")).toArray()) {
        Entry entry;
        if (!readEntry(value, &entry)) {
            s.foreign.append(value);
            continue;
        }
        // Nothing this release names so (a later one may): no file there is provably its own.
        if (entry.folder.isEmpty() || !plainName(entry.name) || entry.id.isEmpty()) {
            TVX_LOG_WARN << "[Leftovers] not a temporary output this release writes, left alone:"
                         << QJsonDocument(entry.original).toJson(QJsonDocument::Compact);
            s.foreign.append(value);
            continue;
        }
        s.earlier.push_back(std::move(entry));
    }
}

// Under the mutex: what the list says now reaches the disk.
bool save(ListState &s)
{
    // An output this run writes again (its record outlived a sweep that kept it) is listed once.
    std::vector<const Entry *> own;
    std::set<std::tuple<QByteArray, QByteArray, LeftoverKind>> listed;
    for (const std::vector<Entry> *entries : {&s.earlier, &s.noted}) {
        for (const Entry &entry : *entries) {
            if (listed.emplace(entry.folder, entry.name, entry.kind).second)
                own.push_back(&entry);
        }
    }
    QJsonArray outputs = s.foreign;
    const size_t skip = own.size() > size_t(kMaxEntries) ? own.size() - size_t(kMaxEntries) : 0;
    for (size_t i = skip; i < own.size(); ++i)
        outputs.append(writtenEntry(*own[i]));
    QJsonObject root = s.root;
    root.insert(QStringLiteral("outputs"), outputs);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    if (writeFileAtomically(s.listPath, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        s.unsaved = false;
        return true;
    }
    s.unsaved = true;
    TVX_LOG_WARN << "[Leftovers] the list of the temporary outputs could not be written:" << s.listPath
                 << "- until it is, a later start does not sweep what an end without teardown leaves"
                    " of the outputs noted since; every next temporary output and sweep tries again";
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

// A job's working folder: the files its job noted, then the folder. Whatever else it holds (a
// user's file, a folder, a file named as the job's that the job never noted) is not the
// program's: it stays, and so does the folder, which a later start need not look at again.
WorkingFolderEnd removeWorkingFolder(int parentFd, const char *name, const std::vector<QByteArray> &files,
                                     const timespec &keptSince)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? WorkingFolderEnd::Removed : WorkingFolderEnd::Refused;
    std::vector<const QByteArray *> ours;
    bool live = false;
    for (const QByteArray &file : files) {
        struct stat info;
        if (::fstatat(fd, file.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        live = live || changedSince(info, keptSince);
        ours.push_back(&file);
    }
    WorkingFolderEnd end = live ? WorkingFolderEnd::Live : WorkingFolderEnd::Removed;
    if (!live) {
        for (const QByteArray *file : ours) {
            if (::unlinkat(fd, file->constData(), 0) != 0 && errno != ENOENT)
                end = WorkingFolderEnd::Refused;
        }
    }
    ::close(fd);
    if (end != WorkingFolderEnd::Removed)
        return end;
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
        return WorkingFolderEnd::Removed;
    return errno == ENOTEMPTY || errno == EEXIST ? WorkingFolderEnd::Others : WorkingFolderEnd::Refused;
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

using Identity = std::pair<dev_t, ino_t>;

// The entries of one folder, of one kind (files, or working folders), swept with one listing.
struct FolderGroup
{
    QByteArray path;
    bool workingFolders = false;
    std::vector<size_t> entries; // indices into the sweep's entries
    std::vector<bool> keep;      // per entry: still holds something, stays listed
};

void sweepFolder(const FolderGroup &group, const std::vector<Entry> &entries, const timespec &keptSince,
                 const QDeadlineTimer &deadline, std::set<Identity> &seen, std::vector<bool> &keep,
                 LeftoverSweep &sweep)
{
    const auto keepAll = [&] {
        for (const size_t index : group.entries)
            keep[index] = true;
    };
    const int fd = openListedFolder(group.path);
    if (fd < 0) {
        // A link (ELOOP at the end, ENOTDIR before it) or a file where the program wrote into a
        // folder: nothing there is the list's. The list drops its entries.
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            TVX_LOG_WARN << "[Leftovers] a listed folder is a link or no folder now, not swept:"
                         << QFile::decodeName(group.path);
        if (error != ENOENT && error != ENOTDIR && error != ELOOP)
            keepAll();
        return;
    }
    struct stat identity;
    if (::fstat(fd, &identity) == 0 && seen.insert({identity.st_dev, identity.st_ino}).second)
        ++sweep.folders;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        keepAll();
        return;
    }
    // The entries by the id their names carry: one listing serves them all.
    std::multimap<QByteArray, size_t> byId;
    for (const size_t index : group.entries)
        byId.emplace(entries[index].id, index);
    int left = 0;
    int firstError = 0;
    while (const dirent *dirEntry = ::readdir(dir)) {
        if (deadline.hasExpired()) {
            keepAll();
            break;
        }
        const QByteArray name(dirEntry->d_name);
        const auto matching = byId.equal_range(temporaryOutputId(name, group.workingFolders));
        for (auto at = matching.first; at != matching.second; ++at) {
            const Entry &entry = entries[at->second];
            const bool named =
                entry.kind == LeftoverKind::Prefix ? name.startsWith(entry.name) : name == entry.name;
            if (!named)
                continue;
            const Candidate found = candidate(fd, dirEntry->d_name, group.workingFolders, keptSince);
            if (found == Candidate::NotOurs)
                break;
            // This run's own (its job removes it, or the end without teardown does), or a live
            // program's: the entry stays listed, for a start that comes after them.
            if (found == Candidate::Live || temporaryOutputRecordedWithId(entry.id)) {
                keep[at->second] = true;
                break;
            }
            bool removed = false;
            if (group.workingFolders) {
                const WorkingFolderEnd ended =
                    removeWorkingFolder(fd, dirEntry->d_name, entry.files, keptSince);
                if (ended == WorkingFolderEnd::Live) {
                    keep[at->second] = true;
                    break;
                }
                if (ended == WorkingFolderEnd::Others) {
                    TVX_LOG_INFO << "[Leftovers] a job's working folder holds files of someone else, kept:"
                                 << QFile::decodeName(group.path + '/' + name);
                    break;
                }
                removed = ended == WorkingFolderEnd::Removed;
            } else {
                removed = ::unlinkat(fd, dirEntry->d_name, 0) == 0 || errno == ENOENT;
            }
            if (removed) {
                ++sweep.removed;
                break;
            }
            if (firstError == 0)
                firstError = errno;
            ++left;
            keep[at->second] = true;
            break;
        }
    }
    ::closedir(dir);
    if (left > 0) {
        sweep.left += left;
        TVX_LOG_WARN << "[Leftovers]" << left
                     << "temporary outputs of an earlier run could not be removed from"
                     << QFile::decodeName(group.path) << "("
                     << QString::fromLocal8Bit(std::strerror(firstError)) << "): the next start tries again";
    }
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

QString newTemporaryOutputId()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}

QString withoutTemporaryMarker(const QString &name)
{
    QString altered = name;
    return altered.replace(QLatin1String(kMarkerCore), QLatin1String(kMarkerAltered));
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
    s.root = QJsonObject();
    s.foreign = QJsonArray();
    s.earlier.clear();
    s.noted.clear();
}

QByteArray noteLeftoverOutput(const QByteArray &folder, const QByteArray &name, LeftoverKind kind,
                              LeftoverNote note)
{
    const LeftoverKind entryKind = kind == LeftoverKind::WorkingFile ? LeftoverKind::WorkingFolder : kind;
    if (!plainName(name) ||
        (kind == LeftoverKind::WorkingFile ? !isWorkingFolderFileName(name) : idOf(name, kind).isEmpty()))
        return QByteArray();
    QByteArray canonical = canonicalFolder(folder);
    const QByteArray listed = canonical;
    QByteArray entryName = name;
    if (kind == LeftoverKind::WorkingFile) {
        // The working folder's own entry carries the names of its files.
        const int slash = canonical.lastIndexOf('/');
        if (slash < 0)
            return QByteArray();
        entryName = canonical.mid(slash + 1);
        canonical.truncate(qMax(1, slash));
    }
    ListState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.listPath.isEmpty())
        return QByteArray();
    // The earlier run's list is read before it is first written over, whoever comes first.
    load(s);
    if (kind == LeftoverKind::WorkingFile) {
        const auto at = std::find_if(s.noted.begin(), s.noted.end(), [&](const Entry &entry) {
            return entry.same(canonical, entryName, entryKind);
        });
        if (at == s.noted.end())
            return QByteArray(); // not in a working folder of this run's
        at->files.push_back(name);
    } else {
        const bool forTheRun = note == LeftoverNote::ForTheRun;
        const bool listedAlready =
            forTheRun && std::any_of(s.noted.begin(), s.noted.end(), [&](const Entry &entry) {
                return entry.forTheRun && entry.same(canonical, name, kind);
            });
        // Already on the disk: nothing to write.
        if (listedAlready && !s.unsaved)
            return listed;
        if (!listedAlready) {
            Entry entry;
            entry.folder = canonical;
            entry.name = name;
            entry.kind = kind;
            entry.id = idOf(name, kind);
            entry.forTheRun = forTheRun;
            s.noted.push_back(std::move(entry));
        }
    }
    save(s);
    return listed;
}

void forgetLeftoverOutput(const QByteArray &listedFolder, const QByteArray &name, LeftoverKind kind)
{
    // A working folder's files go with the folder's own entry.
    if (kind == LeftoverKind::WorkingFile || listedFolder.isEmpty())
        return;
    ListState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto at = std::find_if(s.noted.begin(), s.noted.end(), [&](const Entry &entry) {
        return !entry.forTheRun && entry.same(listedFolder, name, kind);
    });
    if (at != s.noted.end())
        s.noted.erase(at);
}

LeftoverSweep sweepLeftoverOutputs(int boundMs)
{
    const QDeadlineTimer deadline(qMax(0, boundMs));
    ListState &s = state();
    std::vector<Entry> entries;
    timespec keptSince{};
    int earlierReleaseFolders = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.listPath.isEmpty())
            return LeftoverSweep{0, 0, 0, true};
        load(s);
        entries = s.earlier;
        keptSince = s.keptSince;
        earlierReleaseFolders = s.root.value(QStringLiteral("folders")).toArray().size();
    }
    // An earlier release listed folders, not names: whatever is there named like a temporary
    // output may as well be a user's file, so it stays, and so does the entry, for that release.
    if (earlierReleaseFolders > 0)
        TVX_LOG_INFO << "[Leftovers] folders listed by an earlier release, not swept:"
                     << earlierReleaseFolders;
    std::vector<FolderGroup> groups;
    std::map<std::pair<QByteArray, bool>, size_t> groupOf;
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool working = entries[i].kind == LeftoverKind::WorkingFolder;
        const auto key = std::make_pair(entries[i].folder, working);
        auto at = groupOf.find(key);
        if (at == groupOf.end()) {
            at = groupOf.emplace(key, groups.size()).first;
            groups.push_back(FolderGroup{entries[i].folder, working, {}, {}});
        }
        groups[at->second].entries.push_back(i);
    }
    LeftoverSweep sweep;
    std::vector<bool> keep(entries.size(), false);
    std::set<Identity> seen;
    for (const FolderGroup &group : groups) {
        if (deadline.hasExpired()) {
            for (const size_t index : group.entries)
                keep[index] = true;
            continue;
        }
        sweepFolder(group, entries, keptSince, deadline, seen, keep, sweep);
    }
    sweep.finished = !deadline.hasExpired();
    std::vector<Entry> stillHolding;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (keep[i])
            stillHolding.push_back(std::move(entries[i]));
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Outputs noted meanwhile stay whatever the sweep found: this run writes them.
        if (stillHolding.size() != s.earlier.size() || s.unsaved) {
            s.earlier = std::move(stillHolding);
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
