// The video-to-text job's local steps: its progress, the audio extracted with ffmpeg, and the
// result downloaded and committed under a free name.
#include "cloud/video_to_text/VideoToTextTask.h"

#include "cloud/video_to_text/VideoToTextTaskInternal.h"
#include "cloud/video_to_text/VideoToTextTiming.h"
#include "core/ChildProcesses.h"
#include "core/LeftoverOutputs.h"
#include "core/Log.h"
#include "ffmpeg/BoundedProcess.h"
#include "ffmpeg/FFmpegCommandBuilder.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "tools/common/OutputNaming.h"
#include "tools/common/OutputWriteCheck.h"
#include "tools/common/SourceWatch.h"
#include "webapi/BlockingHttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cmath>

using tools::video_to_text::msg;

namespace {

bool sameProgress(double a, double b)
{
    // Compared one up, so that a value near 0 is not held to a tolerance of nothing.
    return std::abs((a + 1.0) - (b + 1.0)) * 1000000000000.0 <=
           std::min(std::abs(a + 1.0), std::abs(b + 1.0));
}

double clampUnit(double value)
{
    return value > 1.0 ? 1.0 : (value > 0.0 ? value : 0.0);
}

} // namespace

bool VideoToTextTask::cancelRequested() const
{
    return m_cancelRequested.load() || isCancelRequested();
}

void VideoToTextTask::advanceProgress(double value)
{
    const double clamped = clampUnit(value);
    if (clamped <= m_progressFloor)
        return;
    m_progressFloor = clamped;
    setProgress(clamped);
}

double VideoToTextTask::currentProgressFloor() const
{
    return m_progressFloor;
}

bool VideoToTextTask::animateProgressSegment(double from, double to, int durationMs)
{
    from = clampUnit(from);
    to = clampUnit(to);
    const int stepMs = qMax(1, tools::videoToTextTiming().animationStepMs);
    if (durationMs > 0 && !sameProgress(from, to)) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < durationMs) {
            if (cancelRequested())
                return false;
            const double x = static_cast<double>(clock.elapsed()) / durationMs;
            advanceProgress(from + (to - from) * logEaseOut(x));
            QThread::msleep(static_cast<unsigned long>(stepMs));
        }
    }
    advanceProgress(to);
    return true;
}

bool VideoToTextTask::extractAudioToTemp(const QString &workingDirectory, QString *audioPath,
                                         QString *errorText) const
{
    if (!audioPath || !errorText)
        return false;
    const FFmpegEnvironment environment;
    if (!environment.hasFFmpegExecutable()) {
        *errorText = msg("ffmpeg_executable_not_found");
        return false;
    }
    const tools::VideoToTextTiming timing = tools::videoToTextTiming();
    const QString source = sourcePath();
    const QString audioName = app::workingFolderFileName(audioBaseNameFor(source), QStringLiteral("mp3"));
    const QString outputPath = workingDirectory + QLatin1Char('/') + audioName;
    // The next start's sweep takes from a working folder only the files its job noted there.
    app::noteLeftoverOutput(QFile::encodeName(workingDirectory), QFile::encodeName(audioName),
                            app::LeftoverKind::WorkingFile);
    // -nostdin and -hide_banner: ffmpeg must never wait for a key, and its error text is shown
    // to the user, so the version banner must not bury the reason.
    const FFmpegCommandBuilder::Command command = FFmpegCommandBuilder::create(
        environment.ffmpegExecutablePath(),
        {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-y"),
         QStringLiteral("-i"), source, QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"),
         QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-f"), QStringLiteral("mp3"),
         outputPath});

    ffmpeg::BoundedRunOptions options;
    options.timeoutMs = -1; // a long video takes long; the cancel is the way out
    options.startTimeoutMs = timing.ffmpegStartMs;
    options.pollMs = timing.ffmpegCheckMs;
    options.terminateGraceMs = ffmpeg::kJobTerminateGraceMs;
    options.killGraceMs = ffmpeg::kJobKillGraceMs;
    options.maxStdoutBytes = 0;
    options.keepStderrTail = true;
    options.cancelRequested = [this] { return cancelRequested(); };
    // ffmpeg ends with 0 when its input is cut while it reads it, and reads a file rewritten in
    // place without a word: the audio of such a source is not the audio of the video chosen.
    tools::SourceWatch sourceWatch(source);
    const ffmpeg::BoundedRunResult run =
        ffmpeg::runBoundedProcess(command.program, command.arguments, options);
    if (run.end == ffmpeg::BoundedRunResult::End::NotStarted) {
        *errorText = msg("start_ffmpeg_failed");
        return false;
    }
    if (cancelRequested()) {
        *errorText = msg("task_cancelled");
        return false;
    }
    // A source changed under ffmpeg also explains a failed run best.
    const QString incomplete =
        run.succeeded() ? sourceWatch.incompleteRead(run.standardError, source) : sourceWatch.change();
    if (!incomplete.isEmpty()) {
        TVX_LOG_WARN << QStringLiteral("[VideoToText] source not read whole, taskId=%1 source=%2: %3")
                            .arg(taskId(), source, incomplete);
        app::removeTemporaryOutput(outputPath);
        *errorText = QFileInfo::exists(source)
                         ? msg("source_read_incomplete")
                         : tools::withCause(msg("source_read_incomplete"),
                                            i18n::t(QStringLiteral("tool.common.cause.source_gone")));
        return false;
    }
    // ffmpeg exits with 0 when the file's end did not reach the disk.
    const QString writeError = tools::ffmpegOutputWriteError(run.standardError, outputPath);
    if (run.succeeded() && writeError.isEmpty() && QFileInfo(outputPath).size() > 0) {
        *audioPath = QDir::fromNativeSeparators(QFileInfo(outputPath).absoluteFilePath());
        return true;
    }
    app::removeTemporaryOutput(outputPath);
    if (!writeError.isEmpty()) {
        TVX_LOG_WARN << QStringLiteral("[VideoToText] audio not written whole, taskId=%1: %2")
                            .arg(taskId(), writeError);
        *errorText = tools::outputWriteFailedText(writeError, {outputPath, outputPath}, outputPath);
        return false;
    }
    const QString text = QString::fromUtf8(run.standardError).trimmed();
    const QString killed = tools::ffmpegEndCause(run);
    *errorText = !killed.isEmpty() ? tools::withCause(msg("audio_extraction_failed"), killed)
                 : text.isEmpty()  ? msg("audio_extraction_failed")
                                   : text;
    return false;
}

bool VideoToTextTask::downloadResultFile(const QString &url, const QString &targetPath, int timeoutMs,
                                         QString *errorText, QString *savedPath)
{
    if (!errorText)
        return false;
    const tools::VideoToTextTiming timing = tools::videoToTextTiming();
    TVX_LOG_INFO << QStringLiteral("[VideoToText] start download, taskId=%1 url=%2 target=%3")
                        .arg(taskId(), app::maskAddress(url), targetPath);

    // The body goes to a name of this job's own first, so no reader ever sees half a result and
    // the final name is chosen only once the whole file is on disk. The file is made when the
    // first byte arrives: an answer without a body leaves nothing behind.
    const QFileInfo target(targetPath);
    const QString temporaryPath = tools::temporaryOutputFilePath(target.absoluteFilePath(), taskId());
    const app::TemporaryOutputRecord temporaryRecord(temporaryPath);
    QFile temporary(temporaryPath);
    QString storeError;
    auto store = [&](const char *data, size_t size) {
        if (!temporary.isOpen()) {
            if (!QDir().mkpath(target.absolutePath())) {
                storeError = msg("create_output_directory_failed");
                return false;
            }
            if (!temporary.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                storeError = msg("open_output_file_failed");
                return false;
            }
        }
        if (temporary.write(data, qint64(size)) != qint64(size)) {
            storeError = msg("save_output_file_failed");
            return false;
        }
        return true;
    };
    QElapsedTimer sinceCreep;
    sinceCreep.start();
    auto report = [&](uint64_t received, uint64_t total) {
        if (total > 0) {
            const double r = static_cast<double>(received) / static_cast<double>(total);
            double p = 0.8;
            if (r > 1.0)
                p = 0.99;
            else if (r > 0.0)
                p = qBound(0.8, 0.8 + 0.19 * logEaseOut(r), 0.99);
            advanceProgress(p);
        } else if (sinceCreep.elapsed() >= timing.downloadCreepMs) {
            // Without a total the bar creeps one step per interval. libcurl reports every piece
            // of at most 16 KiB: an animation held per report would stall the transfer.
            sinceCreep.restart();
            advanceProgress(qMin(0.98, currentProgressFloor() + 0.01));
        }
    };

    // The address comes from the server: only http and https are fetched (a file, device or
    // pipe named there never is), redirects never step down from https, the answer streams to
    // disk up to a cap, and the API's certificate settings apply. The text is kept as it comes,
    // so only an answer whose end is known is taken: a cut one would be saved as the result.
    webapi::BlockingRequest request;
    request.url = url.toStdString();
    request.headers = {"User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tavrixo/1.0"};
    request.timeoutMs = qMax(1, timeoutMs);
    request.followRedirects = true;
    request.maxBodyBytes = uint64_t(qMax<qint64>(0, timing.downloadMaxBytes));
    request.sink = store;
    request.cancelled = [this] { return cancelRequested(); };
    request.checkMs = qMax(1, timing.downloadCheckMs);
    request.progress = report;
    request.requireKnownEnd = true;
    const webapi::BlockingResult fetched = webapi::blockingTransfer(request);

    bool stored = temporary.isOpen() && temporary.flush();
    temporary.close();
    stored = stored && temporary.error() == QFileDevice::NoError;
    auto fail = [&](const QString &text) {
        app::removeTemporaryOutput(temporaryPath);
        *errorText = text;
        return false;
    };
    if (cancelRequested())
        return fail(msg("task_cancelled"));
    if (fetched.outcome == webapi::BlockingOutcome::TimedOut)
        return fail(msg("download_timeout"));
    if (fetched.outcome == webapi::BlockingOutcome::WriteFailed)
        return fail(storeError.isEmpty() ? msg("save_output_file_failed") : storeError);
    if (!fetched.ok() || fetched.bodyBytes == 0) {
        TVX_LOG_WARN << QStringLiteral("[VideoToText] download failed, taskId=%1 reason=%2")
                            .arg(taskId(), app::logExcerpt(QString::fromStdString(fetched.error)));
        // A refused address or an oversized answer is the server's doing: the plain download
        // failure. A transport error keeps libcurl's own words.
        const bool transport = fetched.outcome == webapi::BlockingOutcome::HttpError ||
                               fetched.outcome == webapi::BlockingOutcome::Failed;
        const QString text = QString::fromStdString(fetched.error).trimmed();
        return fail(transport && !text.isEmpty() ? text : msg("download_failed"));
    }
    if (!stored)
        return fail(msg("save_output_file_failed"));
    return commitResultFile(temporaryPath, target.absoluteFilePath(), savedPath, errorText);
}

bool VideoToTextTask::commitResultFile(const QString &temporaryPath, const QString &targetPath,
                                       QString *savedPath, QString *errorText)
{
    // The cancel and the commit decide under the lock which came first; the rename and the
    // removal wait for the output's disk outside it, for the GUI thread's cancel takes it.
    bool cancelled = false;
    {
        QMutexLocker lock(&m_commitMutex);
        cancelled = cancelRequested();
        m_committing = !cancelled;
    }
    if (cancelled) {
        app::removeTemporaryOutput(temporaryPath);
        *errorText = msg("task_cancelled");
        return false;
    }
    // Chosen now rather than before the download: a file that appeared meanwhile is not replaced.
    const QString committed = tools::renameToFreeName(
        temporaryPath, [&targetPath](const QString &) { return ensureUniqueFilePath(targetPath); });
    if (!committed.isEmpty()) {
        if (savedPath)
            *savedPath = QDir::fromNativeSeparators(committed);
        return true;
    }
    app::removeTemporaryOutput(temporaryPath);
    *errorText = msg("save_output_file_failed");
    return false;
}
