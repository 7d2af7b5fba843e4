// One writer thread per settings file and owner, for the files written through QSettings.
#include "core/SettingsFileWrites.h"

#include <QDeadlineTimer>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace app {
namespace settingswrites {
namespace {

// How long a process that returns without the quit's own wait (a test) gives the last writes.
constexpr int kExitWaitMs = 5000;

std::mutex g_mutex;
std::map<std::pair<QString, QString>, DeferredFileWriter *> g_writers; // by owner and path
bool g_closed = false;

std::vector<DeferredFileWriter *> writers(bool close)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_closed = g_closed || close;
    std::vector<DeferredFileWriter *> all;
    for (const auto &entry : g_writers)
        all.push_back(entry.second);
    return all;
}

} // namespace

void submit(const QString &path, const QString &owner, DeferredFileWriter::Write write)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_closed)
        return;
    DeferredFileWriter *&writer = g_writers[std::make_pair(owner, path)];
    if (!writer) {
        writer = new DeferredFileWriter(path, owner);
        // Before the static objects that QSettings uses go, which were made before this.
        if (g_writers.size() == 1)
            std::atexit([] { finishAll(kExitWaitMs, true); });
    }
    writer->submitWrite(std::move(write));
}

DeferredFileWriter::Outcome finishAll(int timeoutMs, bool noMore, QStringList *failedFiles)
{
    const std::vector<DeferredFileWriter *> all = writers(noMore);
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    using Outcome = DeferredFileWriter::Outcome;
    Outcome worst = Outcome::OnDisk;
    for (DeferredFileWriter *writer : all) {
        if (noMore)
            writer->takeNoMoreChanges();
        const Outcome outcome = writer->outcomeWithin(int(qMax<qint64>(0, deadline.remainingTime())));
        if (outcome == Outcome::Failed && failedFiles)
            failedFiles->append(writer->path());
        if (outcome == Outcome::Waiting || (outcome == Outcome::Failed && worst == Outcome::OnDisk))
            worst = outcome;
    }
    return worst;
}

} // namespace settingswrites
} // namespace app
