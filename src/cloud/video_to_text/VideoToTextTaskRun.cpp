// The video-to-text job's run: the cloud task created, polled and fetched, and the whole sequence
// from the source video to the saved result, with its cancel.
#include "cloud/video_to_text/VideoToTextTask.h"

#include "cloud/FileProcessService.h"
#include "cloud/video_to_text/VideoToTextCloud.h"
#include "cloud/video_to_text/VideoToTextTaskInternal.h"
#include "cloud/video_to_text/VideoToTextTiming.h"
#include "core/ChildProcesses.h"
#include "core/Log.h"
#include "tasks/PoolJob.h"
#include "user_pay/AccountLocalStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <memory>
#include <optional>

using tools::video_to_text::msg;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

bool VideoToTextTask::waitForCreation(const user_pay::CreateConvertTaskRequest &request,
                                      user_pay::CreateConvertTaskResult *result)
{
    const tools::VideoToTextTiming timing = tools::videoToTextTiming();
    // Copied into a local so that the pool job's lambda captures the pointer rather than this,
    // since that job may outlive this wait after a cancel.
    tools::VideoToTextCloud *cloud = m_cloud;
    // This thread only sleeps until the creation ends: it holds no place in the lane it runs in
    // (the job queue's) meanwhile, so that the creation starts at once.
    std::optional<pooljob::WaitingOnly> waiting(std::in_place);
    // Read only once the job has ended: the job's lock orders the write before that.
    auto created = std::make_shared<user_pay::CreateConvertTaskResult>();
    // Runs createConvertTask on its own pool job. The loop below polls it and, on a cancel, marks
    // the job cancelled and stops waiting without stopping the creation.
    const PoolJob creation =
        startPoolJob([cloud, request, created] { *created = cloud->createConvertTask(request); });
    QElapsedTimer clock;
    clock.start();
    bool cancelled = false;
    for (;;) {
        if (creation.isFinished())
            break;
        if (cancelRequested()) {
            TVX_LOG_INFO << QStringLiteral("[VideoToText] cancelled while creating remote task, taskId=%1")
                                .arg(taskId());
            markCancelled(msg("task_cancelled"));
            cancelled = true;
            break;
        }
        setMessage(msg("creating_conversion_task"));
        // With creationEaseMs 10000, after 1 s the value is 0.03 + 0.17·log10(1.9) ≈ 0.079. From
        // 10 s on it reaches 0.2, which the cap holds at 0.199. qMax(1, …) keeps a zero setting
        // from dividing by zero.
        const double eased =
            0.03 + 0.17 * logEaseOut(static_cast<double>(clock.elapsed()) / qMax(1, timing.creationEaseMs));
        advanceProgress(qMin(0.199, eased));
        // Waits at most creationCheckMs, and at least 1 ms, so a cancel is noticed within one
        // check period.
        creation.waitForFinished(qMax(1, timing.creationCheckMs));
    }
    // The waiting-only state ends here, before the run goes on with work that needs its place in
    // the lane.
    waiting.reset();
    // A cancel that arrives after the creation finished but before this check still wins, so a
    // cancelled run never uses the creation's result.
    if (cancelled || cancelRequested() || status() == Cancelled)
        return false;
    *result = *created;
    return true;
}

// Polls the task's state up to maxPolls times. A finished state animates progress to 0.8 and
// returns true. A state that says to stop polling fails with the server's message or a catalog
// text. A cancel marks the job cancelled and returns false.
bool VideoToTextTask::queryTaskUntilFinished(const user_pay::CreateConvertTaskRequest &request,
                                             const user_pay::CreateConvertTaskResult &created,
                                             QString *errorText)
{
    // Without an error slot the call gives up at once, before any request is made.
    if (!errorText)
        return false;
    const tools::VideoToTextTiming timing = tools::videoToTextTiming();
    const int maxPolls = qMax(1, timing.maxPolls);
    user_pay::QueryTaskStateRequest query;
    query.taskTag = created.taskTag;
    query.account = request.account;
    query.userToken = request.userToken;
    // The txt output asks for ifShowTxt 2, every other output for 0; the fields are copied from
    // the creation request so that the same account and token are used.
    query.ifShowTxt = request.outExt == QLatin1String("txt") ? 2 : 0;
    query.isSchedule = 1;
    query.requestTimeoutMs = timing.cloudRequestTimeoutMs;

    for (int i = 0;;) {
        if (cancelRequested()) {
            TVX_LOG_INFO
                << QStringLiteral("[VideoToText] cancelled while polling status, taskId=%1").arg(taskId());
            markCancelled(msg("task_cancelled"));
            return false;
        }
        const user_pay::QueryTaskStateResult state = m_cloud->queryTaskState(query);
        ++i;
        TVX_LOG_INFO << QStringLiteral(
                            "[VideoToText] poll status, taskId=%1 poll=%2 code=%3 shouldPoll=%4 message=%5")
                            .arg(taskId(), QString::number(i), QString::number(state.code),
                                 boolText(state.shouldPoll), app::logExcerpt(state.message));
        if (state.finished) {
            animateProgressSegment(currentProgressFloor(), 0.8, timing.finishedAnimationMs);
            return true;
        }
        if (!state.shouldPoll) {
            *errorText = state.message.trimmed().isEmpty() ? msg("task_processing_failed") : state.message;
            return false;
        }
        setMessage(msg("converting_waiting_server_result"));
        // With maxPolls 100, poll 10 aims at 0.2 + 0.59·log10(1.9) ≈ 0.364 and poll 100 aims at
        // 0.79. The bounds keep every target in [0.21, 0.79], below the 0.8 reached on finish.
        const double target = qBound(0.21, 0.2 + 0.59 * logEaseOut(static_cast<double>(i) / maxPolls), 0.79);
        // A false return from the animation is treated as a cancel.
        if (!animateProgressSegment(currentProgressFloor(), target, timing.pollAnimationMs)) {
            markCancelled(msg("task_cancelled"));
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(qMax(0, timing.pollSleepMs)));
        // The count is checked after the sleep, so the last poll still waits pollSleepMs before
        // the timeout is reported.
        if (i >= maxPolls) {
            *errorText = msg("task_status_polling_timeout");
            return false;
        }
    }
}

// Asks the service once for the result's address. Success needs both the success flag and a
// non-blank address. Otherwise the server's message, or a catalog text when that is blank, goes to
// *errorText.
bool VideoToTextTask::fetchTaskDownloadUrl(const user_pay::CreateConvertTaskRequest &request,
                                           const QString &taskTag, QString *downUrl, QString *errorText)
{
    if (!downUrl || !errorText)
        return false;
    user_pay::QueryTaskDownRequest query;
    query.taskTag = taskTag;
    query.account = request.account;
    query.userToken = request.userToken;
    query.downType = webapi::downtype::Default;
    query.multiUrl = 0;
    query.requestTimeoutMs = tools::videoToTextTiming().cloudRequestTimeoutMs;
    const user_pay::QueryTaskDownResult result = m_cloud->queryTaskDown(query);
    TVX_LOG_INFO
        << QStringLiteral(
               "[VideoToText] query down url result, taskId=%1 code=%2 success=%3 message=%4 downUrl=%5")
               .arg(taskId(), QString::number(result.code), boolText(result.success),
                    app::logExcerpt(result.message), app::maskAddress(result.downUrl));
    const QString address = result.downUrl.trimmed();
    if (result.success && !address.isEmpty()) {
        *downUrl = address;
        return true;
    }
    *errorText = result.message.trimmed().isEmpty() ? msg("get_download_url_failed") : result.message;
    return false;
}

// Runs on a pool thread. It resets the per-run state, checks the source path and makes the
// per-task temporary folder, runs the pipeline, then removes the folder unless the program's end
// will remove it.
void VideoToTextTask::executeStart()
{
    // The GUI thread may change the options while the job runs: this run keeps what it started with.
    const VideoToTextParams params = this->params();
    const QString id = taskId();
    TVX_LOG_INFO << QStringLiteral(
                        "[VideoToText] task start, taskId=%1 source=%2 format=%3 language=%4 outputDir=%5")
                        .arg(id, params.sourcePath, params.outputFormat, params.recognitionLanguage,
                             params.outputDirectory);
    // The framework's flag is cleared only when the job is put back to Pending, so a cancel that
    // came between the hand-over to the pool and this line is kept.
    m_cancelRequested = isCancelRequested();
    {
        QMutexLocker lock(&m_commitMutex);
        // A previous run may have left this true. It is cleared under the same lock that
        // executeCancel reads it under.
        m_committing = false;
    }
    // Progress restarts from zero, since advanceProgress ignores any value below the floor.
    m_progressFloor = 0.0;
    // When markRunning returns false the run does nothing further: no folder is made and nothing
    // is marked.
    if (!markRunning(msg("preparing_audio_extraction")))
        return;
    advanceProgress(0.03);

    if (params.sourcePath.trimmed().isEmpty()) {
        TVX_LOG_WARN << QStringLiteral("[VideoToText] invalid source path, taskId=%1").arg(id);
        markFailed(QStringLiteral("invalid_source"), msg("source_file_empty"));
        return;
    }

    const QString workingDirectory = buildTaskTempDirectory();
    // Fails when the path is blank, or when it is not a folder and mkpath can't create it. An
    // existing folder is reused.
    if (workingDirectory.trimmed().isEmpty() ||
        (!QFileInfo(workingDirectory).isDir() && !QDir().mkpath(workingDirectory))) {
        TVX_LOG_ERROR << QStringLiteral("[VideoToText] create temp dir failed, taskId=%1 dir=%2")
                             .arg(id, workingDirectory);
        markFailed(QStringLiteral("create_temp_dir_failed"), msg("create_temporary_directory_failed"));
        return;
    }
    TVX_LOG_INFO
        << QStringLiteral("[VideoToText] temp dir ready, taskId=%1 dir=%2").arg(id, workingDirectory);

    // The extracted audio and the folder go with the job, whichever way the program ends.
    const app::TemporaryOutputRecord working(workingDirectory, app::TemporaryOutputRecord::Match::Folder);
    // The record made just above stays alive until this function returns, so it covers the whole
    // pipeline.
    runPipeline(params, workingDirectory);

    TVX_LOG_INFO
        << QStringLiteral("[VideoToText] cleaning temp dir, taskId=%1 dir=%2").arg(id, workingDirectory);
    // Once the program ends, the folder is the end's to remove (core/ChildProcesses.h).
    if (!workingDirectory.trimmed().isEmpty() && !app::temporaryOutputsLeftToTheEnd())
        QDir(workingDirectory).removeRecursively();
}

// Each step either moves the run on or ends it with one mark: cancelled when a cancel was
// requested, failed otherwise. The steps are extracting audio, creating the cloud task, polling
// it, fetching the address and downloading the result.
void VideoToTextTask::runPipeline(const VideoToTextParams &params, const QString &workingDirectory)
{
    const QString id = taskId();
    const tools::VideoToTextTiming timing = tools::videoToTextTiming();
    if (cancelRequested()) {
        TVX_LOG_INFO << QStringLiteral("[VideoToText] cancelled before extract, taskId=%1").arg(id);
        markCancelled(msg("task_cancelled"));
        return;
    }

    QString audioPath;
    QString errorText;
    // A failed extraction is reported as a cancel, not an error, whenever a cancel was requested
    // by then.
    if (!extractAudioToTemp(workingDirectory, &audioPath, &errorText)) {
        if (cancelRequested()) {
            TVX_LOG_INFO << QStringLiteral("[VideoToText] extract audio cancelled, taskId=%1").arg(id);
            markCancelled(msg("task_cancelled"));
        } else {
            TVX_LOG_ERROR
                << QStringLiteral("[VideoToText] extract audio failed, taskId=%1 err=%2").arg(id, errorText);
            markFailed(QStringLiteral("extract_audio_failed"), errorText);
        }
        return;
    }
    TVX_LOG_INFO
        << QStringLiteral("[VideoToText] extract audio success, taskId=%1 audio=%2").arg(id, audioPath);
    setMessage(msg("submitting_conversion_task"));
    advanceProgress(0.35);

    // Without a cloud service the job fails as a creation failure before anything is uploaded.
    if (!m_cloud) {
        markFailed(QStringLiteral("create_task_failed"), msg("create_conversion_task_failed"));
        return;
    }
    m_cloud->initialize();
    user_pay::CreateConvertTaskRequest request;
    request.filePath = audioPath;
    request.taskType = QStringLiteral("voice2text");
    request.outExt = resolveOutputExtension(params.outputFormat);
    // Both the size limit and the slice size are 2048 K, passed on to the creation unchanged.
    request.limitSizeK = 2048;
    request.sliceSizeK = 2048;
    const QString languageCode = resolveLanguageCode(params.recognitionLanguage);
    request.convertParams.insert(QStringLiteral("fanyi_from"), languageCode);
    user_pay::AccountInfo account;
    // With no stored account, the account and token stay empty and the request is still sent; the
    // log then shows hasAccount=false.
    if (user_pay::AccountLocalStore().load(&account)) {
        request.account = account.accountId.trimmed();
        request.userToken = account.token.trimmed();
    }
    request.chunkRetryCount = 2;
    request.requestTimeoutMs = timing.cloudRequestTimeoutMs;
    // A creation left behind by a cancel stops before its next slice instead of uploading from a
    // folder that is being removed.
    auto creationCancel = std::make_shared<std::atomic<bool>>(false);
    request.cancelFlag = creationCancel;
    TVX_LOG_INFO << QStringLiteral(
                        "[VideoToText] create task request, taskId=%1 taskType=%2 outExt=%3 fanyi_from=%4 "
                        "hasAccount=%5 sliceSizeK=%6 limitSizeK=%7")
                        .arg(id, request.taskType, request.outExt, languageCode,
                             boolText(!request.account.isEmpty()), QString::number(request.sliceSizeK),
                             QString::number(request.limitSizeK));

    user_pay::CreateConvertTaskResult created;
    // Set only after the wait gave up, so a creation still running in the pool sees the flag
    // before its next slice.
    if (!waitForCreation(request, &created)) {
        creationCancel->store(true);
        TVX_LOG_INFO << QStringLiteral("[VideoToText] cancelled after create-task wait, taskId=%1").arg(id);
        markCancelled(msg("task_cancelled"));
        return;
    }
    TVX_LOG_INFO << QStringLiteral(
                        "[VideoToText] create task result, taskId=%1 success=%2 code=%3 message=%4 "
                        "taskTag=%5 uploadedChunkCount=%6 totalChunkCount=%7")
                        .arg(id, boolText(created.success), QString::number(created.serviceCode),
                             app::logExcerpt(created.message), created.taskTag,
                             QString::number(created.uploadedChunkCount),
                             QString::number(created.totalChunkCount));
    // A failed creation uses the server's message, or the catalog text when that message is blank.
    if (!created.success) {
        markFailed(QStringLiteral("create_task_failed"), created.message.trimmed().isEmpty()
                                                             ? msg("create_conversion_task_failed")
                                                             : created.message);
        return;
    }

    animateProgressSegment(currentProgressFloor(), 0.2, timing.creationDoneAnimationMs);
    setMessage(msg("waiting_conversion_result"));
    // A false return can come from a cancel already marked inside the poll loop or from a real
    // failure. The status and the cancel flag decide which mark is made here.
    if (!queryTaskUntilFinished(request, created, &errorText)) {
        if (status() != Cancelled && !cancelRequested()) {
            TVX_LOG_ERROR << QStringLiteral("[VideoToText] query task failed, taskId=%1 err=%2")
                                 .arg(id, app::logExcerpt(errorText));
            markFailed(QStringLiteral("query_task_failed"), errorText);
        } else {
            markCancelled(msg("task_cancelled"));
        }
        return;
    }

    TVX_LOG_INFO
        << QStringLiteral("[VideoToText] query task finished, taskId=%1 taskTag=%2").arg(id, created.taskTag);
    QString downUrl;
    // A cancel that arrived during the query also stops the run, so a cancelled run never uses the
    // address it fetched.
    if (!fetchTaskDownloadUrl(request, created.taskTag, &downUrl, &errorText) || cancelRequested()) {
        if (status() != Cancelled && !cancelRequested()) {
            TVX_LOG_ERROR << QStringLiteral("[VideoToText] query down url failed, taskId=%1 err=%2")
                                 .arg(id, app::logExcerpt(errorText));
            markFailed(QStringLiteral("query_download_url_failed"), errorText);
        } else {
            markCancelled(msg("task_cancelled"));
        }
        return;
    }
    TVX_LOG_INFO << QStringLiteral("[VideoToText] down url ready, taskId=%1 url=%2")
                        .arg(id, app::maskAddress(downUrl));
    if (cancelRequested()) {
        TVX_LOG_INFO << QStringLiteral("[VideoToText] cancelled before download, taskId=%1").arg(id);
        markCancelled(msg("task_cancelled"));
        return;
    }

    setMessage(msg("downloading_converted_file"));
    advanceProgress(0.88);
    // Built from this run's own copy of the options. downloadResultFile picks a free name from it
    // and reports the name used in savedPath.
    const QString targetPath = resultFilePathFor(params);
    QString savedPath;
    if (downloadResultFile(downUrl, targetPath, timing.downloadTimeoutMs, &errorText, &savedPath)) {
        TVX_LOG_INFO
            << QStringLiteral("[VideoToText] download file success, taskId=%1 target=%2").arg(id, savedPath);
        setMessage(msg("completed"));
        advanceProgress(1.0);
        TVX_LOG_INFO << QStringLiteral("[VideoToText] task completed, taskId=%1").arg(id);
        // When markCompleted refuses, the job was cancelled while it was finishing, and the saved
        // result is deleted.
        if (!markCompleted(msg("conversion_completed")))
            QFile::remove(savedPath); // a cancelled job never leaves a result behind
        return;
    }
    // On a failed download a cancel request wins. A job already marked Cancelled gets no further
    // mark.
    if (cancelRequested()) {
        TVX_LOG_INFO << QStringLiteral("[VideoToText] download cancelled, taskId=%1").arg(id);
        markCancelled(msg("task_cancelled"));
    } else if (status() != Cancelled) {
        TVX_LOG_ERROR << QStringLiteral("[VideoToText] download file failed, taskId=%1 target=%2 err=%3")
                             .arg(id, targetPath, app::logExcerpt(errorText));
        markFailed(QStringLiteral("download_result_failed"), errorText);
    }
}

// Called from the GUI thread. It sets the flag that the pool thread checks between steps, then
// marks the job cancelled unless the result is already taking its name while the job is Running.
void VideoToTextTask::executeCancel()
{
    TVX_LOG_INFO << QStringLiteral("[VideoToText] cancel requested, taskId=%1").arg(taskId());
    m_cancelRequested = true;
    {
        // This lock is the one that guards the choice between commit and cancel, so a commit and a
        // cancel cannot both win.
        QMutexLocker lock(&m_commitMutex);
        // The result is taking its name: the run is done, too late to cancel it.
        if (m_committing && status() == Running)
            return;
    }
    // Reached whenever no commit is under way, including for a job that has not started;
    // executeStart then carries the request over through isCancelRequested.
    markCancelled(msg("task_cancelled"));
}
