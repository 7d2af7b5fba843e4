// The to-image tool's view model: source, time values and modes, the preview queue, and the
// add and export runs on the thread pool.
#include "tools/video_to_image/VideoToImageViewModel.h"

#include "core/AppPaths.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "i18n/I18n.h"
#include "tasks/PoolJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cmath>
#include <optional>

namespace {

// Settings key for the output folder, handed to the base class together with the log tag and the
// settings file path.
const QString kOutputDirectoryKey = QStringLiteral("video_to_image/output_directory");

// Looks up a catalog text by a Latin-1 key; args fill its placeholders and default to none.
QString catalogText(const char *key, const QVariantMap &args = QVariantMap())
{
    return i18n::t(QString::fromLatin1(key), args);
}

// The queue's frames leave the list at once and their files on the pool: the data folder is in
// the home, which may be a network disk that stalls.
void removeFilesLater(const QStringList &paths)
{
    // An empty list starts no pool job at all.
    if (paths.isEmpty())
        return;
    // The quit waits for it: the frames the user removed would stay in the data folder, shown
    // nowhere, until a later removal by hand.
    startPoolJob(pooljob::Where(pooljob::Lane::Bulk).awaitedAtQuit(true), [paths] {
        // Empty paths are skipped, and the result of each remove is not checked, so a file that is
        // already gone just stays gone.
        for (const QString &path : paths)
            if (!path.isEmpty())
                QFile::remove(path);
    });
}

} // namespace

using tools::frames::clampSeconds;
using tools::frames::formatDurationText;
using tools::frames::secondsEqual;

// The base class gets the log tag, the settings file path function and the output folder key; the
// default output folder is a video_to_image folder under the desktop output root.
VideoToImageViewModel::VideoToImageViewModel(FFmpegEnvironment *environment, FFprobeService *prober,
                                             QObject *parent)
    : FrameToolViewModel(environment, prober, {"[VideoToImage]", &settingsFilePath, kOutputDirectoryKey},
                         parent)
{
    loadOutputDirectory(QDir::fromNativeSeparators(
        QDir(app::desktopOutputRootPath()).filePath(QStringLiteral("video_to_image"))));
    // The preview folder is emptied at every start and then recreated, so it holds only frames
    // this run produced.
    m_previewFolder = QDir::fromNativeSeparators(
        QDir(app::ensureAppDataRootPath()).filePath(QStringLiteral("video_to_image_preview")));
    // The queue lives in memory only: frames left by an earlier run can never be listed again.
    QDir previewDir(m_previewFolder);
    if (previewDir.exists())
        previewDir.removeRecursively();
    // Created before any add runs, since the add jobs write their frames into it.
    QDir().mkpath(m_previewFolder);
    // Sets m_canAdd and m_canExport from the starting state, emitting a signal only where a value
    // differs from its initial one.
    updateActionStates();
}

VideoToImageViewModel::~VideoToImageViewModel()
{
    // Waits on the jobs started through m_jobs, with 5000 as the bound, because their finish
    // callbacks capture this object.
    waitForJobs(5000);
}

// Static, so the constructor can hand its address to the base class before the object exists.
QString VideoToImageViewModel::settingsFilePath()
{
    return app::appDataFilePath(QStringLiteral("video_to_image.ini"));
}

QString VideoToImageViewModel::timelineText() const
{
    return formatDurationText(m_timelineSeconds);
}

QStringList VideoToImageViewModel::continuousModeOptions() const
{
    // The only values setContinuousMode keeps; any other mode becomes time_interval.
    return {QStringLiteral("time_interval"), QStringLiteral("frame_interval"), QStringLiteral("all_frames")};
}

QString VideoToImageViewModel::singleCaptureTimeText() const
{
    return formatDurationText(m_singleCaptureTimeSeconds);
}

QString VideoToImageViewModel::continuousStartText() const
{
    return formatDurationText(m_rangeStart);
}

QString VideoToImageViewModel::continuousEndText() const
{
    return formatDurationText(m_rangeEnd);
}

QStringList VideoToImageViewModel::queuePaths() const
{
    // One path per queue item, in queue order; an item without a path gives an empty string.
    QStringList paths;
    for (const QVariant &item : m_previewItems)
        paths << item.toMap().value(QStringLiteral("path")).toString();
    return paths;
}

void VideoToImageViewModel::setSourceFromUrl(const QString &sourceUrlOrPath)
{
    const QString path = tools::frames::normalizeLocalPath(sourceUrlOrPath);
    // When sourceChosenAgain reports true, nothing here changes and no probe starts.
    if (sourceChosenAgain(path))
        return;
    m_sourcePath = path;
    // The source stays invalid until a probe succeeds, which keeps canAdd false in between.
    m_sourceValid = false;
    // The timeline goes back to zero, and its signal is emitted only when it was not zero already.
    if (!secondsEqual(m_timelineSeconds, 0)) {
        m_timelineSeconds = 0;
        emit timelineSecondsChanged();
    }
    emit sourcePathChanged();
    setStatusMessage(QString());
    probeSourceAsync();
}

void VideoToImageViewModel::probeSourceAsync()
{
    dropProbe();
    if (!sourceProbeable()) {
        onSourceAbsent();
        return;
    }
    startProbe();
}

// Unlike the setters, this emits every time signal whether or not its value changed, then ends the
// probe that was dropped.
void VideoToImageViewModel::onSourceAbsent()
{
    forgetSourceInfo();
    m_timelineSeconds = 0;
    m_singleCaptureTimeSeconds = 0;
    m_rangeStart = 0;
    m_rangeEnd = 0;
    emit durationChanged();
    emit timelineSecondsChanged();
    emit singleCaptureTimeSecondsChanged();
    emit continuousRangeChanged();
    endDroppedProbe();
}

// Each time value is clamped into [0, duration]; a range end of 0 counts as unset and becomes the
// whole duration. With a duration of 30, a start of 12 and an end of 0, the range becomes 12 to
// 30. With a start of 40 and an end of 35, both become 30, because qMax keeps the end at or after
// the start.
void VideoToImageViewModel::onProbeFinished(const FFprobeService::MediaInfo &info)
{
    takeProbeResult(info);
    const double duration = m_durationSeconds;
    setTimelineSeconds(qMax(qMin(duration, m_timelineSeconds), 0.0));
    setSingleCaptureTimeSeconds(qMax(qMin(duration, m_singleCaptureTimeSeconds), 0.0));
    const double start = qMax(qMin(duration, m_rangeStart), 0.0);
    const double end = m_rangeEnd > 0 ? qMax(qMin(duration, m_rangeEnd), 0.0) : duration;
    setRangeInternal(start, qMax(start, end));
    finishProbe();
}

void VideoToImageViewModel::setTimelineSeconds(double seconds)
{
    // A value equal to the current one within secondsEqual emits nothing, so repeated steps
    // against a bound stay silent.
    const double value = clampSeconds(seconds, m_durationSeconds);
    if (secondsEqual(value, m_timelineSeconds))
        return;
    m_timelineSeconds = value;
    emit timelineSecondsChanged();
}

void VideoToImageViewModel::stepTimeline(double deltaSeconds)
{
    setTimelineSeconds(m_timelineSeconds + deltaSeconds);
}

void VideoToImageViewModel::setSingleCaptureTimeSeconds(double seconds)
{
    const double value = clampSeconds(seconds, m_durationSeconds);
    if (secondsEqual(value, m_singleCaptureTimeSeconds))
        return;
    m_singleCaptureTimeSeconds = value;
    // The timeline follows the single capture time, and timelineSecondsChanged fires before
    // singleCaptureTimeSecondsChanged.
    setTimelineSeconds(value);
    emit singleCaptureTimeSecondsChanged();
}

// Returns whether either end changed, with one signal for both ends.
bool VideoToImageViewModel::setRangeInternal(double start, double end)
{
    if (secondsEqual(start, m_rangeStart) && secondsEqual(end, m_rangeEnd))
        return false;
    m_rangeStart = start;
    m_rangeEnd = end;
    emit continuousRangeChanged();
    return true;
}

void VideoToImageViewModel::setContinuousStartSeconds(double seconds)
{
    const double value = clampSeconds(seconds, m_durationSeconds);
    if (secondsEqual(value, m_rangeStart))
        return;
    // A start past the end drags the end with it: with a range of 2 to 8, setting the start to 9
    // gives 9 to 9.
    setRangeInternal(value, value > m_rangeEnd ? value : m_rangeEnd);
}

void VideoToImageViewModel::setContinuousEndSeconds(double seconds)
{
    const double value = clampSeconds(seconds, m_durationSeconds);
    if (secondsEqual(value, m_rangeEnd))
        return;
    // An end before the start drags the start with it: with a range of 4 to 8, setting the end to
    // 3 gives 3 to 3.
    setRangeInternal(value < m_rangeStart ? value : m_rangeStart, value);
}

void VideoToImageViewModel::setTimeIntervalSeconds(double seconds)
{
    // NaN becomes the lower bound; other values are bounded to [0.04, 3600], so 0 gives 0.04 and
    // 7200 gives 3600.
    const double value = std::isnan(seconds) ? 0.04 : qBound(0.04, seconds, 3600.0);
    if (secondsEqual(value, m_timeIntervalSeconds))
        return;
    m_timeIntervalSeconds = value;
    emit continuousParametersChanged();
}

void VideoToImageViewModel::setFrameInterval(int frames)
{
    // Bounded to [1, 100000] frames; 0 or a negative count gives 1.
    const int value = qBound(1, frames, 100000);
    if (value == m_frameInterval)
        return;
    m_frameInterval = value;
    emit continuousParametersChanged();
}

void VideoToImageViewModel::setCaptureMode(const QString &mode)
{
    // Only "continuous", in any case and with any padding, selects continuous mode; every other
    // string gives single.
    const QString value = mode.trimmed().toLower() == QLatin1String("continuous")
                              ? QStringLiteral("continuous")
                              : QStringLiteral("single");
    if (value == m_captureMode)
        return;
    m_captureMode = value;
    emit captureModeChanged();
}

void VideoToImageViewModel::setContinuousMode(const QString &mode)
{
    QString value = mode.trimmed().toLower();
    if (!continuousModeOptions().contains(value))
        value = QStringLiteral("time_interval");
    if (value == m_continuousMode)
        return;
    m_continuousMode = value;
    emit continuousModeChanged();
}

void VideoToImageViewModel::updateActionStates()
{
    // The probe found the source; a source gone since fails the adding with its reason.
    const bool canAdd = !m_sourcePath.isEmpty() && ffmpegReady() && m_sourceValid && !m_addingBusy &&
                        !m_exportingBusy && !m_probing;
    // Export does not look at m_addingBusy: it needs only an output folder, at least one queued
    // item and no export running.
    const bool canExport = !m_outputDirectory.isEmpty() && !m_previewItems.isEmpty() && !m_exportingBusy;
    // Each flag emits its signal only when its value flips.
    if (canAdd != m_canAdd) {
        m_canAdd = canAdd;
        emit canAddToListChanged();
    }
    if (canExport != m_canExport) {
        m_canExport = canExport;
        emit canExportChanged();
    }
}

void VideoToImageViewModel::switchLongImageOff()
{
    // Already off means no signal.
    if (!m_outputLongImage)
        return;
    m_outputLongImage = false;
    emit outputLongImageChanged();
}

// statusText must not be null, since it is written without a check. An empty size counts as an
// unreadable frame, so a queue holding only such frames reports noImagesText.
bool VideoToImageViewModel::recheckLongImage(const QString &noImagesText, QString *statusText)
{
    // From the sizes the adding read: the queued frames are in the data folder, which may not answer.
    const tools::toimage::LongImageEstimate estimate = tools::toimage::estimateLongImage(m_previewSizes);
    if (!estimate.hasImages) {
        *statusText = noImagesText;
        return false;
    }
    // The current output format is passed because JPG and WEBP have lower height caps than the
    // others.
    if (tools::toimage::longImageOverLimit(estimate, m_outputFormat)) {
        *statusText = tools::toimage::longImageOverLimitMessage(estimate, m_outputFormat);
        return false;
    }
    return true;
}

void VideoToImageViewModel::setOutputLongImage(bool enabled)
{
    if (enabled == m_outputLongImage)
        return;
    // Turning the option off needs no check.
    if (!enabled) {
        switchLongImageOff();
        return;
    }
    QString refusal;
    // A refused enable leaves the option off and shows the reason as the status.
    if (!recheckLongImage(catalogText("tool.video_to_image.error.queue_empty_cannot_enable_long_image"),
                          &refusal)) {
        setStatusMessage(refusal);
        return;
    }
    m_outputLongImage = true;
    emit outputLongImageChanged();
}

void VideoToImageViewModel::addToExportList()
{
    // While a run is busy the call is ignored silently; only a missing valid source is reported.
    if (m_addingBusy || m_exportingBusy)
        return;
    if (!m_canAdd) {
        setStatusMessage(catalogText("tool.video_to_image.error.require_valid_source"));
        return;
    }
    // Every setting is copied into the request, so changes made in the UI during the run do not
    // affect it.
    tools::toimage::AddRequest request;
    request.sourcePath = m_sourcePath;
    request.previewFolder = m_previewFolder;
    request.format = m_outputFormat;
    request.qualityPreset = m_qualityPreset;
    request.width = m_outputWidth;
    request.height = m_outputHeight;
    request.captureMode = m_captureMode;
    request.continuousMode = m_continuousMode;
    request.singleSeconds = m_singleCaptureTimeSeconds;
    request.durationSeconds = m_durationSeconds;
    request.rangeStart = m_rangeStart;
    request.rangeEnd = m_rangeEnd;
    request.timeIntervalSeconds = m_timeIntervalSeconds;
    request.frameInterval = m_frameInterval;
    request.now = QDateTime::currentDateTime();

    m_addingBusy = true;
    emit addingToListBusyChanged();
    emit busyChanged();
    updateActionStates();
    setStatusMessage(catalogText("tool.video_to_image.status.adding_to_queue"));
    // The job keeps its own copy of the shared_ptr, which holds the flag for as long as the job
    // holds that copy.
    const std::shared_ptr<std::atomic_bool> abort = m_jobs.sharedAbortFlag();
    // ffmpeg is looked for on the search path by the job as well: a folder there may not answer.
    const std::optional<FFmpegEnvironment> environment =
        m_environment ? std::optional<FFmpegEnvironment>(*m_environment) : std::nullopt;
    tools::frames::startWatchedJob(
        this, m_jobs,
        [request, environment, abort]() mutable {
            if (environment)
                request.ffmpegPath = environment->ffmpegExecutablePath();
            return tools::toimage::runAdd(request, abort.get());
        },
        [this](const ExportResult &result) { onAddFinished(result); });
}

void VideoToImageViewModel::exportImages()
{
    // Same as adding to the queue; nothing is written to the output folder here.
    addToExportList();
}

void VideoToImageViewModel::onAddFinished(const ExportResult &result)
{
    // The busy flag is cleared before the results are taken in, and updateActionStates at the end
    // recomputes canAdd.
    m_addingBusy = false;
    emit addingToListBusyChanged();
    emit busyChanged();

    QString status = result.message;
    if (result.success && !result.producedFiles.isEmpty()) {
        // producedSizes.value(i) gives an empty QSize when the list is shorter, which later counts
        // as an unreadable frame; either way m_previewSizes stays index-aligned with
        // m_previewItems.
        for (int i = 0; i < result.producedFiles.size(); ++i) {
            const QString &file = result.producedFiles.at(i);
            QVariantMap item;
            item.insert(QStringLiteral("path"), file);
            item.insert(QStringLiteral("name"), QFileInfo(file).fileName());
            m_previewItems.append(item);
            m_previewSizes.append(result.producedSizes.value(i));
        }
        emit previewItemsChanged();
        QString reason;
        // New frames can push the long image past its height or memory limit; if so the option is
        // switched off and the reason goes in front of the add's own message.
        if (m_outputLongImage &&
            !recheckLongImage(catalogText("tool.video_to_image.error.long_image_no_available_images"),
                              &reason)) {
            switchLongImageOff();
            status =
                catalogText("tool.common.concat_with_space",
                            {{QStringLiteral("left"), reason}, {QStringLiteral("right"), result.message}});
        }
    }
    setStatusMessage(status);
    updateActionStates();
}

void VideoToImageViewModel::removePreviewAt(int index)
{
    // An index outside the queue does nothing.
    if (index < 0 || index >= m_previewItems.size())
        return;
    // The item and its size are removed at the same index, so the two lists stay aligned.
    removeFilesLater({m_previewItems.at(index).toMap().value(QStringLiteral("path")).toString()});
    m_previewItems.removeAt(index);
    m_previewSizes.removeAt(index);
    emit previewItemsChanged();
    QString reason;
    // After a removal the queue may no longer hold a readable frame, which switches the long image
    // off with that reason.
    if (m_outputLongImage &&
        !recheckLongImage(catalogText("tool.video_to_image.error.queue_empty_long_image_disabled"),
                          &reason)) {
        switchLongImageOff();
        setStatusMessage(reason);
    }
    updateActionStates();
}

void VideoToImageViewModel::clearPreviewItems()
{
    // The paths are collected before the list is cleared.
    removeFilesLater(queuePaths());
    m_previewItems.clear();
    m_previewSizes.clear();
    emit previewItemsChanged();
    // An empty queue cannot make a long image, so the option is turned off with no check.
    switchLongImageOff();
    updateActionStates();
}

void VideoToImageViewModel::exportList()
{
    if (m_exportingBusy)
        return;
    if (!m_canExport) {
        setStatusMessage(catalogText("tool.video_to_image.error.export_list_empty_or_output_invalid"));
        return;
    }
    tools::toimage::ExportRequest request;
    request.outputFolder = m_outputDirectory;
    request.sourcePaths = queuePaths();
    request.format = m_outputFormat;
    request.longImage = m_outputLongImage;
    // A long image that fails the recheck does not stop the export: the frames go out as separate
    // files, with the reason carried in the request, and the option is switched off.
    if (request.longImage) {
        QString reason;
        if (!recheckLongImage(
                catalogText("tool.video_to_image.error.long_image_no_available_images_fallback_list"),
                &reason)) {
            request.fallbackReason = reason;
            request.longImage = false;
            switchLongImageOff();
        }
    }

    // The request is fully built before the busy state is set, so a refusal above leaves the state
    // untouched.
    m_exportingBusy = true;
    emit exportingBusyChanged();
    emit busyChanged();
    updateActionStates();
    setStatusMessage(catalogText("tool.video_to_image.status.exporting_queue"));
    const std::shared_ptr<std::atomic_bool> abort = m_jobs.sharedAbortFlag();
    tools::frames::startWatchedJob(
        this, m_jobs, [request, abort] { return tools::toimage::runExport(request, abort.get()); },
        [this](const ExportResult &result) { onExportFinished(result); });
}

void VideoToImageViewModel::onExportFinished(const ExportResult &result)
{
    m_exportingBusy = false;
    emit exportingBusyChanged();
    emit busyChanged();
    // What was exported leaves the queue even when the rest failed; the rest stays for another try.
    if (!result.consumedPaths.isEmpty()) {
        QStringList removed;
        // The walk goes backwards so that removeAt does not shift indexes not yet visited; every
        // item whose path was consumed is removed, duplicates included.
        for (int i = m_previewItems.size() - 1; i >= 0; --i) {
            const QString path = m_previewItems.at(i).toMap().value(QStringLiteral("path")).toString();
            if (!result.consumedPaths.contains(path))
                continue;
            removed << path;
            m_previewItems.removeAt(i);
            m_previewSizes.removeAt(i);
        }
        // The files of the exported frames are deleted on the pool, and the signal fires only when
        // the queue actually shrank.
        removeFilesLater(removed);
        if (!removed.isEmpty())
            emit previewItemsChanged();
    }
    setStatusMessage(result.message);
    // The batch signal carries the same message that was just set as the status.
    emit exportBatchFinished(result.success, result.message);
    updateActionStates();
}
