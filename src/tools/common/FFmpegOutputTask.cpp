// The run-and-commit mechanism shared by format convert and video compress.
#include "tools/common/FFmpegOutputTask.h"

#include "core/ChildProcesses.h"
#include "core/Log.h"
#include "ffmpeg/BoundedProcess.h"
#include "ffmpeg/FFmpegCommandBuilder.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "i18n/I18n.h"
#include "tools/common/FFmpegProgressParser.h"
#include "tools/common/OutputNaming.h"
#include "tools/common/OutputWriteCheck.h"
#include "tools/common/SourceWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>

namespace tools {
namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kReadIntervalMs = 200;
// One picture copied or encoded: far less than this, however busy the machine.
constexpr int kStreamImageTimeoutMs = 60000;

} // namespace

FFmpegOutputTask::FFmpegOutputTask(const QString &taskId, const QString &toolId, const QString &sourcePath,
                                   const ToolTexts &toolTexts)
    : BackgroundTask(taskId, toolId), m_sourcePath(sourcePath), m_toolTexts(toolTexts)
{
}

FFmpegOutputTask::~FFmpegOutputTask() = default;

QString FFmpegOutputTask::sourcePath() const
{
    return m_sourcePath;
}

QString FFmpegOutputTask::sourceFileName() const
{
    return QFileInfo(m_sourcePath).fileName();
}

QString FFmpegOutputTask::sourceFileSizeText() const
{
    const qint64 bytes = sourceFileSizeBytes();
    return bytes < 0 ? QString() : m_toolTexts.formatFileSize(bytes);
}

QString FFmpegOutputTask::sourceFormat() const
{
    const QString suffix = QFileInfo(m_sourcePath).suffix();
    return suffix.isEmpty() ? i18n::t(m_toolTexts.unknownFormatKey) : suffix.toUpper();
}

QString FFmpegOutputTask::sourceResolution() const
{
    return m_sourceResolution;
}

void FFmpegOutputTask::setSourceResolution(const QString &resolution)
{
    if (resolution.isEmpty() || resolution == m_sourceResolution)
        return;
    m_sourceResolution = resolution;
}

QString FFmpegOutputTask::buildTemporaryOutputFilePath(const QString &finalPath) const
{
    return temporaryOutputFilePath(finalPath, taskId());
}

bool FFmpegOutputTask::ensureOutputDirectoryExists(const QString &outputDirectory, QString *errorText) const
{
    return ensureOutputDirectory(outputDirectory, i18n::t(m_toolTexts.outputDirectoryEmptyKey),
                                 i18n::t(m_toolTexts.outputDirectoryCreateFailedKey), errorText);
}

void FFmpegOutputTask::cleanupTemporaryOutput()
{
    // Removed outside the lock: a cancel on the GUI thread takes it, and the removal waits for
    // the output's disk.
    const QString path = temporaryOutputPath();
    if (!path.isEmpty())
        app::removeTemporaryOutput(path);
}

bool FFmpegOutputTask::beginRun()
{
    {
        QMutexLocker lock(&m_temporaryMutex);
        m_temporaryOutputPath.clear();
        m_committing = false;
    }
    m_sourceWatch = std::make_unique<SourceWatch>(m_sourcePath);
    // The framework's flag is cleared only when the task is reset to Pending, so a cancel that
    // arrived between the hand-over to the pool and this line is not forgotten.
    m_cancelRequested = isCancelRequested();
    if (!m_cancelRequested)
        return true;
    markCancelled(cancelledText());
    return false;
}

void FFmpegOutputTask::executeStart()
{
    if (beginRun())
        executeRun();
    m_sourceWatch.reset();
}

bool FFmpegOutputTask::cancelRequestedNow() const
{
    return m_cancelRequested.load() || isCancelRequested();
}

QString FFmpegOutputTask::temporaryOutputPath() const
{
    QMutexLocker lock(&m_temporaryMutex);
    return m_temporaryOutputPath;
}

void FFmpegOutputTask::setTemporaryOutputPath(const QString &path)
{
    QMutexLocker lock(&m_temporaryMutex);
    m_temporaryOutputPath = path;
}

void FFmpegOutputTask::finishCancelled(const QString &text)
{
    cleanupTemporaryOutput();
    markCancelled(text);
}

void FFmpegOutputTask::finishFailed(const QString &errorCode, const QString &errorText)
{
    cleanupTemporaryOutput();
    markFailed(errorCode, errorText);
}

void FFmpegOutputTask::finishFailedWithKey(const char *errorCode, const char *textKey)
{
    finishFailed(QString::fromLatin1(errorCode), i18n::t(QString::fromLatin1(textKey)));
}

FFmpegEnvironment *FFmpegOutputTask::checkRunInputs(FFprobeService *prober, const QString &sourcePath,
                                                    const QString &outputDirectory,
                                                    const char *sourceEmptyKey,
                                                    const char *ffmpegUnavailableKey)
{
    if (sourcePath.trimmed().isEmpty()) {
        finishFailedWithKey("invalid_source", sourceEmptyKey);
        return nullptr;
    }
    // Removed or moved away since it was listed: told as such, not as a file of the wrong kind.
    if (!QFileInfo::exists(sourcePath)) {
        finishFailedWithKey("invalid_source", "tool.common.cause.source_gone");
        return nullptr;
    }
    QString errorText;
    if (!ensureOutputDirectoryExists(outputDirectory, &errorText)) {
        finishFailed(QStringLiteral("invalid_output_directory"), errorText);
        return nullptr;
    }
    FFmpegEnvironment *environment = prober ? prober->environment() : nullptr;
    if (!environment || !environment->hasFFmpegExecutable()) {
        finishFailedWithKey("ffmpeg_unavailable", ffmpegUnavailableKey);
        return nullptr;
    }
    return environment;
}

QString FFmpegOutputTask::prepareTemporaryOutput(const QString &outputPath, const char *outputPathInvalidKey,
                                                 const char *temporaryPathInvalidKey)
{
    if (outputPath.isEmpty()) {
        finishFailedWithKey("invalid_output_path", outputPathInvalidKey);
        return QString();
    }
    // A name the output's file system cannot hold is refused before the whole file is made for it.
    const QFileInfo output(outputPath);
    if (fileNameBytes(output.fileName()) > fileNameLimit(output.absolutePath())) {
        // The cause is known: the folder is not asked again.
        finishFailed(QStringLiteral("invalid_output_path"),
                     outputCreateFailedText({outputPath, outputPath},
                                            QString::fromLocal8Bit(std::strerror(ENAMETOOLONG))));
        return QString();
    }
    const QString temporaryPath = buildTemporaryOutputFilePath(outputPath);
    setTemporaryOutputPath(temporaryPath);
    if (temporaryPath.isEmpty()) {
        finishFailedWithKey("invalid_temporary_output_path", temporaryPathInvalidKey);
        return QString();
    }
    if (cancelRequestedNow()) {
        finishCancelled(cancelledText());
        return QString();
    }
    return temporaryPath;
}

void FFmpegOutputTask::executeCancel()
{
    m_cancelRequested = true;
    {
        QMutexLocker lock(&m_temporaryMutex);
        // The worker has begun to rename its file into place: the job is done, too late to cancel.
        // The mark belongs to the run in progress; a task reset to Pending since cancels like a
        // new one.
        if (m_committing && status() == Running)
            return;
    }
    // The temporary file is the worker's to remove: it sees the flag within a read interval,
    // ends ffmpeg and removes the file on every way out (finishCancelled, the commit's own check).
    // Removed here, the GUI thread would wait for the output's disk; a worker that never gets
    // there (the quit leaves it behind) leaves the file to the next start's sweep of leftovers.
    markCancelled(cancelledText());
}

QStringList FFmpegOutputTask::runArgumentsHead(const QString &sourcePath)
{
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-hide_banner"),
            QStringLiteral("-y"),
            QStringLiteral("-i"),
            QDir::toNativeSeparators(sourcePath),
            QStringLiteral("-progress"),
            QStringLiteral("pipe:1"),
            QStringLiteral("-nostats")};
}

bool FFmpegOutputTask::sourceReadWhole(const QByteArray &standardError)
{
    const QString incomplete =
        m_sourceWatch->incompleteRead(standardError, QDir::toNativeSeparators(sourcePath()));
    if (incomplete.isEmpty())
        return true;
    TVX_LOG_WARN << "[FFmpegOutputTask]" << sourcePath() << "not read whole:" << incomplete;
    return false;
}

bool FFmpegOutputTask::sourceUnchanged()
{
    // A file cut, grown, rewritten or replaced under ffmpeg may leave no trace in its messages
    // (Matroska read to a cut ends quietly); the output holds some other file than the job's.
    const QString change = m_sourceWatch->change();
    if (change.isEmpty())
        return true;
    TVX_LOG_WARN << "[FFmpegOutputTask]" << sourcePath() << "changed during the job:" << change;
    return false;
}

QString FFmpegOutputTask::writeStreamImage(const QString &program, const QString &sourcePath, int streamIndex,
                                           const QString &extension, const QString &temporaryPath)
{
    if (temporaryPath.isEmpty() || streamIndex < 0)
        return QString();
    const QString imagePath = temporaryPath + QStringLiteral(".cover.") + extension;
    QStringList arguments{QStringLiteral("-nostdin"),
                          QStringLiteral("-hide_banner"),
                          QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-i"),
                          QDir::toNativeSeparators(sourcePath),
                          QStringLiteral("-map"),
                          QStringLiteral("0:%1").arg(streamIndex),
                          QStringLiteral("-frames:v"),
                          QStringLiteral("1"),
                          QStringLiteral("-c:v"),
                          extension == QLatin1String("jpg") ? QStringLiteral("copy") : QStringLiteral("png"),
                          QStringLiteral("-f"),
                          QStringLiteral("image2")};
    arguments << ffmpeg::singleImageOutputArguments(imagePath);
    ffmpeg::BoundedRunOptions options;
    options.timeoutMs = kStreamImageTimeoutMs;
    options.startTimeoutMs = kStartTimeoutMs;
    options.terminateGraceMs = ffmpeg::kJobTerminateGraceMs;
    options.killGraceMs = ffmpeg::kJobKillGraceMs;
    options.keepStderrTail = true;
    options.cancelRequested = [this] { return cancelRequestedNow(); };
    const ffmpeg::BoundedRunResult run = ffmpeg::runBoundedProcess(program, arguments, options);
    if (run.succeeded() && QFileInfo(imagePath).size() > 0 &&
        ffmpegOutputWriteError(run.standardError, QDir::toNativeSeparators(imagePath)).isEmpty())
        return imagePath;
    app::removeTemporaryOutput(imagePath);
    TVX_LOG_WARN << "[FFmpegOutputTask]" << sourcePath << "stream" << streamIndex
                 << "gave no picture:" << QString::fromUtf8(run.standardError).trimmed();
    return QString();
}

void FFmpegOutputTask::runAndCommit(const RunSpec &spec)
{
    const RunTexts &texts = spec.texts;
    FFmpegProgressParser parser;
    auto updateProgress = [&]() {
        const double p = FFmpegProgressParser::progressFor(parser.lastOutTime(), spec.durationSeconds);
        setProgress(p);
        if (texts.progressMessage)
            setMessage(texts.progressMessage(static_cast<int>(p * 100.0)));
    };

    ffmpeg::BoundedRunOptions options;
    options.timeoutMs = -1; // a file takes as long as it takes; the cancel is the way out
    options.startTimeoutMs = kStartTimeoutMs;
    options.pollMs = kReadIntervalMs;
    options.terminateGraceMs = ffmpeg::kJobTerminateGraceMs;
    options.killGraceMs = ffmpeg::kJobKillGraceMs;
    options.keepStderrTail = true;
    options.onStarted = spec.onStarted;
    options.onStdout = [&](const QByteArray &out) {
        if (spec.durationSeconds > 0 && parser.feed(out))
            updateProgress();
    };
    // A cancel that arrived while the source was probed must not start ffmpeg at all.
    options.cancelRequested = [this] { return cancelRequestedNow(); };
    const ffmpeg::BoundedRunResult run = ffmpeg::runBoundedProcess(spec.program, spec.arguments, options);
    if (run.end == ffmpeg::BoundedRunResult::End::NotStarted) {
        finishFailed(QStringLiteral("ffmpeg_start_failed"), texts.startFailed);
        return;
    }
    if (spec.durationSeconds > 0 && parser.finish())
        updateProgress();

    if (cancelRequestedNow()) {
        finishCancelled(texts.cancelled);
        return;
    }
    // ffmpeg exits with 0 when the output's end did not reach the disk: its word decides.
    const QString writeError =
        ffmpegOutputWriteError(run.standardError, QDir::toNativeSeparators(temporaryOutputPath()));
    const OutputPlace place{temporaryOutputPath(), spec.target.finalPath};
    // The source gone meanwhile is told as such; any other change as a source not read whole.
    const auto sourceChangedText = [&] {
        return QFileInfo::exists(sourcePath())
                   ? texts.sourceIncomplete
                   : withCause(texts.failedFallback,
                               i18n::t(QStringLiteral("tool.common.cause.source_gone")));
    };
    if (!run.succeeded() || !writeError.isEmpty()) {
        if (!sourceUnchanged() || !QFileInfo::exists(sourcePath())) {
            finishFailed(QStringLiteral("source_incomplete"), sourceChangedText());
            return;
        }
        if (!writeError.isEmpty()) {
            TVX_LOG_WARN << "[FFmpegOutputTask]" << temporaryOutputPath()
                         << "not written whole:" << writeError;
            finishFailed(QStringLiteral("output_write_failed"), outputWriteFailedText(writeError, place));
            return;
        }
        const QString killed = ffmpegEndCause(run);
        QString errorText = killed.isEmpty()
                                ? withUserNames(QString::fromUtf8(run.standardError).trimmed(), place)
                                : withCause(texts.failedFallback, killed);
        if (errorText.isEmpty())
            errorText = texts.failedFallback;
        finishFailed(QStringLiteral("ffmpeg_failed"), errorText);
        return;
    }
    if (!sourceReadWhole(run.standardError)) {
        finishFailed(QStringLiteral("source_incomplete"), sourceChangedText());
        return;
    }
    if (cancelRequestedNow()) {
        finishCancelled(texts.cancelled);
        return;
    }
    if (spec.acceptOutput && !spec.acceptOutput(temporaryOutputPath())) {
        finishFailed(spec.rejectedCode, texts.rejected);
        return;
    }

    // The cancel and the commit decide under the lock which of them came first; the rename and
    // the removals wait for the output's disk outside it.
    bool cancelled = false;
    {
        QMutexLocker lock(&m_temporaryMutex);
        cancelled = cancelRequestedNow();
        m_committing = !cancelled;
    }
    if (cancelled) {
        finishCancelled(texts.cancelled);
        return;
    }
    const QString committedPath = renameToFreeName(temporaryOutputPath(), [&spec](const QString &last) {
        return last.isEmpty()
                   ? spec.target.finalPath
                   : freeOutputFilePath(spec.target.directory, spec.target.baseName, spec.target.extension,
                                        spec.target.sourcePath, spec.target.baseTail);
    });
    if (committedPath.isEmpty()) {
        const QString cause = outputWriteCause(QString(), place);
        finishFailed(QStringLiteral("output_commit_failed"), withCause(texts.commitFailed, cause));
        return;
    }
    setTemporaryOutputPath(QString());

    setProgress(1.0);
    const QString message = texts.completedMessage ? texts.completedMessage(committedPath) : QString();
    if (!markCompleted(message))
        QFile::remove(committedPath); // a cancelled job never reports, nor leaves, an output
}

} // namespace tools
