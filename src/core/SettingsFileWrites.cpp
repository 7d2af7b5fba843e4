// One copy and one writer thread per settings file, for the files written through QSettings.
#include "core/SettingsFileWrites.h"

#include "core/StateFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace app {
namespace settingswrites {
namespace {

// How long a process that returns without the quit's own wait (a test) gives the last writes.
constexpr int kExitWaitMs = 5000;

struct File
{
    std::mutex mutex; // the copy, and the order in which copies reach the writer
    bool read = false;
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

void readLocked(File &file, const QString &path)
{
    if (file.read)
        return;
    file.read = true;
    const QSettings settings(checkedStateFile(path, kSettingsStateFileMaxBytes), QSettings::IniFormat);
    file.values.clear();
    for (const QString &key : settings.allKeys())
        file.values.insert(key, settings.value(key));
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
    std::lock_guard<std::mutex> lock(file.mutex);
    readLocked(file, key);
    return file.values;
}

void change(const QString &path, const QString &owner, const std::function<void(QVariantMap &)> &edit)
{
    const QString key = QDir::cleanPath(path);
    File &file = fileAt(key);
    // The copy reaches the writer under the file's lock: copies are written in the order made.
    std::lock_guard<std::mutex> lock(file.mutex);
    readLocked(file, key);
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
    file.values.clear();
}

} // namespace settingswrites
} // namespace app
