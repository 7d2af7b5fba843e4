// Media prober: one JSON ffprobe run per file version, packet scans when no duration is listed.
#include "ffmpeg/FFprobeService.h"

#include "core/Log.h"
#include "ffmpeg/BoundedProcess.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/ProbeParsing.h"
#include "ffmpeg/TimingProfile.h"
#include "tasks/PoolJob.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <optional>

namespace {

// Upper bound on the destructor's wait for counted runs; after it the destructor returns whether
// or not they have ended.
constexpr int kShutdownWaitMs = 3000;

// Used for every unfinished run that was not cancelled, so a run that never started reads as timed
// out too.
const QString kTimedOutText = QStringLiteral("Timed out while reading media info");

} // namespace

// State that outlives the service for as long as a closure from standaloneProbe or a warmup job
// holds a share of it.
struct FFprobeService::Shared
{
    // Set only by the destructor; each run given it as options.cancel stops at its next step.
    std::atomic_bool cancel{false};
    // Stops only the warmup's version run; nothing shown clears it again.
    std::atomic_bool warmupCancel{false};
    // Runs that the destructor waits for: those counted by InFlight, and each warmup job from
    // before it is queued until it returns.
    std::atomic_int inFlight{0};
    // Held only for a lookup or an insert, never while ffprobe runs: two threads probing the same
    // new file both run it, and the later insert wins.
    QMutex cacheMutex;
    // Keyed by CacheKey::text(); entries are never removed here, so a file changed on disk gets a
    // fresh key and its old entry stays.
    QHash<QString, MediaInfo> cache;
};

namespace {

// Counts a run in progress for the destructor's wait.
class InFlight
{
public:
    explicit InFlight(std::atomic_int &counter) : m_counter(counter) { ++m_counter; }
    ~InFlight() { --m_counter; }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

private:
    std::atomic_int &m_counter;
};

} // namespace

// For example "/v/a.mkv|2048|5000": a change of size or modification time alone makes a new key.
QString FFprobeService::CacheKey::text() const
{
    return QStringLiteral("%1|%2|%3").arg(absolutePath).arg(size).arg(modifiedMs);
}

FFprobeService::FFprobeService(FFmpegEnvironment *environment)
    : m_environment(environment), m_shared(std::make_shared<Shared>())
{
}

// Polls every 5 ms. Probes made through standaloneProbe are not counted, so they are not waited
// for, though they still see cancel.
FFprobeService::~FFprobeService()
{
    m_shared->cancel = true;
    QDeadlineTimer deadline(kShutdownWaitMs);
    while (m_shared->inFlight.load() > 0 && !deadline.hasExpired())
        QThread::msleep(5);
}

FFprobeService::MediaInfo FFprobeService::probeMedia(const QString &path,
                                                     const std::atomic_bool *cancel) const
{
    // Counted for the whole call, cache lookup included.
    InFlight inFlight(m_shared->inFlight);
    return probeMedia(m_environment, *m_shared, path, cancel);
}

FFprobeService::Probe FFprobeService::standaloneProbe() const
{
    // The closure copies the environment, so it needs nothing of this object; with no environment
    // it reports "ffprobe unavailable".
    const std::shared_ptr<Shared> shared = m_shared;
    const std::shared_ptr<const FFmpegEnvironment> environment =
        m_environment ? std::make_shared<const FFmpegEnvironment>(*m_environment) : nullptr;
    return [environment, shared](const QString &path, const std::atomic_bool *cancel) {
        return probeMedia(environment.get(), *shared, path, cancel);
    };
}

// Checks for ffprobe and the file, looks in the cache, runs readMediaInfo on a miss, and caches
// whatever is not transient.
FFprobeService::MediaInfo FFprobeService::probeMedia(const FFmpegEnvironment *environment, Shared &shared,
                                                     const QString &path, const std::atomic_bool *cancel)
{
    MediaInfo result;
    result.filePath = QDir::fromNativeSeparators(path);
    if (!environment || !environment->hasFFprobeExecutable()) {
        result.errorText = QStringLiteral("ffprobe unavailable");
        return result;
    }
    if (!QFileInfo::exists(result.filePath)) {
        result.errorText = QStringLiteral("Source file does not exist");
        return result;
    }

    // The key is taken after the existence check, so its size and time come from a file that was
    // there a moment before.
    const QString cacheKey = buildCacheKey(result.filePath).text();
    std::optional<MediaInfo> cached;
    {
        QMutexLocker lock(&shared.cacheMutex);
        const auto it = shared.cache.constFind(cacheKey);
        if (it != shared.cache.constEnd())
            cached = it.value();
    }
    // Failed results are cached as well, so a file that could not be parsed keeps failing until
    // its size or time changes.
    if (cached) {
        TVX_LOG_INFO << "[FormatConvert][FFprobe] cache hit path=" << result.filePath
                     << " valid=" << (cached->valid ? "true" : "false");
        return *cached;
    }

    TVX_LOG_INFO << "[FormatConvert][FFprobe] process start path=" << result.filePath;
    QString errorText;
    bool transient = false;
    const MediaInfo read =
        readMediaInfo(*environment, shared, result.filePath, &errorText, &transient, cancel);
    result.filePath = read.filePath;
    result.durationSeconds = read.durationSeconds;
    result.width = read.width;
    result.height = read.height;
    result.displayWidth = read.displayWidth;
    result.displayHeight = read.displayHeight;
    result.streams = read.streams;
    // A result is valid only with no error text; transient is reported only on invalid results.
    result.valid = errorText.isEmpty();
    result.transient = transient && !result.valid;
    result.errorText = errorText;
    // A probe that timed out, could not start or was cancelled says nothing about the file: a busy
    // machine must not mark a good file damaged for the rest of the run.
    if (!transient) {
        // The raw flag is tested, so a valid result whose packet scan timed out (duration 0) is
        // returned but not cached, and the next probe tries again.
        QMutexLocker lock(&shared.cacheMutex);
        shared.cache.insert(cacheKey, result);
    }
    TVX_LOG_INFO << "[FormatConvert][FFprobe] process end path=" << result.filePath
                 << " valid=" << (result.valid ? "true" : "false") << " error=" << result.errorText;
    return result;
}

// Runs "ffprobe -version" on a bulk pool job; the count is taken before the job is queued, so the
// destructor cannot miss a job that has not yet begun.
void FFprobeService::warmup() const
{
    if (!m_environment)
        return;
    // The job gets its own copy of the environment and the shared state, never this object.
    const FFmpegEnvironment environment = *m_environment;
    std::shared_ptr<Shared> shared = m_shared;
    ++shared->inFlight;
    // Only the program's own ffprobe runs, on no user's file, and it ends at once when stopped
    // (stopWarmup): the quit waits for the job rather than take it for a read a share holds.
    startPoolJob(pooljob::Where(pooljob::Lane::Bulk).awaitedAtQuit(true), [environment, shared]() {
        // Releases the count taken on the caller's thread, so the destructor never misses this job.
        struct Release
        {
            std::atomic_int &counter;
            ~Release() { --counter; }
        } release{shared->inFlight};
        // Release still drops the count on this early return.
        if (!environment.hasFFprobeExecutable())
            return;
        // Either flag stops the run: the destructor's cancel or stopWarmup.
        const ffmpeg::TimingProfile timing = ffmpeg::timingProfile();
        ffmpeg::BoundedRunOptions options;
        options.timeoutMs = timing.versionProbeMs;
        options.killGraceMs = timing.killGraceMs;
        options.cancel = &shared->cancel;
        options.callerCancel = &shared->warmupCancel;
        ffmpeg::runBoundedProcess(environment.ffprobeExecutablePath(), {QStringLiteral("-version")}, options);
    });
}

void FFprobeService::stopWarmup() const
{
    // Because the flag stays set, any later warmup on this service returns at once as cancelled,
    // since runBoundedProcess checks the flags before it starts anything.
    m_shared->warmupCancel = true;
}

// Callers check that the file exists first; the path is made absolute and given forward slashes,
// so two spellings of one file share a key.
FFprobeService::CacheKey FFprobeService::buildCacheKey(const QString &path)
{
    const QFileInfo info(path);
    CacheKey key;
    key.absolutePath = QDir::fromNativeSeparators(info.absoluteFilePath());
    key.size = info.size();
    key.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    return key;
}

FFprobeService::MediaInfo FFprobeService::readMediaInfo(const FFmpegEnvironment &environment, Shared &shared,
                                                        const QString &filePath, QString *errorText,
                                                        bool *transient, const std::atomic_bool *callerCancel)
{
    MediaInfo info;
    info.filePath = filePath;
    // Only the first error is kept; the unfinished-run branch below writes its text directly.
    auto setError = [errorText](const QString &text) {
        if (errorText && errorText->isEmpty())
            *errorText = text;
    };

    const ffmpeg::TimingProfile timing = ffmpeg::timingProfile();
    ffmpeg::BoundedRunOptions options;
    options.timeoutMs = timing.probeMs;
    options.killGraceMs = timing.killGraceMs;
    options.cancel = &shared.cancel;
    options.callerCancel = callerCancel;
    const ffmpeg::BoundedRunResult run = ffmpeg::runBoundedProcess(
        environment.ffprobeExecutablePath(),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("format=duration:stream=index,codec_type,codec_name,width,height,duration,"
                        "sample_aspect_ratio,bit_rate:stream_tags=rotate,DURATION:stream_side_data=rotation:"
                        "stream_disposition=default,attached_pic"),
         QStringLiteral("-of"), QStringLiteral("json"), QDir::toNativeSeparators(filePath)},
        options);
    // Cancelled, TimedOut and NotStarted all land here and are all transient, so none of them is
    // cached.
    if (!run.finished()) {
        if (transient)
            *transient = true;
        if (errorText)
            *errorText = run.end == ffmpeg::BoundedRunResult::End::Cancelled
                             ? QStringLiteral("Probe cancelled")
                             : kTimedOutText;
        return info;
    }

    // A parse failure is not transient and is cached for this file version.
    const ffmpeg::ProbeSummary summary = ffmpeg::parseProbeJson(run.standardOutput);
    if (!summary.parsed) {
        setError(QStringLiteral("Failed to parse ffprobe output"));
        return info;
    }
    info.width = summary.width;
    info.height = summary.height;
    info.displayWidth = summary.displayWidth;
    info.displayHeight = summary.displayHeight;
    info.streams = summary.streams;
    const double largest = summary.largestDuration;

    // The largest listed duration wins, rounded by ceilSeconds; only when none is above zero are
    // packets scanned.
    if (largest > 0.0) {
        info.durationSeconds = ffmpeg::ceilSeconds(largest);
    } else {
        bool scanTransient = false;
        // The first video stream's packets are scanned, then the first audio stream's when that
        // gives nothing; a negative result ends as 0.
        qint64 seconds = readDurationSecondsFromPacketPts(
            environment, shared, filePath, QStringLiteral("v:0"), &scanTransient, callerCancel);
        if (seconds <= 0)
            seconds = readDurationSecondsFromPacketPts(environment, shared, filePath, QStringLiteral("a:0"),
                                                       &scanTransient, callerCancel);
        info.durationSeconds = qMax<qint64>(0, seconds);
        if (scanTransient && transient)
            *transient = true;
    }

    // Checked after parsing: the sizes and streams read are kept, yet the result stays invalid.
    // Trimmed stderr is preferred, then the abnormal end, then the code.
    if (!run.normalExit || run.exitCode != 0) {
        const QString stderrText = QString::fromUtf8(run.standardError).trimmed();
        // A failed ffprobe is never reported as a valid probe, whether or not it explained itself.
        if (!stderrText.isEmpty())
            setError(stderrText);
        else if (!run.normalExit)
            setError(QStringLiteral("ffprobe exited abnormally"));
        else
            setError(QStringLiteral("ffprobe exited with code %1").arg(run.exitCode));
    }
    return info;
}

qint64 FFprobeService::readDurationSecondsFromPacketPts(const FFmpegEnvironment &environment, Shared &shared,
                                                        const QString &filePath, const QString &selector,
                                                        bool *transient, const std::atomic_bool *callerCancel)
{
    // Looked up afresh, so a program removed since the JSON run ends the scan with 0.
    if (!environment.hasFFprobeExecutable())
        return 0;
    // Both flags go to the scan, so the destructor and the caller can each stop it.
    const ffmpeg::PacketScanResult scan = ffmpeg::scanMaxPacketPts(
        environment.ffprobeExecutablePath(), filePath, selector, &shared.cancel, callerCancel);
    if (scan.transientFailure && transient)
        *transient = true;
    return scan.seconds;
}
