// One copy and one writer thread per settings file, for the files written through QSettings.
#include "core/SettingsFileWrites.h"

#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/StateFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

struct File
{
    std::mutex mutex; // the copy, and the order in which copies reach the writer
    bool read = false;
    bool reading = false;               // a thread reads the file, without the lock
    std::condition_variable readDone;   // with mutex: read became true
    std::vector<PendingChange> pending; // the GUI thread's changes made before the read ended
    bool guiWaited = false;             // the GUI thread waited once for this read: never again
    QVariantMap values;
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

// Runs on the writer's thread, the only one in the process that opens the file once it was read.
bool writeCopy(const QString &path, const QVariantMap &values)
{
    // QSettings replaces the INI file atomically; what it held is the copy's already.
    QSettings settings(checkedStateFile(path, kSettingsStateFileMaxBytes), QSettings::IniFormat);
    settings.clear();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    return settings.status() == QSettings::NoError;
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
    // The copy reaches the writer under the file's lock: copies are written in the order made.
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
    edit(file.values);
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
    file.writer->submitWrite([key, copy = file.values] { return writeCopy(key, copy); });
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
