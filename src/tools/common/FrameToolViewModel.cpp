// Source, output settings and status shared by the frame tools (see FrameToolViewModel.h).
#include "tools/common/FrameToolViewModel.h"

#include "core/Log.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "i18n/I18n.h"
#include "media/MediaFormats.h"
#include "tasks/PoolJob.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace tools {

FrameToolViewModel::FrameToolViewModel(FFmpegEnvironment *environment, FFprobeService *prober, Config config,
                                       QObject *parent)
    : QObject(parent), m_environment(environment), m_prober(prober), m_config(std::move(config)),
      m_outputFolderMemory(m_config.settingsFilePath, m_config.outputDirectoryKey)
{
}

bool FrameToolViewModel::waitForJobs(int timeoutMs)
{
    // The probe is not waited for: it holds nothing of this object and only reads. Its ffprobe is
    // ended here all the same.
    if (m_probeCancel)
        *m_probeCancel = true;
    return m_jobs.abortAndWait(timeoutMs);
}

QString FrameToolViewModel::sourceFileName() const
{
    return QFileInfo(m_sourcePath).fileName();
}

QString FrameToolViewModel::durationText() const
{
    return frames::formatDurationText(m_durationSeconds);
}

QStringList FrameToolViewModel::outputFormatOptions() const
{
    return media::imageExportOutputFormats();
}

QStringList FrameToolViewModel::qualityPresetOptions() const
{
    return {QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")};
}

bool FrameToolViewModel::ffmpegReady() const
{
    return m_environment && m_environment->hasFFmpegAsLastSeen();
}

void FrameToolViewModel::setOutputWidth(int width)
{
    if (frames::applyOutputDimension(width, &m_outputWidth, &m_outputHeight, m_keepAspectRatio, m_sourceWidth,
                                     m_sourceHeight))
        emit outputResolutionChanged();
}

void FrameToolViewModel::setOutputHeight(int height)
{
    if (frames::applyOutputDimension(height, &m_outputHeight, &m_outputWidth, m_keepAspectRatio,
                                     m_sourceHeight, m_sourceWidth))
        emit outputResolutionChanged();
}

void FrameToolViewModel::setKeepAspectRatio(bool keep)
{
    if (keep == m_keepAspectRatio)
        return;
    m_keepAspectRatio = keep;
    emit keepAspectRatioChanged();
}

void FrameToolViewModel::setOutputFormat(const QString &format)
{
    const QString value = frames::normalizeImageFormat(format);
    if (value == m_outputFormat)
        return;
    m_outputFormat = value;
    emit outputFormatChanged();
}

void FrameToolViewModel::setQualityPreset(const QString &preset)
{
    const QString value = frames::normalizeQualityPreset(preset);
    if (value == m_qualityPreset)
        return;
    m_qualityPreset = value;
    emit qualityPresetChanged();
}

void FrameToolViewModel::loadOutputDirectory(const QString &defaultDirectory)
{
    // The default folder is made off this thread: the start waits for no disk it need not read.
    startPoolJob(pooljob::Lane::Bulk, [defaultDirectory] { QDir().mkpath(defaultDirectory); });
    m_outputDirectory = defaultDirectory;
    const QString stored = frames::normalizeLocalPath(m_outputFolderMemory.stored());
    if (!stored.isEmpty())
        m_outputDirectory = stored;
}

void FrameToolViewModel::setOutputDirectory(const QString &directory)
{
    const QString value = frames::normalizeLocalPath(directory);
    if (value.isEmpty() || value == m_outputDirectory)
        return;
    m_outputDirectory = value;
    m_outputFolderMemory.remember(m_outputDirectory);
    emit outputDirectoryChanged();
    updateActionStates();
}

void FrameToolViewModel::setStatusMessage(const QString &message)
{
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    if (message.isEmpty())
        TVX_LOG_INFO << m_config.logTag << "status cleared";
    else
        TVX_LOG_INFO << m_config.logTag << "status:" << message;
    emit statusMessageChanged();
}

void FrameToolViewModel::dropProbe()
{
    // The user left that film: its ffprobe ends, and a look held by its storage is nobody's wait.
    if (m_probeCancel)
        *m_probeCancel = true;
    m_probeCancel.reset();
    m_probeJob.abandon();
    m_probeJob = PoolJob();
}

bool FrameToolViewModel::sourceProbeable() const
{
    return !m_sourcePath.isEmpty() && m_prober;
}

void FrameToolViewModel::forgetSourceInfo()
{
    m_probeInconclusive = false;
    m_durationSeconds = 0;
    m_sourceWidth = 0;
    m_sourceHeight = 0;
    m_sourceValid = false;
    m_sourceNotVideo = false;
}

void FrameToolViewModel::endDroppedProbe()
{
    // The replaced probe no longer reports, so its flag ends here.
    if (m_probing) {
        m_probing = false;
        emit probingSourceChanged();
        setStatusMessage(QString());
    }
    updateActionStates();
}

void FrameToolViewModel::startProbe()
{
    if (!m_probing) {
        m_probing = true;
        emit probingSourceChanged();
    }
    m_probeInconclusive = false;
    setStatusMessage(i18n::t(QStringLiteral("tool.common.status.probing_media_info")));
    updateActionStates();
    const FFprobeService::Probe probe = m_prober->standaloneProbe();
    const QString path = m_sourcePath;
    m_probeCancel = std::make_shared<std::atomic_bool>(false);
    const std::shared_ptr<std::atomic_bool> cancel = m_probeCancel;
    // The look at the file is the probe's first step: a film on a share that went away holds it
    // for as long as the share is gone, and only this job waits. The job holds what it uses, not
    // this object nor the prober, so neither the tool's end nor the quit waits for it; a source
    // replaced meanwhile abandoned it (dropProbe), so a late answer changes nothing.
    m_probeJob = startPoolJob(
        pooljob::Where(pooljob::Lane::Interactive).readsBeside(path).awaitedAtQuit(false), this,
        [probe, path, cancel] {
            std::optional<FFprobeService::MediaInfo> info;
            if (QFileInfo::exists(path))
                info = probe(path, cancel.get());
            return info;
        },
        [this](const std::optional<FFprobeService::MediaInfo> &info) {
            m_probeJob = PoolJob();
            if (info)
                onProbeFinished(*info);
            else
                onSourceAbsent();
        });
}

void FrameToolViewModel::takeProbeResult(const FFprobeService::MediaInfo &info)
{
    // A dropped probe never reports: this one is the current one.
    m_probeJob = PoolJob();
    const frames::ProbedSource probed = frames::readProbedSource(info);
    m_probeInconclusive = info.transient;
    m_sourceValid = probed.valid;
    m_sourceNotVideo = probed.notVideo;
    m_durationSeconds = probed.durationSeconds;
    m_sourceWidth = probed.width;
    m_sourceHeight = probed.height;
    emit durationChanged();
    if (m_sourceWidth > 0 && m_sourceHeight > 0) {
        m_outputWidth = m_sourceWidth;
        m_outputHeight = m_sourceHeight;
        emit outputResolutionChanged();
    }
}

void FrameToolViewModel::finishProbe()
{
    m_probing = false;
    emit probingSourceChanged();
    if (m_probeInconclusive) {
        // Nothing is known of the file, least of all that it is damaged.
        setStatusMessage(i18n::t(QStringLiteral("tool.common.status.probe_inconclusive")));
        updateActionStates();
        return;
    }
    setStatusMessage(QString());
    if (!m_sourceValid)
        emit sourceLoadFailed(m_sourceNotVideo ? frames::notVideoMessage()
                                               : frames::sourceLoadFailedMessage());
    updateActionStates();
}

} // namespace tools
