// Preview service: GUI-thread bookkeeping and the ffprobe/ffmpeg steps of one preview job.
#include "ffmpeg/MediaPreviewService.h"

#include "core/AppPaths.h"
#include "core/ChildProcesses.h"
#include "core/FileUrl.h"
#include "core/LeftoverOutputs.h"
#include "ffmpeg/BoundedProcess.h"
#include "ffmpeg/FFmpegCommandBuilder.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/ProbeParsing.h"
#include "ffmpeg/TimingProfile.h"
#include "media/MediaFormats.h"
#include "tasks/PoolJob.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int kShutdownWaitMs = 3000;

QString previewCacheDir()
{
    return app::appDataDirPath(QStringLiteral("cache/media_preview_cache"));
}

ffmpeg::BoundedRunOptions runOptions(int timeoutMs, const std::atomic_bool *cancel)
{
    ffmpeg::BoundedRunOptions options;
    options.timeoutMs = timeoutMs;
    options.killGraceMs = ffmpeg::timingProfile().killGraceMs;
    options.cancel = cancel;
    return options;
}

QStringList ffmpegArgs(const QStringList &args)
{
    return QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner")} + args;
}

} // namespace

MediaPreviewService::MediaPreviewService(QObject *parent)
    : QObject(parent), m_cancel(std::make_shared<std::atomic_bool>(false)),
      m_warmupCancel(std::make_shared<std::atomic_bool>(false))
{
    previewCacheDir();
    m_maxConcurrent = recommendedIdleConcurrency();
}

MediaPreviewService::~MediaPreviewService()
{
    *m_cancel = true;
    *m_warmupCancel = true;
    for (const OpenedRun &run : qAsConst(m_openedRuns))
        *run.cancel = true;
    m_pending.clear();
    const QDeadlineTimer deadline(kShutdownWaitMs);
    for (const PoolJob &job : qAsConst(m_jobs))
        job.waitForFinished(int(qMax<qint64>(0, deadline.remainingTime())));
}

QVariantMap MediaPreviewService::previewForFile(const QString &sourcePath)
{
    return previewIn(pooljob::Lane::Bulk, sourcePath);
}

QVariantMap MediaPreviewService::previewForOpenedFile(const QString &sourcePath)
{
    // Quick "next" presses open a file every moment: the previews of the files passed would run
    // on in the lane the user waits in, ahead of the search and the preview of the file wanted.
    const QString key = normalizeSourcePath(sourcePath);
    leaveOpenedFiles(key);
    m_openedKey = key;
    return previewIn(pooljob::Lane::Interactive, sourcePath);
}

void MediaPreviewService::leaveOpenedFiles(const QString &keptKey)
{
    for (auto it = m_openedRuns.begin(); it != m_openedRuns.end();) {
        if (it.key() == keptKey) {
            ++it;
            continue;
        }
        *it->cancel = true;
        it->job.dropResult();
        const QString key = it.key();
        it = m_openedRuns.erase(it);
        // A row of a list asked for the file while it was open and was to be answered by its
        // preview: the row's request waits its turn in the bulk lane again.
        if (m_queuedKeys.contains(key) && !m_pending.contains(key))
            m_pending.append(key);
    }
    schedulePendingRequests();
}

QVariantMap MediaPreviewService::previewIn(pooljob::Lane lane, const QString &sourcePath)
{
    const QString key = normalizeSourcePath(sourcePath);
    if (key.isEmpty())
        return defaultPreview(false);
    const auto it = m_previewCache.constFind(key);
    if (it != m_previewCache.constEnd()) {
        checkThumbnail(lane, key, it.value().value(QStringLiteral("thumbnailPath")).toString().trimmed());
        return it.value();
    }
    requestPreview(lane, key);
    return defaultPreview(true);
}

void MediaPreviewService::checkThumbnail(pooljob::Lane lane, const QString &key, const QString &thumbnail)
{
    // The known preview is answered at once; whether its thumbnail is still on the disk is asked
    // on a worker, and a thumbnail gone since is made again.
    const QUrl url(thumbnail);
    if (thumbnail.isEmpty() || !url.isLocalFile() || m_checkingKeys.contains(key))
        return;
    m_checkingKeys.insert(key);
    const QString file = url.toLocalFile();
    trackJob(startPoolJob(
        lane, this, [file]() { return QFileInfo::exists(file); },
        [this, lane, key, thumbnail](bool present) {
            m_checkingKeys.remove(key);
            const auto it = m_previewCache.find(key);
            if (present || it == m_previewCache.end() ||
                it.value().value(QStringLiteral("thumbnailPath")).toString().trimmed() != thumbnail)
                return;
            QVariantMap stale = it.value();
            m_previewCache.erase(it);
            stale.insert(QStringLiteral("thumbnailPath"), QString());
            stale.insert(QStringLiteral("loading"), true);
            emit previewReady(key, stale);
            // The file opened then may have been left since: it waits in the list's turn.
            const bool left = lane == pooljob::Lane::Interactive && key != m_openedKey;
            requestPreview(left ? pooljob::Lane::Bulk : lane, key);
        }));
}

void MediaPreviewService::setPlaybackActive(bool active)
{
    if (active == m_playbackActive)
        return;
    m_playbackActive = active;
    m_maxConcurrent = active ? 1 : recommendedIdleConcurrency();
    schedulePendingRequests();
}

void MediaPreviewService::warmup()
{
    // Only the program's own ffmpeg programs run, on no user's file, and they end at once when
    // stopped (stopWarmup): the quit waits for the job. Not awaited, it would be taken for a read
    // a share holds, and the process ended the abrupt way over it.
    std::shared_ptr<std::atomic_bool> cancel = m_warmupCancel;
    trackJob(startPoolJob(pooljob::Where(pooljob::Lane::Bulk).awaitedAtQuit(true),
                          [cancel]() { runVersionProbe(cancel.get()); }));
}

void MediaPreviewService::stopWarmup()
{
    *m_warmupCancel = true;
}

QSet<QString> MediaPreviewService::keptSourceDigests(const QStringList &sourcePaths)
{
    QSet<QString> keptSources;
    keptSources.reserve(sourcePaths.size());
    for (const QString &source : sourcePaths) {
        const QString key = normalizeSourcePath(source);
        if (!key.isEmpty())
            keptSources.insert(sourceDigest(key));
    }
    return keptSources;
}

QSet<QString> MediaPreviewService::cleanCacheFolder(const QSet<QString> &keptSources)
{
    // The sources are known by the head of their thumbnails' names, so the folder's one listing
    // says what to keep: no source is looked at on the disk, however long the list.
    QDir dir(previewCacheDir());
    QHash<QString, QString> newestOfSource; // source digest -> the file name kept for it
    for (const QString &name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        // A thumbnail's temporary name: one a crash left goes, and is never taken for the newest
        // thumbnail of its source; one a job still writes stays.
        const QByteArray id = app::temporaryOutputId(QFile::encodeName(name), false);
        if (!id.isEmpty()) {
            if (!app::temporaryOutputRecordedWithId(id))
                dir.remove(name);
            continue;
        }
        const QString source = name.section(QLatin1Char('-'), 0, 0);
        const bool listed = name.contains(QLatin1Char('-')) && keptSources.contains(source);
        if (!listed) {
            dir.remove(name);
            continue;
        }
        // A source changed since its last thumbnail has two: the one made last is kept.
        auto it = newestOfSource.find(source);
        if (it == newestOfSource.end()) {
            newestOfSource.insert(source, name);
            continue;
        }
        const bool newer =
            QFileInfo(dir.filePath(name)).lastModified() > QFileInfo(dir.filePath(it.value())).lastModified();
        dir.remove(newer ? it.value() : name);
        if (newer)
            it.value() = name;
    }
    QSet<QString> keptFiles;
    for (const QString &name : qAsConst(newestOfSource))
        keptFiles.insert(QDir::fromNativeSeparators(dir.filePath(name)));
    return keptFiles;
}

void MediaPreviewService::cleanupCacheBySourcePaths(const QStringList &sourcePaths)
{
    const QSet<QString> keptFiles = cleanCacheFolder(keptSourceDigests(sourcePaths));
    for (auto it = m_previewCache.begin(); it != m_previewCache.end();) {
        const QString thumbnail = it.value().value(QStringLiteral("thumbnailPath")).toString().trimmed();
        const QUrl url(thumbnail);
        const bool kept = !thumbnail.isEmpty() && url.isLocalFile() &&
                          keptFiles.contains(QDir::fromNativeSeparators(url.toLocalFile()));
        if (kept)
            ++it;
        else
            it = m_previewCache.erase(it);
    }
}

void MediaPreviewService::cleanupCacheInBackground(const QStringList &sourcePaths)
{
    // At the quit, whose waits for the pool bound it: the folder is listed and cleaned on a
    // worker, and the previews of the sources no longer listed are forgotten at once.
    const QSet<QString> keptSources = keptSourceDigests(sourcePaths);
    for (auto it = m_previewCache.begin(); it != m_previewCache.end();) {
        if (keptSources.contains(sourceDigest(it.key())))
            ++it;
        else
            it = m_previewCache.erase(it);
    }
    trackJob(startPoolJob(pooljob::Lane::Interactive, [keptSources]() { cleanCacheFolder(keptSources); }));
}

int MediaPreviewService::recommendedIdleConcurrency() const
{
    const int n = QThread::idealThreadCount();
    if (n <= 1)
        return 1;
    if (n >= 10)
        return 4;
    return n / 2;
}

void MediaPreviewService::requestPreview(pooljob::Lane lane, const QString &key)
{
    if (key.isEmpty())
        return;
    if (lane == pooljob::Lane::Interactive) {
        // The file just opened waits neither behind the list's previews nor for a place on the
        // pool; a list's request for it still waiting is answered by this one, and one already
        // running answers the opened file too: a file is never worked on twice at once.
        if (m_openedRuns.contains(key) || (m_queuedKeys.contains(key) && !m_pending.contains(key)))
            return;
        m_pending.removeAll(key);
        startPreview(lane, key);
        return;
    }
    if (m_queuedKeys.contains(key))
        return;
    m_queuedKeys.insert(key);
    // The open file's preview answers the row too, unless the user leaves the file first.
    if (m_openedRuns.contains(key))
        return;
    m_pending.append(key);
    schedulePendingRequests();
}

void MediaPreviewService::schedulePendingRequests()
{
    while (m_running < m_maxConcurrent && !m_pending.isEmpty()) {
        ++m_running;
        startPreview(pooljob::Lane::Bulk, m_pending.takeFirst());
    }
}

void MediaPreviewService::startPreview(pooljob::Lane lane, const QString &key)
{
    const bool opened = lane == pooljob::Lane::Interactive;
    std::shared_ptr<std::atomic_bool> cancel = opened ? std::make_shared<std::atomic_bool>(false) : m_cancel;
    PoolJob job = startPoolJob(
        lane, this, [key, cancel]() { return buildPreview(key, cancel.get()); },
        [this, lane, key](const QVariantMap &preview) { handlePreviewReady(lane, key, preview); });
    if (opened)
        m_openedRuns.insert(key, OpenedRun{job, cancel});
    trackJob(std::move(job));
}

void MediaPreviewService::trackJob(PoolJob job)
{
    m_jobs.erase(
        std::remove_if(m_jobs.begin(), m_jobs.end(), [](const PoolJob &old) { return old.isFinished(); }),
        m_jobs.end());
    m_jobs.append(std::move(job));
}

void MediaPreviewService::handlePreviewReady(pooljob::Lane lane, const QString &key,
                                             const QVariantMap &preview)
{
    if (lane == pooljob::Lane::Interactive)
        m_openedRuns.remove(key);
    else if (m_running > 0)
        --m_running;
    m_queuedKeys.remove(key);
    m_previewCache.insert(key, preview);
    emit previewReady(key, preview);
    schedulePendingRequests();
}

QString MediaPreviewService::normalizeSourcePath(const QString &sourcePath)
{
    const QString trimmed = sourcePath.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // QML may hand over a file URL; it names the same file as its local path.
    const QString path = trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                             ? app::localPathFromUrlOrPath(trimmed)
                             : sourcePath;
    return QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString MediaPreviewService::previewCacheDirectory()
{
    return previewCacheDir();
}

QString MediaPreviewService::sourceDigest(const QString &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString MediaPreviewService::cacheFilePathForSource(const QString &key)
{
    // "<source>-<version>.png": the source's digest, then the digest of the source with its size
    // and time, so a file that changes gets a new thumbnail and the clean-up at quit knows each
    // thumbnail's source by its name alone.
    const QFileInfo info(key);
    const QString identity =
        QStringLiteral("%1|%2|%3").arg(key).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    const QByteArray version = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Md5).toHex();
    return QDir(previewCacheDir())
        .filePath(sourceDigest(key) + QLatin1Char('-') + QString::fromLatin1(version) +
                  QStringLiteral(".png"));
}

QVariantMap MediaPreviewService::defaultPreview(bool loading)
{
    QVariantMap preview;
    preview.insert(QStringLiteral("thumbnailPath"), QString());
    preview.insert(QStringLiteral("durationSeconds"), QVariant::fromValue<qint64>(0));
    preview.insert(QStringLiteral("durationText"), QStringLiteral("00:00:00"));
    preview.insert(QStringLiteral("qualityTag"), QString());
    preview.insert(QStringLiteral("parseFailed"), false);
    preview.insert(QStringLiteral("loading"), loading);
    return preview;
}

QString MediaPreviewService::formatDuration(qint64 seconds)
{
    const qint64 s = qMax<qint64>(0, seconds);
    const qint64 hours = s / 3600;
    const qint64 minutes = (s - hours * 3600) / 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QVariantMap MediaPreviewService::buildPreview(const QString &key, const std::atomic_bool *cancel)
{
    QVariantMap preview = defaultPreview(false);
    // A run cancelled before its turn came looks at nothing.
    if (cancel && cancel->load())
        return preview;
    const QFileInfo info(key);
    if (!info.exists() || !info.isFile())
        return preview;
    qint64 duration = 0;
    QString qualityTag;
    const bool tagKnown = readDurationAndQualityTag(key, cancel, &duration, &qualityTag);
    if (cancel && cancel->load())
        return preview;
    const QString thumbnail = extractThumbnail(key, cacheFilePathForSource(key), duration, cancel);
    preview.insert(QStringLiteral("thumbnailPath"),
                   thumbnail.isEmpty() ? QString() : QUrl::fromLocalFile(thumbnail).toString());
    preview.insert(QStringLiteral("durationSeconds"), QVariant::fromValue<qint64>(duration));
    preview.insert(QStringLiteral("durationText"), formatDuration(duration));
    preview.insert(QStringLiteral("qualityTag"), tagKnown ? qualityTag : readVideoQualityTag(key, cancel));
    preview.insert(QStringLiteral("parseFailed"), isLikelyCorruptedMedia(key, duration));
    return preview;
}

qint64 MediaPreviewService::readDurationSeconds(const QString &source, const std::atomic_bool *cancel)
{
    QJsonObject root;
    if (!runDurationProbe(source, QStringLiteral("format=duration:stream=duration"), cancel, &root))
        return 0;
    return durationFromProbe(source, root, cancel);
}

bool MediaPreviewService::readDurationAndQualityTag(const QString &source, const std::atomic_bool *cancel,
                                                    qint64 *durationSeconds, QString *qualityTag)
{
    // One ffprobe run answers both the duration and the quality tag; the tag's own probe runs
    // only where this one gave no readable answer, so a preview reads as it would from two runs.
    *durationSeconds = 0;
    qualityTag->clear();
    QJsonObject root;
    if (!runDurationProbe(source, QStringLiteral("format=duration:stream=duration,codec_type,width,height"),
                          cancel, &root))
        return false;
    *durationSeconds = durationFromProbe(source, root, cancel);
    // The tag probe reads "v:0": the first video stream in stream order, cover pictures included.
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &stream : streams) {
        const QJsonObject object = stream.toObject();
        if (object.value(QStringLiteral("codec_type")).toString() != QLatin1String("video"))
            continue;
        const QJsonValue width = object.value(QStringLiteral("width"));
        const QJsonValue height = object.value(QStringLiteral("height"));
        if (width.isDouble() && height.isDouble())
            *qualityTag = qualityTagForSize(width.toInt(), height.toInt());
        break;
    }
    return true;
}

bool MediaPreviewService::runDurationProbe(const QString &source, const QString &entries,
                                           const std::atomic_bool *cancel, QJsonObject *root)
{
    const QString ffprobe = ffprobeExecutablePath();
    if (ffprobe.isEmpty())
        return false;
    const ffmpeg::BoundedRunResult run = ffmpeg::runBoundedProcess(
        ffprobe,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"), entries,
         QStringLiteral("-of"), QStringLiteral("json"), QDir::toNativeSeparators(source)},
        runOptions(ffmpeg::timingProfile().probeMs, cancel));
    if (!run.finished())
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(run.standardOutput, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *root = document.object();
    return true;
}

qint64 MediaPreviewService::durationFromProbe(const QString &source, const QJsonObject &root,
                                              const std::atomic_bool *cancel)
{
    double largest = 0.0;
    double value = 0.0;
    if (ffmpeg::countedDuration(
            root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")), &value))
        largest = value;
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &stream : streams) {
        if (ffmpeg::countedDuration(stream.toObject().value(QStringLiteral("duration")), &value))
            largest = std::max(largest, value);
    }
    if (largest > 0.0)
        return ffmpeg::ceilSeconds(largest);
    const qint64 fromVideo = readDurationSecondsFromPacketPts(source, QStringLiteral("v:0"), cancel);
    if (fromVideo >= 1)
        return fromVideo;
    return qMax<qint64>(0, readDurationSecondsFromPacketPts(source, QStringLiteral("a:0"), cancel));
}

qint64 MediaPreviewService::readDurationSecondsFromPacketPts(const QString &source, const QString &selector,
                                                             const std::atomic_bool *cancel)
{
    return ffmpeg::scanMaxPacketPts(ffprobeExecutablePath(), source, selector, cancel).seconds;
}

QString MediaPreviewService::extractThumbnail(const QString &source, const QString &thumbnailPath,
                                              qint64 durationSeconds, const std::atomic_bool *cancel)
{
    if (QFileInfo::exists(thumbnailPath))
        return thumbnailPath;
    const QString ffmpegPath = ffmpegExecutablePath();
    if (ffmpegPath.isEmpty())
        return QString();
    const QFileInfo target(thumbnailPath);
    QDir().mkpath(target.absolutePath());

    const double d = static_cast<double>(durationSeconds);
    const double seek = durationSeconds <= 6 ? 0.0 : std::min(d * 0.1, d - 1.0);
    // ffmpeg writes to a private name that becomes the thumbnail only when complete, so a killed
    // or failed run never leaves a partial PNG that later runs would take as finished. The cache
    // folder is the program's own: its clean-up takes what a crash leaves, without a write of the
    // list of leftovers for each thumbnail.
    const QString temporary =
        QDir(target.absolutePath())
            .filePath(target.completeBaseName() +
                      app::temporaryOutputNameTail(app::newTemporaryOutputId(), QStringLiteral("png")));
    const app::TemporaryOutputRecord temporaryRecord(temporary, app::TemporaryOutputRecord::Match::File,
                                                     app::TemporaryOutputRecord::Listing::OwnFolder);
    const ffmpeg::BoundedRunResult run = ffmpeg::runBoundedProcess(
        ffmpegPath,
        ffmpegArgs(QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                               QStringLiteral("-ss"), QString::number(seek, 'f', 3), QStringLiteral("-i"),
                               QDir::toNativeSeparators(source), QStringLiteral("-frames:v"),
                               QStringLiteral("1"), QStringLiteral("-vf"),
                               QStringLiteral("scale=320:180:force_original_aspect_ratio=decrease,"
                                              "pad=320:180:(ow-iw)/2:(oh-ih)/2:black")} +
                   ffmpeg::singleImageOutputArguments(temporary)),
        runOptions(ffmpeg::timingProfile().thumbnailMs, cancel));
    const bool produced = run.succeeded() && QFileInfo(temporary).size() > 0;
    if (!produced) {
        app::removeTemporaryOutput(temporary);
        return QString();
    }
    if (QFileInfo::exists(thumbnailPath)) {
        app::removeTemporaryOutput(temporary);
        return thumbnailPath;
    }
    if (!QFile::rename(temporary, thumbnailPath)) {
        app::removeTemporaryOutput(temporary);
        return QFileInfo::exists(thumbnailPath) ? thumbnailPath : QString();
    }
    return thumbnailPath;
}

QString MediaPreviewService::readVideoQualityTag(const QString &source, const std::atomic_bool *cancel)
{
    const QString ffprobe = ffprobeExecutablePath();
    if (ffprobe.isEmpty())
        return QString();
    const ffmpeg::BoundedRunResult run = ffmpeg::runBoundedProcess(
        ffprobe,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"),
         QStringLiteral("-of"), QStringLiteral("csv=s=x:p=0"), QDir::toNativeSeparators(source)},
        runOptions(ffmpeg::timingProfile().qualityTagMs, cancel));
    if (!run.finished())
        return QString();
    const QString text = QString::fromUtf8(run.standardOutput).trimmed();
    if (text.isEmpty())
        return QString();
    QString firstLine;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")));
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty()) {
            firstLine = line.trimmed();
            break;
        }
    }
    const QStringList parts = firstLine.split(QLatin1Char('x'));
    if (parts.size() < 2)
        return QString();
    bool widthOk = false;
    bool heightOk = false;
    const int width = parts.at(0).trimmed().toInt(&widthOk);
    const int height = parts.at(1).trimmed().toInt(&heightOk);
    if (!widthOk || !heightOk)
        return QString();
    return qualityTagForSize(width, height);
}

QString MediaPreviewService::qualityTagForSize(int width, int height)
{
    const int longest = std::max(width, height);
    if (longest >= 7680)
        return QStringLiteral("8K");
    if (longest >= 3840)
        return QStringLiteral("4K");
    return QString();
}

bool MediaPreviewService::isLikelyCorruptedMedia(const QString &source, qint64 durationSeconds)
{
    return media::isVideoPath(source) && durationSeconds <= 0;
}

void MediaPreviewService::runVersionProbe(const std::atomic_bool *cancel)
{
    const int timeoutMs = ffmpeg::timingProfile().versionProbeMs;
    for (const QString &program : {ffprobeExecutablePath(), ffmpegExecutablePath()}) {
        if (!program.isEmpty() && QFileInfo::exists(program))
            ffmpeg::runBoundedProcess(program, {QStringLiteral("-version")}, runOptions(timeoutMs, cancel));
    }
}

QString MediaPreviewService::ffmpegExecutablePath()
{
    return FFmpegEnvironment().ffmpegExecutablePath();
}

QString MediaPreviewService::ffprobeExecutablePath()
{
    return FFmpegEnvironment().ffprobeExecutablePath();
}
