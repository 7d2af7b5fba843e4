// Format-convert job: naming, ffmpeg arguments and the run through the shared mechanism.
#include "tools/format_convert/FormatConvertTask.h"

#include "core/ChildProcesses.h"
#include "core/Log.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tools/ToolIds.h"
#include "tools/common/OutputNaming.h"
#include "tools/common/SizeText.h"
#include "tools/common/StreamSelection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// The catalog's format-convert texts take one positional argument.
QString withFirstArgument(QString text, const QString &value)
{
    // Only the first "%1" is replaced, once; a text without it comes back unchanged.
    const int at = text.indexOf(QLatin1String("%1"));
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

bool isAudioOnlyOutputFormat(const QString &format)
{
    return tools::isAudioOnlyContainer(format);
}

QString bitrateArgumentFromKbps(const QString &text)
{
    // "Auto" or blank means no option. A positive integer such as "2500" becomes "2500k"; anything
    // else comes back as typed, e.g. "0" stays "0" and "2M" stays "2M".
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("Auto"))
        return QString();
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (ok && value > 0)
        return QStringLiteral("%1k").arg(value);
    return trimmed;
}

QString resolvedVideoCodec(const FormatConvertParams &params)
{
    // Display names map to ffmpeg encoders by exact, case-sensitive match, and any other name is
    // passed through. With Auto or blank, the container decides: AVI gives mpeg4, anything else
    // libx264.
    const QString codec = params.videoCodec.trimmed();
    if (!codec.isEmpty() && codec != QLatin1String("Auto")) {
        if (codec == QLatin1String("H.264"))
            return QStringLiteral("libx264");
        if (codec == QLatin1String("H.265"))
            return QStringLiteral("libx265");
        if (codec == QLatin1String("MPEG-4"))
            return QStringLiteral("mpeg4");
        if (codec == QLatin1String("VP9"))
            return QStringLiteral("libvpx-vp9");
        if (codec == QLatin1String("Copy"))
            return QStringLiteral("copy");
        return codec;
    }
    if (params.outputFormat.trimmed().toUpper() == QLatin1String("AVI"))
        return QStringLiteral("mpeg4");
    return QStringLiteral("libx264");
}

QString resolvedAudioCodec(const FormatConvertParams &params)
{
    // Same scheme as for video. With Auto or blank, MP3 and AVI give libmp3lame, WAV gives
    // pcm_s16le, FLAC gives flac, and any other container gives aac.
    const QString codec = params.audioCodec.trimmed();
    if (!codec.isEmpty() && codec != QLatin1String("Auto")) {
        if (codec == QLatin1String("AAC"))
            return QStringLiteral("aac");
        if (codec == QLatin1String("MP3"))
            return QStringLiteral("libmp3lame");
        if (codec == QLatin1String("FLAC"))
            return QStringLiteral("flac");
        if (codec == QLatin1String("PCM"))
            return QStringLiteral("pcm_s16le");
        if (codec == QLatin1String("Copy"))
            return QStringLiteral("copy");
        return codec;
    }
    const QString container = params.outputFormat.trimmed().toUpper();
    if (container == QLatin1String("MP3") || container == QLatin1String("AVI"))
        return QStringLiteral("libmp3lame");
    if (container == QLatin1String("WAV"))
        return QStringLiteral("pcm_s16le");
    if (container == QLatin1String("FLAC"))
        return QStringLiteral("flac");
    return QStringLiteral("aac");
}

QString defaultAudioBitrate(const QString &codec)
{
    // Only aac and libmp3lame get a default of 192 kbps; every other codec gets none.
    if (codec == QLatin1String("aac") || codec == QLatin1String("libmp3lame"))
        return QStringLiteral("192");
    return QString();
}

bool audioBitrateSupported(const QString &codec)
{
    // A bitrate is written only for these two codecs, e.g. FLAC with a chosen 320 gets no -b:a.
    return codec == QLatin1String("aac") || codec == QLatin1String("libmp3lame");
}

QString outputBaseName(const FormatConvertParams &params)
{
    // completeBaseName drops only the last suffix, so "clip.part.mkv" gives "clip.part"; a blank
    // base gives "converted_file".
    const QString base = QFileInfo(params.sourcePath).completeBaseName().trimmed();
    return base.isEmpty() ? QStringLiteral("converted_file") : base;
}

QString outputDirectoryOf(const FormatConvertParams &params)
{
    return QDir::fromNativeSeparators(params.outputDirectory.trimmed());
}

QString outputExtensionOf(const FormatConvertParams &params)
{
    // The extension is the lowercased format, e.g. "MP4" gives "mp4".
    return params.outputFormat.trimmed().toLower();
}

} // namespace

FormatConvertTask::FormatConvertTask(const QString &taskId, const FormatConvertParams &params,
                                     FFprobeService *prober)
    : FFmpegOutputTask(taskId, QString(tools::ToolIds::FormatConvert), params.sourcePath,
                       {QStringLiteral("cpp.msg.unknown"), QStringLiteral("cpp.msg.output_directory_empty"),
                        QStringLiteral("cpp.msg.create_output_directory_failed"),
                        &FormatConvertTask::formatFileSize}),
      m_params(params), m_ffprobeService(prober)
{
}

FormatConvertParams FormatConvertTask::params() const
{
    // A copy is returned under the mutex, so a run reads one whole record even while applyPreset
    // replaces it.
    QMutexLocker lock(&m_paramsMutex);
    return m_params;
}

QString FormatConvertTask::targetFormat() const
{
    return params().outputFormat;
}

QString FormatConvertTask::targetResolution() const
{
    const FormatConvertParams p = params();
    // Audio-only containers show the translated audio-only text instead of a resolution.
    if (isAudioOnlyOutputFormat(p.outputFormat))
        return i18n::t(QStringLiteral("cpp.msg.audio_only"));
    return p.resolution;
}

void FormatConvertTask::applyPreset(const FormatConvertParams &preset)
{
    QMutexLocker lock(&m_paramsMutex);
    // The source path survives the preset, so a preset never moves the task to another file.
    const QString source = m_params.sourcePath;
    m_params = preset;
    m_params.sourcePath = source;
}

QString FormatConvertTask::normalizedOutputExtension() const
{
    return outputExtensionOf(params());
}

QString FormatConvertTask::formatFileSize(qint64 bytes)
{
    return tools::shortFileSizeText(bytes);
}

QString FormatConvertTask::outputFilePathFor(const FormatConvertParams &params)
{
    return tools::freeOutputFilePath(outputDirectoryOf(params), outputBaseName(params),
                                     outputExtensionOf(params), params.sourcePath);
}

QString FormatConvertTask::buildOutputFilePath() const
{
    return outputFilePathFor(params());
}

bool FormatConvertTask::ensureOutputDirectoryReady(QString *errorText) const
{
    return ensureOutputDirectoryExists(params().outputDirectory, errorText);
}

QStringList FormatConvertTask::buildFFmpegArguments(const FormatConvertParams &params,
                                                    const QString &temporaryPath,
                                                    const tools::StreamSelection &streams,
                                                    const QString &coverImagePath)
{
    // Argument order: input head, then the video options or -vn, then audio codec and bitrate,
    // stream mapping, cover attachment, and the output path last.
    QStringList args = runArgumentsHead(params.sourcePath);
    if (isAudioOnlyOutputFormat(params.outputFormat)) {
        // Audio-only output drops video unless a cover picture is kept.
        if (!streams.keepsCover)
            args << QStringLiteral("-vn");
    } else if (!streams.keepsCover) {
        // A cover goes over as it is: the picture options are for moving pictures only.
        const QString videoCodec = resolvedVideoCodec(params);
        args << QStringLiteral("-c:v") << videoCodec;
        if (params.frameRate != QLatin1String("Auto") && !params.frameRate.trimmed().isEmpty())
            args << QStringLiteral("-r") << params.frameRate.trimmed();
        // The resolution text goes verbatim into the scale filter; Auto or blank keeps the source
        // size.
        if (params.resolution != QLatin1String("Auto") && !params.resolution.trimmed().isEmpty())
            args << QStringLiteral("-vf") << QStringLiteral("scale=%1").arg(params.resolution.trimmed());
        // A copied stream is not re-encoded, so no video bitrate is given for copy.
        if (params.videoBitrate != QLatin1String("Auto") && !params.videoBitrate.trimmed().isEmpty() &&
            videoCodec != QLatin1String("copy")) {
            const QString v = bitrateArgumentFromKbps(params.videoBitrate);
            if (!v.isEmpty())
                args << QStringLiteral("-b:v") << v;
        }
    }
    const QString audioCodec = resolvedAudioCodec(params);
    args << QStringLiteral("-c:a") << audioCodec;
    // With Auto, the codec's default applies; e.g. aac gives "192", which becomes "-b:a 192k".
    const QString audioBitrate = params.audioBitrate == QLatin1String("Auto")
                                     ? defaultAudioBitrate(audioCodec)
                                     : params.audioBitrate.trimmed();
    if (!audioBitrate.isEmpty() && audioBitrateSupported(audioCodec)) {
        const QString v = bitrateArgumentFromKbps(audioBitrate);
        if (!v.isEmpty())
            args << QStringLiteral("-b:a") << v;
    }
    args << streams.arguments;
    args << tools::coverAttachmentArguments(streams, coverImagePath);
    // ffmpeg writes to the temporary path; runAndCommit later moves the result to the final name.
    args << QDir::toNativeSeparators(temporaryPath);
    return args;
}

QString FormatConvertTask::cancelledText() const
{
    return i18n::t(QStringLiteral("cpp.msg.task_cancelled"));
}

void FormatConvertTask::executeRun()
{
    // False means the task was cancelled before it could run.
    if (!markRunning(i18n::t(QStringLiteral("cpp.msg.preparing_conversion"))))
        return; // cancelled before it could run
    setProgress(0.05);

    const FormatConvertParams job = params();
    FFmpegEnvironment *environment =
        checkRunInputs(m_ffprobeService, job.sourcePath, job.outputDirectory, "cpp.msg.source_file_empty",
                       "cpp.msg.ffmpeg_unavailable");
    if (!environment)
        return;
    // The final name is chosen before the temporary one, which prepareTemporaryOutput derives from
    // it.
    const QString outputPath = outputFilePathFor(job);
    const QString temporaryPath = prepareTemporaryOutput(outputPath, "cpp.msg.output_file_path_invalid",
                                                         "cpp.msg.temporary_output_path_invalid");
    if (temporaryPath.isEmpty())
        return;
    // ffmpeg's file and the pictures it takes in are named after the temporary path.
    const app::TemporaryOutputRecord temporaryOutput(temporaryPath,
                                                     app::TemporaryOutputRecord::Match::Prefix);

    setProgress(0.15);
    setMessage(i18n::t(QStringLiteral("cpp.msg.converting")));
    const FFprobeService::MediaInfo info = m_ffprobeService->probeMedia(job.sourcePath, cancelFlag());
    // The source is probed again for its streams and duration; a negative duration is clamped to
    // 0, and the cancel flag can cut the probe short.
    const qint64 duration = qMax<qint64>(0, info.durationSeconds);
    // Streams are chosen for the target extension; each stream left out is logged with the source
    // path.
    const tools::StreamSelection streams = tools::selectStreams(outputExtensionOf(job), info.streams);
    for (const QString &line : streams.leftOut)
        TVX_LOG_INFO << "[FormatConvert][Task]" << job.sourcePath << line;

    // Any attached cover is written out next to the temporary path; the path is empty when there
    // is none.
    const QString coverImage =
        writeStreamImage(environment->ffmpegExecutablePath(), job.sourcePath, streams.attachedCoverStream,
                         streams.attachedCoverExtension, temporaryPath);

    RunSpec spec;
    spec.program = environment->ffmpegExecutablePath();
    spec.arguments = buildFFmpegArguments(job, temporaryPath, streams, coverImage);
    spec.durationSeconds = duration;
    spec.target = {outputDirectoryOf(job), outputBaseName(job), outputExtensionOf(job),
                   job.sourcePath,         outputPath,          QString()};
    spec.texts.cancelled = cancelledText();
    spec.texts.startFailed = i18n::t(QStringLiteral("cpp.msg.start_ffmpeg_failed"));
    spec.texts.failedFallback = i18n::t(QStringLiteral("cpp.msg.conversion_failed"));
    spec.texts.commitFailed = i18n::t(QStringLiteral("cpp.msg.finalize_output_file_failed"));
    spec.texts.sourceIncomplete = i18n::t(QStringLiteral("cpp.msg.source_read_incomplete"));
    // The catalog's percent text gets the number as its first argument.
    spec.texts.progressMessage = [](int percent) {
        return withFirstArgument(i18n::t(QStringLiteral("cpp.msg.converting_progress_percent")),
                                 QString::number(percent));
    };
    spec.texts.completedMessage = [](const QString &committedPath) {
        return withFirstArgument(i18n::t(QStringLiteral("cpp.msg.completed_with_path")),
                                 QDir::toNativeSeparators(committedPath));
    };
    runAndCommit(spec);
    // The cover file is removed after the run, whether the commit succeeded or not.
    if (!coverImage.isEmpty())
        app::removeTemporaryOutput(coverImage);
}
