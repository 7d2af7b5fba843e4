// One copy and one writer thread per settings file, for the files written through QSettings.
#include "core/SettingsFileWrites.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/IniText.h"
#include "core/Log.h"
#include "core/StateFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app {
namespace settingswrites {
namespace {

// How long a process that returns without the quit's own wait (a test) gives the last writes.
constexpr int kExitWaitMs = 5000;
// How long the GUI thread waits for a file that start-up did not read (readBeforeWindow names
// them all): a healthy disk answers in milliseconds; a held one leaves the file's defaults.
constexpr int kGuiThreadReadWaitMs = 2000;

struct PendingChange
{
    QString owner;
    std::function<void(QVariantMap &)> edit;
};

// What this process changed in a file and has not begun to write: a key with its new value, or
// with none when it was removed.
using Changes = std::map<QString, std::optional<QVariant>>;

struct File
{
    std::mutex mutex; // the copy, and the changes not yet taken by a write
    bool read = false;
    bool reading = false;               // a thread reads the file, without the lock
    std::condition_variable readDone;   // with mutex: read became true
    std::vector<PendingChange> pending; // the GUI thread's changes made before the read ended
    bool guiWaited = false;             // the GUI thread waited once for this read: never again
    QVariantMap values;
    Changes unwritten;
    DeferredFileWriter *writer = nullptr; // made at the first change; never destroyed (see change)
};

// The ends find the writers here, without waiting for a file's lock (a first read may hold it).
std::mutex g_mutex;
// Never destroyed, as the writers they name: a writer may still write while the process ends, and
// what stays reachable from here is not a leak to the leak checker.
std::map<QString, File *> &g_files = *new std::map<QString, File *>;                               // by path
std::map<QString, DeferredFileWriter *> &g_writers = *new std::map<QString, DeferredFileWriter *>; // by path
bool g_closed = false;

File &fileAt(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    File *&file = g_files[path];
    if (!file)
        file = new File;
    return *file;
}

DeferredFileWriter *writerAt(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_writers.find(path);
    return found == g_writers.end() ? nullptr : found->second;
}

QVariantMap readFile(const QString &path)
{
    const QSettings settings(checkedStateFile(path, kSettingsStateFileMaxBytes), QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

bool onGuiThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void applyLocked(File &file, const QString &path, const QString &owner,
                 const std::function<void(QVariantMap &)> &edit);

// With the file's lock held: the copy is what was read, with the changes that waited for it.
void installLocked(File &file, const QString &path, const QVariantMap &fromDisk)
{
    file.reading = false;
    file.guiWaited = false;
    if (file.read)
        return;
    file.values = fromDisk;
    file.read = true;
    std::vector<PendingChange> pending;
    pending.swap(file.pending);
    for (const PendingChange &change : pending)
        applyLocked(file, path, change.owner, change.edit);
    file.readDone.notify_all();
}

// The file is read without its lock held, so no thread waits for the disk behind it. The GUI
// thread never reads it: a thread of its own does, and the GUI thread waits a bounded time for
// it. False when the copy is not read yet (GUI thread only): the caller works with defaults.
bool ensureRead(std::unique_lock<std::mutex> &lock, File &file, const QString &path)
{
    if (file.read)
        return true;
    const bool gui = onGuiThread();
    if (!file.reading) {
        file.reading = true;
        if (gui) {
            File *const target = &file; // never destroyed
            std::thread([target, path] {
                const QVariantMap fromDisk = readFile(path);
                std::lock_guard<std::mutex> readLock(target->mutex);
                installLocked(*target, path, fromDisk);
            }).detach();
        } else {
            lock.unlock();
            const QVariantMap fromDisk = readFile(path);
            lock.lock();
            installLocked(file, path, fromDisk);
            return true;
        }
    }
    if (!gui) {
        file.readDone.wait(lock, [&file] { return file.read; });
        return true;
    }
    // A document asks for many keys in a row: only the first waits.
    if (file.guiWaited)
        return false;
    file.guiWaited = true;
    if (file.readDone.wait_for(lock, std::chrono::milliseconds(kGuiThreadReadWaitMs),
                               [&file] { return file.read; }))
        return true;
    TVX_LOG_WARN << "[Settings] not read within" << kGuiThreadReadWaitMs
                 << "ms, defaults until it is:" << path;
    return false;
}

// The text a value takes in the file: two values are the same when it is.
QByteArray valueText(const QVariant &value)
{
    QByteArray text;
    ini::appendVariant(text, value);
    return text;
}

#ifndef Q_OS_WIN
// QSettings' own lock beside the file ("<file>.lock"), taken as QLockFile takes it (made with
// O_EXCL, flock()ed, naming its process) but without QLockFile's sync of it: a write waits for
// the disk once, for the file itself. A QSettings of the previous release and another copy of
// this program wait for it, and it for them; one that a crash left is flock()ed by nobody, and
// clearStaleStateLock removes it. Writer threads only: it waits as long as the holder holds it.
class FileLock
{
public:
    explicit FileLock(const QString &file) : m_path(QFile::encodeName(file + QStringLiteral(".lock")))
    {
        int pauseMs = 1;
        // The lock file seen, and since when: QLockFile flock()s its lock just after making it,
        // so only one that stands that long can be judged left over (clearStaleStateLock), never
        // one in the making, whose flock() would fail on meeting the judge's and go without. A
        // lock file made anew after another's removal may get its inode number: its status change
        // time tells them apart.
        std::tuple<dev_t, ino_t, time_t, long> seen{0, 0, 0, 0};
        auto seenSince = std::chrono::steady_clock::now();
        for (;;) {
            const int fd =
                ::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) {
                const int error = errno;
                TVX_LOG_WARN << "[Settings] cannot lock" << file << ":" << qt_error_string(error);
                return;
            }
            if (fd >= 0) {
                // A remover of left-over locks may have taken it between the open and the flock:
                // it is ours only while the name still stands for it.
                struct stat mine;
                struct stat named;
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
                    ::stat(m_path.constData(), &named) == 0 && mine.st_dev == named.st_dev &&
                    mine.st_ino == named.st_ino) {
                    const QByteArray owner = QByteArray::number(qint64(::getpid())) + '\n' + processName() +
                                             '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
                    if (::write(fd, owner.constData(), size_t(owner.size())) < 0) {
                        // The lock holds without its text: others go by the flock.
                    }
                    m_fd = fd;
                    return;
                }
                ::close(fd);
                continue;
            }
            struct stat held;
            const auto now = std::chrono::steady_clock::now();
            if (::stat(m_path.constData(), &held) == 0) {
                const auto identity = std::make_tuple(held.st_dev, held.st_ino, held.st_ctim.tv_sec,
                                                      long(held.st_ctim.tv_nsec));
                if (identity != seen) {
                    seen = identity;
                    seenSince = now;
                } else if (now - seenSince >= std::chrono::seconds(1) && clearStaleStateLock(file)) {
                    continue;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            pauseMs = std::min(pauseMs * 2, 100);
        }
    }
    ~FileLock()
    {
        if (m_fd < 0)
            return;
        ::unlink(m_path.constData());
        ::close(m_fd);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    // The name QLockFile checks a living holder's process against: its program's file name.
    static QByteArray processName()
    {
        static const QByteArray name = [] {
            char target[4096];
            const ssize_t n = ::readlink("/proc/self/exe", target, sizeof(target) - 1);
            const QByteArray path = n > 0 ? QByteArray(target, int(n)) : QByteArray();
            return path.mid(path.lastIndexOf('/') + 1);
        }();
        return name;
    }

    const QByteArray m_path;
    int m_fd = -1;
};
#else
class FileLock
{
public:
    explicit FileLock(const QString &) {}
    bool held() const { return true; }
};
#endif

// The INI text with the changes made in it, in the form QSettings writes a file it read: each
// key's text kept as the file held it unless changed, the sections by name and the keys of a
// section by name.
QByteArray mergedText(const QByteArray &text, const Changes &changes)
{
    static const QByteArray byteOrderMark("\xef\xbb\xbf");
    const bool utf8 = text.startsWith(byteOrderMark);
    // By the whole key, as QSettings names it: "group/key", or "key" in [General].
    std::map<QString, QByteArray> entries;
    QString section;
    ini::forEachLine(text, utf8 ? byteOrderMark.size() : 0, [&](int start, int end, int equals) {
        const char *data = text.constData();
        if (data[start] == '[') {
            section = ini::readSectionName(data + start, data + end);
            return true;
        }
        if (equals < 0)
            return true; // QSettings reads no key from it
        const QByteArray keyText = QByteArray(data + start, equals - start).trimmed();
        if (keyText.isEmpty())
            return true;
        const QString name = ini::readKey(keyText.constData(), keyText.constData() + keyText.size());
        const QString key = section.isEmpty() ? name : section + QLatin1Char('/') + name;
        entries[key] = QByteArray(data + equals + 1, end - equals - 1).trimmed();
        return true;
    });
    for (const auto &change : changes) {
        if (change.second)
            entries[change.first] = valueText(*change.second);
        else
            entries.erase(change.first);
    }

    std::map<QString, std::map<QString, QByteArray>> sections;
    for (const auto &entry : entries) {
        const int slash = entry.first.indexOf(QLatin1Char('/'));
        sections[slash < 0 ? QString() : entry.first.left(slash)]
                [slash < 0 ? entry.first : entry.first.mid(slash + 1)] = entry.second;
    }
    QByteArray out = utf8 ? byteOrderMark : QByteArray();
    for (const auto &group : sections) {
        if (out.size() > (utf8 ? byteOrderMark.size() : 0))
            out += '\n';
        QByteArray header;
        ini::appendKey(header, group.first);
        if (header.isEmpty())
            out += "[General]\n";
        else if (qstricmp(header.constData(), "general") == 0)
            out += "[%General]\n";
        else
            out += '[' + header + "]\n";
        for (const auto &entry : group.second) {
            ini::appendKey(out, entry.first);
            out += '=';
            out += entry.second;
            out += '\n';
        }
    }
    return out;
}

// Runs on the writer's thread. The file is read again under its lock and only this process's
// changes are made in it: whatever another copy of the program, an earlier release or a hand edit
// put there since this process read it stays. One sync, of the file's new text, before its rename.
bool writeChanges(const QString &path, const Changes &changes)
{
    const FileLock lock(path);
    if (!lock.held())
        return false;
    const QString file = checkedStateFile(path, kSettingsStateFileMaxBytes);
    QByteArray text;
    // What stands there and cannot be read is not overwritten with this process's keys alone.
    if (!readStateFile(file, kSettingsStateFileMaxBytes, &text) && QFileInfo::exists(file))
        return false;
    return writeFileAtomically(file, mergedText(text, changes));
}

// What waits to be written, for the write about to run.
Changes takeUnwritten(File &file)
{
    std::lock_guard<std::mutex> lock(file.mutex);
    Changes taken;
    taken.swap(file.unwritten);
    return taken;
}

// A write that failed owes its changes to the next one, unless a later change replaced them.
void returnUnwritten(File &file, const Changes &changes)
{
    std::lock_guard<std::mutex> lock(file.mutex);
    for (const auto &change : changes)
        file.unwritten.emplace(change.first, change.second);
}

std::vector<std::pair<QString, DeferredFileWriter *>> writers(bool close)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_closed = g_closed || close;
    return {g_writers.begin(), g_writers.end()};
}

} // namespace

QVariantMap values(const QString &path)
{
    const QString key = QDir::cleanPath(path);
    File &file = fileAt(key);
    std::unique_lock<std::mutex> lock(file.mutex);
    if (!ensureRead(lock, file, key))
        return {};
    return file.values;
}

void readBeforeWindow(const QStringList &moreFiles)
{
    // The data folder is made here once, and every later path in it is found without the disk.
    ensureAppDataRootPath();
    QStringList paths;
    for (const char *name : {"player.ini", "app_settings_menu.ini", "login_dialog.ini", "sensors_state.ini",
                             "file_dialog.ini", "format_convert.ini", "video_compress.ini",
                             "video_to_text.ini", "video_to_image.ini", "video_capture.ini"})
        paths.append(appDataFilePath(QString::fromLatin1(name)));
    paths.append(moreFiles);
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QString key = QDir::cleanPath(path);
        File &file = fileAt(key);
        std::unique_lock<std::mutex> lock(file.mutex);
        if (file.read || file.reading)
            continue;
        // Read on this thread, before any window: nothing waits for it yet.
        lock.unlock();
        const QVariantMap fromDisk = readFile(key);
        lock.lock();
        installLocked(file, key, fromDisk);
    }
}

void change(const QString &path, const QString &owner, const std::function<void(QVariantMap &)> &edit)
{
    const QString key = QDir::cleanPath(path);
    File &file = fileAt(key);
    // Changes are recorded under the file's lock: a later one replaces an earlier one of its key.
    std::unique_lock<std::mutex> lock(file.mutex);
    if (!ensureRead(lock, file, key)) {
        // Made over what the file holds once its read ends, never over defaults.
        file.pending.push_back({owner, edit});
        return;
    }
    applyLocked(file, key, owner, edit);
}

namespace {

void applyLocked(File &file, const QString &key, const QString &owner,
                 const std::function<void(QVariantMap &)> &edit)
{
    const QVariantMap before = file.values;
    edit(file.values);
    // Only what this edit changed goes to the file; a key whose text stays the same is not a change.
    bool changed = false;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!file.values.contains(it.key())) {
            file.unwritten[it.key()] = std::nullopt;
            changed = true;
        }
    }
    for (auto it = file.values.constBegin(); it != file.values.constEnd(); ++it) {
        const auto was = before.constFind(it.key());
        if (was == before.constEnd() || valueText(was.value()) != valueText(it.value())) {
            file.unwritten[it.key()] = it.value();
            changed = true;
        }
    }
    if (!changed)
        return;
    if (!file.writer) {
        std::lock_guard<std::mutex> writersLock(g_mutex);
        if (g_closed)
            return;
        // Never destroyed: an end that runs no teardown waits for it from whatever thread ends
        // the process.
        file.writer = new DeferredFileWriter(key, owner);
        g_writers[key] = file.writer;
        // Before the static objects that QSettings uses go, which were made before this.
        if (g_writers.size() == 1)
            std::atexit([] { finishAll(kExitWaitMs, true); });
    }
    File *const target = &file; // never destroyed
    // Each write takes whatever waits when it runs: a write folded into a later one loses nothing.
    file.writer->submitWrite([target, key] {
        const Changes changes = takeUnwritten(*target);
        if (changes.empty())
            return true;
        const bool written = writeChanges(key, changes);
        if (!written)
            returnUnwritten(*target, changes);
        return written;
    });
}

} // namespace

void removeGroups(QVariantMap &values, const QStringList &groups)
{
    for (auto it = values.begin(); it != values.end();) {
        const QString group = it.key().section(QLatin1Char('/'), 0, 0);
        if (it.key().contains(QLatin1Char('/')) && groups.contains(group))
            it = values.erase(it);
        else
            ++it;
    }
}

DeferredFileWriter::Outcome finish(const QString &path, int timeoutMs, bool noMore)
{
    DeferredFileWriter *writer = writerAt(QDir::cleanPath(path));
    if (!writer)
        return DeferredFileWriter::Outcome::OnDisk;
    if (noMore)
        writer->takeNoMoreChanges();
    return writer->outcomeWithin(qMax(0, timeoutMs));
}

DeferredFileWriter::Outcome finishAll(int timeoutMs, bool noMore, QStringList *failedFiles)
{
    const auto all = writers(noMore);
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    using Outcome = DeferredFileWriter::Outcome;
    Outcome worst = Outcome::OnDisk;
    for (const auto &entry : all) {
        if (noMore)
            entry.second->takeNoMoreChanges();
        const Outcome outcome = entry.second->outcomeWithin(int(qMax<qint64>(0, deadline.remainingTime())));
        if (outcome == Outcome::Failed && failedFiles)
            failedFiles->append(entry.first);
        if (outcome == Outcome::Waiting || (outcome == Outcome::Failed && worst == Outcome::OnDisk))
            worst = outcome;
    }
    return worst;
}

void rereadForTests(const QString &path)
{
    const QString key = QDir::cleanPath(path);
    if (DeferredFileWriter *writer = writerAt(key))
        writer->flush();
    File &file = fileAt(key);
    std::lock_guard<std::mutex> lock(file.mutex);
    file.read = false;
    file.guiWaited = false;
    file.values.clear();
}

} // namespace settingswrites
} // namespace app
