// The shared intake of the batch tools (see BatchIntake.h).
#include "tools/common/BatchIntake.h"

#include "core/FileUrl.h"
#include "core/Log.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tasks/BackgroundTask.h"
#include "tasks/PoolJob.h"
#include "tools/common/TaskListBase.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace tools {
namespace {

// A probe that timed out or was cut short says nothing about the file, and marking the file
// damaged for it would lock the row for good: it is tried again this often, a little later each
// time.
constexpr int kMaxProbeAttempts = 3;
// The wait before the next probe is this times the attempt just made. Attempt 1 inconclusive waits
// 1000 ms, attempt 2 waits 2000 ms, and attempt 3 (kMaxProbeAttempts) gives no further retry, so
// the row keeps what it showed.
constexpr int kProbeRetryDelayMs = 1000;

// What the probe's job found of a source: whether it is a file, its size and the probe's answer.
struct ProbedSource
{
    // A default ProbedSource, as the worker returns for a path that is not a regular file, reads
    // as "file missing" and removes the row.
    bool isFile = false;
    qint64 sizeBytes = 0;
    FFprobeService::MediaInfo info;
};

} // namespace

// The config is moved in and never changes after construction; prober and list are kept as given
// and checked for null before use.
BatchIntake::BatchIntake(FFprobeService *prober, TaskListBase *list, Config config, QObject *parent)
    : QObject(parent), m_prober(prober), m_list(list), m_config(std::move(config))
{
}

QString BatchIntake::damagedFileUnparseableText()
{
    // The suffix is appended as fixed text after the catalog entry, whatever the current language.
    return i18n::t(QStringLiteral("ui.text.file.damaged")) + QStringLiteral("，无法解析");
}

// Only the blank check uses the trimmed text; the path itself is resolved untrimmed. A relative
// path becomes absolute against the current directory, and backslashes become forward slashes, so
// the duplicate check sees one spelling per file.
QString BatchIntake::normalizeLocalPath(const QString &path)
{
    if (path.trimmed().isEmpty())
        return QString();
    return QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The same walk as walkFolder with the sizes dropped.
QStringList BatchIntake::collectFiles(const QString &folder,
                                      const std::function<bool(const QString &)> &accepts)
{
    QStringList files;
    for (const WalkedFile &file : walkFolder(folder, accepts))
        files << file.path;
    return files;
}

// Runs on the pool for addFolder, so it is static and touches no member. A null or refusing
// accepts yields no files.
QList<BatchIntake::WalkedFile> BatchIntake::walkFolder(const QString &folder,
                                                       const std::function<bool(const QString &)> &accepts)
{
    QList<WalkedFile> files;
    const QString root = normalizeLocalPath(folder);
    if (root.isEmpty())
        return files;
    // QDir::Files without QDir::Hidden leaves hidden files out; Subdirectories descends every
    // level.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = normalizeLocalPath(it.next());
        // The size is the one seen at walk time and is used only for logging.
        if (accepts && accepts(path))
            files.append({path, it.fileInfo().size()});
    }
    // The order is case-insensitive, e.g. "a.mp4", "B.mp4", "c.mp4", whatever the file system
    // returned.
    std::sort(files.begin(), files.end(), [](const WalkedFile &a, const WalkedFile &b) {
        return a.path.compare(b.path, Qt::CaseInsensitive) < 0;
    });
    return files;
}

int BatchIntake::addFiles(const QStringList &fileUrls)
{
    QElapsedTimer timer;
    timer.start();
    const bool log = !m_config.logTag.isEmpty();
    if (log)
        TVX_LOG_INFO << m_config.logTag + QStringLiteral("[AddFiles] begin count=") << fileUrls.size();
    // A file just picked is probed at once; a list's probes wait their turn in the bulk lane.
    const pooljob::Lane lane = fileUrls.size() == 1 ? pooljob::Lane::Interactive : pooljob::Lane::Bulk;
    int accepted = 0;
    for (const QString &entry : fileUrls) {
        // Entries are added in order, each synchronously. A later entry naming a path already in
        // the list is counted as skipped, not accepted.
        if (addSourceFileIn(app::localPathFromUrlOrPath(entry), lane))
            ++accepted;
    }
    if (log)
        TVX_LOG_INFO << m_config.logTag + QStringLiteral("[AddFiles] end count=") << fileUrls.size()
                     << " accepted=" << accepted << " elapsedMs=" << timer.elapsed();
    return accepted;
}

void BatchIntake::addFolder(const QString &folderUrl)
{
    QElapsedTimer timer;
    timer.start();
    const bool log = !m_config.logTag.isEmpty();
    const QString folder = app::localPathFromUrlOrPath(folderUrl);
    if (log)
        TVX_LOG_INFO << m_config.logTag + QStringLiteral("[AddFolder] begin folder=") << folder;
    // Adding a folder is the user's own action: its walk does not wait behind the probes; the
    // probes of what it found are a list's, which wait their turn in the bulk lane.
    startPoolJob(
        pooljob::Lane::Interactive, this,
        [folder, accepts = m_config.acceptsPath] { return walkFolder(folder, accepts); },
        [this, timer, log, folder](const QList<WalkedFile> &files) {
            if (log)
                TVX_LOG_INFO << m_config.logTag + QStringLiteral("[AddFolder] collected files=")
                             << files.size() << " collectElapsedMs=" << timer.elapsed();
            int accepted = 0;
            for (const WalkedFile &file : files) {
                // The walked path is passed as both path and source path; the walk's size goes
                // only into the log. Each row's probe goes to the bulk lane.
                if (addExistingFile(file.path, file.size, file.path, pooljob::Lane::Bulk))
                    ++accepted;
            }
            if (log)
                TVX_LOG_INFO << m_config.logTag + QStringLiteral("[AddFolder] end folder=") << folder
                             << " accepted=" << accepted << " totalElapsedMs=" << timer.elapsed();
            // Sent even when nothing was accepted (empty folder, all duplicates or unsupported),
            // so a waiting page always hears back once the walk answers.
            emit folderAdded(accepted);
        });
}

bool BatchIntake::addSourceFile(const QString &sourcePath)
{
    // A single source picked on its own is probed in the interactive lane.
    return addSourceFileIn(sourcePath, pooljob::Lane::Interactive);
}

bool BatchIntake::addSourceFileIn(const QString &sourcePath, pooljob::Lane lane)
{
    QElapsedTimer timer;
    timer.start();
    const bool log = !m_config.logTag.isEmpty();
    const QString tag = m_config.logTag + QStringLiteral("[AddSourceFile] ");
    const QString path = normalizeLocalPath(sourcePath);
    if (path.isEmpty()) {
        if (log)
            TVX_LOG_WARN << tag + QStringLiteral("normalized path empty sourcePath=") << sourcePath
                         << " elapsedMs=" << timer.elapsed();
        return false;
    }
    // Whether the file is there is found by its probe, on a worker: a row whose file is not
    // there leaves the list then.
    return addExistingFile(path, -1, sourcePath, lane);
}

bool BatchIntake::addExistingFile(const QString &path, qint64 size, const QString &sourcePath,
                                  pooljob::Lane lane)
{
    QElapsedTimer timer;
    timer.start();
    const bool log = !m_config.logTag.isEmpty();
    const QString tag = m_config.logTag + QStringLiteral("[AddSourceFile] ");
    // The checks run in order: dependencies, then whether the tool takes the path, then whether
    // the list already holds it. Only after all of them pass is a task built, so a refused path
    // leaves the list untouched.
    if (!m_list || !m_config.appendTask) {
        if (log)
            TVX_LOG_WARN << tag + QStringLiteral("missing dependencies sourcePath=") << sourcePath;
        return false;
    }
    if (!m_config.acceptsPath || !m_config.acceptsPath(path)) {
        if (log)
            TVX_LOG_WARN << tag + QStringLiteral("unsupported file path=") << path
                         << " elapsedMs=" << timer.elapsed();
        return false;
    }
    if (m_list->containsSourcePath(path)) {
        if (log)
            TVX_LOG_INFO << tag + QStringLiteral("duplicate skipped path=") << path
                         << " elapsedMs=" << timer.elapsed();
        return false;
    }
    if (log)
        TVX_LOG_INFO << tag + QStringLiteral("creating task path=") << path
                     << (size >= 0 ? QStringLiteral(" size=%1").arg(size) : QString());
    const BackgroundTask *task = m_config.appendTask(path);
    // A null task means appendTask made no row; no probe starts and no signal is sent.
    if (!task)
        return false;
    // The probe finds its row again by the task id, not by the pointer, since the row may be
    // removed before the answer comes.
    resolveTaskMetadataAsync(task->taskId(), path, 1, lane);
    emit startActionChanged();
    emit listChanged();
    if (log)
        TVX_LOG_INFO << tag + QStringLiteral("task visible path=") << path
                     << " rowCount=" << m_list->rowCount() << " elapsedMs=" << timer.elapsed();
    return true;
}

void BatchIntake::resolveTaskMetadataAsync(const QString &taskId, const QString &path, int attempt,
                                           pooljob::Lane lane)
{
    const bool log = !m_config.logTag.isEmpty();
    const QString tag = m_config.logTag + QStringLiteral("[ResolveMetadata] ");
    // Without a prober the row stays as added, with no size or resolution and no retry.
    if (!m_prober) {
        if (log)
            TVX_LOG_WARN << tag + QStringLiteral("skip task or service unavailable");
        return;
    }
    if (log)
        TVX_LOG_INFO << tag + QStringLiteral("queued path=") << path;
    QElapsedTimer clock;
    clock.start();
    // Nobody waits for an intake's probe (a file may sit on a share that stopped answering): it
    // holds what it uses, never the prober.
    const FFprobeService::Probe probe = m_prober->standaloneProbe();
    startPoolJob(
        lane, this,
        [probe, path, log, tag]() {
            QElapsedTimer timer;
            timer.start();
            const QFileInfo file(path);
            // A missing path or a directory both give isFile false here, before any probe is run.
            if (!file.isFile())
                return ProbedSource{};
            ProbedSource probed{true, file.size(), {}};
            if (log)
                TVX_LOG_INFO << tag + QStringLiteral("probe start path=") << path
                             << " size=" << probed.sizeBytes;
            probed.info = probe(path, nullptr);
            const FFprobeService::MediaInfo &info = probed.info;
            if (log)
                TVX_LOG_INFO << tag + QStringLiteral("probe end path=") << path
                             << " valid=" << (info.valid ? "true" : "false") << " resolution="
                             << (info.width < 0 || info.height < 0
                                     ? QStringLiteral("invalid")
                                     : QStringLiteral("%1x%2").arg(info.width).arg(info.height))
                             << " error=" << info.errorText << " elapsedMs=" << timer.elapsed();
            return probed;
        },
        [this, taskId, attempt, path, log, tag, clock, lane](const ProbedSource &probed) {
            BackgroundTask *task = m_list->taskWithId(taskId);
            if (!task) {
                if (log)
                    TVX_LOG_WARN << tag + QStringLiteral("finished but task/model missing path=") << path;
                return;
            }
            if (!probed.isFile) {
                if (log)
                    TVX_LOG_WARN << tag + QStringLiteral("file missing path=") << path;
                // The probe found no regular file at the path, so the row is removed.
                m_list->removeAt(m_list->rowTasks().indexOf(task));
                emit startActionChanged();
                emit listChanged();
                return;
            }
            // The size is set before the transient check, so an inconclusive row still shows its
            // size.
            m_list->setSourceFileSizeOf(*task, probed.sizeBytes);
            const FFprobeService::MediaInfo &info = probed.info;
            if (info.transient) {
                // A busy machine or a stalled drive says nothing about the file: leave the row
                // as it is and ask again a little later.
                if (log)
                    TVX_LOG_WARN << tag + QStringLiteral("probe inconclusive path=") << path
                                 << " attempt=" << attempt << " error=" << info.errorText;
                // Emitted on every inconclusive attempt, including the last one, which schedules
                // nothing further.
                emit probeInconclusive(path, attempt, info.errorText);
                if (attempt < kMaxProbeAttempts)
                    QTimer::singleShot(kProbeRetryDelayMs * attempt, this,
                                       [this, taskId, path, attempt, lane]() {
                                           // The row may have gone while the retry waited.
                                           if (m_list->taskWithId(taskId))
                                               resolveTaskMetadataAsync(taskId, path, attempt + 1, lane);
                                       });
                return;
            }
            // A file counts as damaged when the probe says invalid, or when the tool requires a
            // duration for this path and the probe reports 0 or less.
            if (!info.valid ||
                (m_config.durationRequired && m_config.durationRequired(path) && info.durationSeconds <= 0)) {
                m_list->setSourceResolutionOf(*task, damagedFileUnparseableText());
                m_list->notifyTaskChanged(task);
                emit listChanged();
                // A damaged file no longer counts towards the start button.
                emit startActionChanged();
                if (log)
                    TVX_LOG_WARN << tag + QStringLiteral("invalid media path=") << path
                                 << " durationSeconds=" << info.durationSeconds << " error=" << info.errorText
                                 << " callbackElapsedMs=" << clock.elapsed();
                return;
            }
            // Checked only for a valid, sound file, so a damaged mark always wins over a refusal.
            if (m_config.refusesSource && m_config.refusesSource(info)) {
                m_list->setSourceResolutionOf(*task, i18n::t(m_config.refusalKey));
                m_list->notifyTaskChanged(task);
                emit listChanged();
                emit startActionChanged();
                if (log)
                    TVX_LOG_WARN << tag + QStringLiteral("source refused path=") << path
                                 << " reason=" << m_config.refusalKey;
                return;
            }
            // Zero is accepted here; only a negative width or height means the probe gave no size.
            if (info.width >= 0 && info.height >= 0) {
                // The size the picture is seen at, as the outputs have it: a phone's sideways clip
                // is stored wide and shown tall.
                const bool displayed = info.displayWidth > 0 && info.displayHeight > 0;
                const QString resolution = QStringLiteral("%1x%2")
                                               .arg(displayed ? info.displayWidth : info.width)
                                               .arg(displayed ? info.displayHeight : info.height);
                m_list->setSourceResolutionOf(*task, resolution);
                m_list->notifyTaskChanged(task);
                emit listChanged();
                if (log)
                    TVX_LOG_INFO << tag + QStringLiteral("finished path=") << path
                                 << " resolution=" << resolution << " valid=true error=" << info.errorText
                                 << " callbackElapsedMs=" << clock.elapsed();
                return;
            }
            // A valid file without a picture size keeps its resolution text; the refresh is for
            // the size set above.
            m_list->notifyTaskChanged(task);
            if (log)
                TVX_LOG_INFO << tag + QStringLiteral("finished without resolution path=") << path
                             << " valid=true durationSeconds=" << info.durationSeconds
                             << " error=" << info.errorText << " callbackElapsedMs=" << clock.elapsed();
        });
}

} // namespace tools
