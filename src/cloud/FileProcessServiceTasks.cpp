// Cloud conversion client: the task operations: the sliced upload that creates a task, and the
// task's state, result address and deletion.
#include "cloud/FileProcessService.h"

#include "cloud/FileProcessServiceInternal.h"

#include "tasks/PoolJob.h"

#include <QFileInfo>
#include <QJsonArray>

#include <climits>
#include <cmath>

namespace user_pay {

using detail::blank;
using detail::failure;
using detail::ok;
using detail::setIfNotBlank;

namespace {

// The creation runs uploadpointpar once, uploadpointfile once per slice, then uploadpointmerge;
// the last three paths each handle a single request about an existing task.
const char kUploadPointPath[] = "/api/v4/uploadpointpar";
const char kUploadChunkPath[] = "/api/v4/uploadpointfile";
const char kUploadMergePath[] = "/api/v4/uploadpointmerge";
const char kTaskStatePath[] = "/api/v4/taskstate";
const char kTaskDownPath[] = "/api/v4/taskdown";
const char kDeleteTaskPath[] = "/api/v4/deltask";

// A request without a flag can never be cancelled; with one, it is read at each check, so turning
// it true mid-slice still lets that slice's upload finish.
bool isCancelled(const CreateConvertTaskRequest &request)
{
    return request.cancelFlag && request.cancelFlag->load();
}

UserPayResult cancelled()
{
    return failure(UserPayResult::Failed, QStringLiteral("Create convert task cancelled."));
}

// A failed step decides a query's result with its code and message; true when the step passed.
template <typename Result> bool passed(const UserPayResult &step, Result *result)
{
    if (step.code == UserPayResult::Ok)
        return true;
    result->code = step.serviceCode;
    result->message = step.message;
    return false;
}

// The server's code and message and its whole answer, as every query reports them.
template <typename Result> void takeAnswer(const QJsonObject &answer, Result *result)
{
    // A missing code reads as 0, and the message goes through QVariant, so a numeric message still
    // arrives as text and a missing one as empty.
    result->code = answer.value(QStringLiteral("code")).toInt(0);
    result->message = answer.value(QStringLiteral("message")).toVariant().toString();
    result->response = answer;
}

// The body of a query about one task: its tag, and the account and token when there are any.
QJsonObject taskQueryBody(const QString &taskTag, const QString &account, const QString &userToken)
{
    QJsonObject body{{QStringLiteral("tasktag"), taskTag.trimmed()}};
    setIfNotBlank(&body, "account", account);
    setIfNotBlank(&body, "usertoken", userToken);
    return body;
}

} // namespace

// ---- creation ----

UserPayResult FileProcessService::requestUploadPoint(const CreateConvertTaskRequest &request,
                                                     UploadPointContext *context) const
{
    // A null context is refused before the file is looked at or anything is sent.
    if (!context)
        return failure(UserPayResult::InvalidInput, QStringLiteral("Output context is null."));
    const QFileInfo file(request.filePath);
    const qint64 size = file.size();
    // Multiplied in 64 bits so a large sliceSizeK cannot overflow int: 2048 K gives 2,097,152
    // bytes.
    const qint64 sliceBytes = qint64(request.sliceSizeK) * 1024;
    // Slices are read whole into memory and counted in an int: sizes beyond that are refused
    // before anything is sent.
    if (sliceBytes > INT_MAX)
        return failure(UserPayResult::InvalidInput, QStringLiteral("sliceSizeK is too large."));
    // Example: a 5,000,000-byte file in 2,097,152-byte slices needs 3 slices, two full and one of
    // 805,696 bytes.
    const qint64 sliceCount = FileSliceReader::sliceCountFor(size, sliceBytes);
    if (sliceCount > INT_MAX)
        return failure(UserPayResult::InvalidInput,
                       QStringLiteral("File has too many slices for sliceSizeK."));

    QJsonObject body;
    body.insert(QStringLiteral("tasktype"), request.taskType.trimmed());
    body.insert(QStringLiteral("limitsize"), request.limitSizeK);
    body.insert(QStringLiteral("slicesize"), request.sliceSizeK);
    // fileinfo is an array holding one object; size and count go through double, which holds
    // integers exactly up to 2^53.
    body.insert(QStringLiteral("fileinfo"),
                QJsonArray{QJsonObject{{QStringLiteral("filename"), file.fileName()},
                                       {QStringLiteral("filesize"), double(size)},
                                       {QStringLiteral("slicecount"), double(sliceCount)}}});
    body.insert(QStringLiteral("outext"), request.outExt.trimmed());
    if (!request.convertParams.isEmpty())
        body.insert(QStringLiteral("convertparm"), request.convertParams);
    setIfNotBlank(&body, "account", request.account);
    setIfNotBlank(&body, "usertoken", request.userToken);

    QJsonObject answer;
    // Time stamp 0 here, unlike the merge, which passes the server's stamp from this answer.
    const UserPayResult sent = sendSigned(QLatin1String(kUploadPointPath), body, request.clientIp,
                                          request.platTag, 0, request.requestTimeoutMs, &answer);
    if (sent.code != UserPayResult::Ok)
        return sent;
    // A null data pointer means only the answer's common code is checked; the fields are read from
    // the whole answer below.
    const UserPayResult checked = parseCommonResponse(answer, QStringLiteral("uploadpointpar"), nullptr);
    if (checked.code != UserPayResult::Ok)
        return checked;

    // The task's identity comes from the server, the rest from the local file and the request, so
    // the upload and the merge need nothing but this context.
    readUploadPointAnswer(answer, context);
    context->fileName = file.fileName();
    context->fileSize = size;
    context->sliceCount = int(sliceCount);
    context->sliceSizeBytes = int(sliceBytes);
    context->clientIp = request.clientIp;
    context->platTag = request.platTag;
    // Checked after the context is filled, so on this failure the caller's context is partly
    // written.
    if (context->taskTag.isEmpty() || context->taskToken.isEmpty() || context->timestamp <= 0)
        return failure(UserPayResult::Failed,
                       QStringLiteral("uploadpointpar response missing tasktag/tasktoken/timestamp."));
    return ok();
}

void FileProcessService::readUploadPointAnswer(const QJsonObject &answer, UploadPointContext *context)
{
    context->taskTag = answer.value(QStringLiteral("tasktag")).toString().trimmed();
    context->taskToken = answer.value(QStringLiteral("tasktoken")).toString().trimmed();
    const QJsonValue stamp = answer.value(QStringLiteral("timestamp"));
    // The stamp may arrive as a number or as text: 12.9 becomes 12, " 42 " becomes 42, and a
    // missing or non-numeric value becomes 0, which the check above then refuses, as it does any
    // negative stamp.
    if (stamp.isDouble()) {
        // A number beyond 64 bits has no integer value: it counts as no time stamp at all.
        const double seconds = stamp.toDouble();
        // 9.0e18 lies below the largest qint64, so the cast is always defined.
        context->timestamp = std::abs(seconds) < 9.0e18 ? qint64(seconds) : 0;
    } else {
        bool converted = false;
        const qint64 value = stamp.toString().trimmed().toLongLong(&converted);
        context->timestamp = converted ? value : 0;
    }
}

UserPayResult FileProcessService::uploadFileChunks(const CreateConvertTaskRequest &request,
                                                   const UploadPointContext &context, int *uploaded) const
{
    // Reset first so that, even when a later slice fails, the caller learns how many slices got
    // through.
    if (!uploaded)
        return failure(UserPayResult::InvalidInput, QStringLiteral("Output chunk counter is null."));
    *uploaded = 0;
    // The reader uses the size and slice size fixed at the upload point; a file that shrank since
    // then makes a read fail rather than send a short slice list.
    FileSliceReader reader(request.filePath, context.fileSize, context.sliceSizeBytes);
    if (!reader.open())
        return failure(UserPayResult::Failed,
                       QStringLiteral("Failed to open file for upload: %1").arg(request.filePath));
    // One buffer serves every slice, so memory stays at one slice.
    QByteArray slice;
    for (int i = 0; i < context.sliceCount; ++i) {
        if (isCancelled(request))
            return cancelled();
        // A failed read ends the upload at once; only network or server failures are retried.
        if (!reader.read(i, &slice))
            return failure(UserPayResult::Failed,
                           QStringLiteral("Failed to read chunk %1 from file.").arg(i));
        UserPayResult attempt;
        // chunkRetryCount counts extra tries: the default 2 allows up to 3 attempts of the same
        // slice.
        for (int tries = 0; tries <= request.chunkRetryCount; ++tries) {
            attempt = uploadSingleChunk(context, i, slice, request.requestTimeoutMs);
            if (attempt.code == UserPayResult::Ok)
                break;
        }
        // The outcome carries code 4, the slice index and the last attempt's reason, and keeps
        // that attempt's service code.
        if (attempt.code != UserPayResult::Ok)
            return failure(
                4, QStringLiteral("Chunk upload failed. index=%1, reason=%2").arg(i).arg(attempt.message),
                attempt.serviceCode);
        // Counted only after the server accepted the slice.
        ++*uploaded;
    }
    return ok();
}

UserPayResult FileProcessService::uploadSingleChunk(const UploadPointContext &context, int chunkIndex,
                                                    const QByteArray &bytes, int timeoutMs) const
{
    QJsonObject answer;
    // Built anew for each slice because the query carries the slice index.
    const QString url =
        buildUploadChunkUrl(buildRequestUrl(QLatin1String(kUploadChunkPath)), context, chunkIndex);
    // The slice is sent as the raw body; a transport failure returns as is, otherwise the server's
    // common code decides.
    const UserPayResult sent = postBinary(url, bytes, timeoutMs, &answer);
    if (sent.code != UserPayResult::Ok)
        return sent;
    return parseCommonResponse(answer, QStringLiteral("uploadpointfile"), nullptr);
}

UserPayResult FileProcessService::requestUploadMerge(const UploadPointContext &context, int timeoutMs) const
{
    // Only the tag and token go in the body; sendSigned adds the signing fields.
    const QJsonObject body{{QStringLiteral("tasktag"), context.taskTag},
                           {QStringLiteral("tasktoken"), context.taskToken}};
    QJsonObject answer;
    // The merge carries the server's own time stamp from the upload point, not the local clock.
    const UserPayResult sent = sendSigned(QLatin1String(kUploadMergePath), body, context.clientIp,
                                          context.platTag, context.timestamp, timeoutMs, &answer);
    if (sent.code != UserPayResult::Ok)
        return sent;
    return parseCommonResponse(answer, QStringLiteral("uploadpointmerge"), nullptr);
}

CreateConvertTaskResult FileProcessService::createConvertTask(const CreateConvertTaskRequest &request) const
{
    CreateConvertTaskResult result;
    // Copies the failing step's service code and message but keeps what is already filled in, such
    // as the task tag and slice counts.
    auto fail = [&result](const UserPayResult &step) {
        result.serviceCode = step.serviceCode;
        result.message = step.message;
        return result;
    };
    // Validation runs before the file is read or any request is sent.
    const UserPayResult valid = validateCreateRequest(request, nullptr);
    if (valid.code != UserPayResult::Ok)
        return fail(valid);

    UploadPointContext context;
    const UserPayResult point = requestUploadPoint(request, &context);
    if (point.code != UserPayResult::Ok)
        return fail(point);
    // Recorded as soon as the upload point succeeds, so a later failure still reports which task
    // was created and how many slices it needed.
    result.taskTag = context.taskTag;
    result.taskToken = context.taskToken;
    result.timestamp = context.timestamp;
    result.totalChunkCount = context.sliceCount;

    int uploaded = 0;
    const UserPayResult slices = uploadFileChunks(request, context, &uploaded);
    // Stored before the check so a failed upload reports the slices that did get through.
    result.uploadedChunkCount = uploaded;
    if (slices.code != UserPayResult::Ok)
        return fail(slices);

    // Checked once more after the last slice; for a file with no slices this is the only check
    // before the merge.
    if (isCancelled(request))
        return fail(cancelled());
    const UserPayResult merged = requestUploadMerge(context, request.requestTimeoutMs);
    if (merged.code != UserPayResult::Ok)
        return fail(merged);

    result.success = true;
    result.serviceCode = webapi::servicecode::Success;
    result.message = QStringLiteral("Create convert task success.");
    return result;
}

void FileProcessService::createConvertTaskAsync(const CreateConvertTaskRequest &request, QObject *receiver,
                                                std::function<void(const CreateConvertTaskResult &)> done)
{
    // The job works on its own copy, so the caller's request may go away; the shared cancel flag
    // stays alive with the copy. The lambda captures this, so the service has to outlive the job.
    const CreateConvertTaskRequest copy = request;
    startPoolJob(
        receiver, [this, copy] { return createConvertTask(copy); }, std::move(done));
}

// ---- queries ----

QueryTaskStateResult FileProcessService::queryTaskState(const QueryTaskStateRequest &request) const
{
    QueryTaskStateResult result;
    // A refused request is reported with the validator's service code and message, and nothing is
    // sent.
    if (!passed(validateQueryTaskStateRequest(request, nullptr), &result))
        return result;
    QJsonObject body = taskQueryBody(request.taskTag, request.account, request.userToken);
    // Both flags are sent only when nonzero, so the server's defaults apply otherwise.
    if (request.ifShowTxt != 0)
        body.insert(QStringLiteral("ifshowtxt"), request.ifShowTxt);
    if (request.isSchedule != 0)
        body.insert(QStringLiteral("isschedule"), request.isSchedule);
    QJsonObject answer;
    if (!passed(sendSigned(QLatin1String(kTaskStatePath), body, request.clientIp, request.platTag, 0,
                           request.requestTimeoutMs, &answer),
                &result))
        return result;
    // Once the request went through, the result comes only from the answer.
    return readTaskStateAnswer(answer);
}

QueryTaskStateResult FileProcessService::readTaskStateAnswer(const QJsonObject &answer)
{
    QueryTaskStateResult result;
    takeAnswer(answer, &result);
    // Success marks the task finished and TaskRunning asks for another poll; the two failure codes
    // leave both false and keep the server's message as it is, blank or not.
    switch (result.code) {
    case webapi::servicecode::Success:
        result.finished = true;
        break;
    case webapi::servicecode::TaskRunning:
        result.shouldPoll = true;
        break;
    case webapi::servicecode::TaskFailed1:
    case webapi::servicecode::TaskFailed2:
        break;
    default:
        // Only an unrecognised code gets a fallback message, and only when the server gave none.
        if (blank(result.message))
            result.message = QStringLiteral("taskstate returned unknown code.");
    }
    return result;
}

QueryTaskDownResult FileProcessService::queryTaskDown(const QueryTaskDownRequest &request) const
{
    QueryTaskDownResult result;
    if (!passed(validateQueryTaskDownRequest(request, nullptr), &result))
        return result;
    QJsonObject body = taskQueryBody(request.taskTag, request.account, request.userToken);
    // downtype and multiurl go out only when they differ from their defaults.
    if (request.downType != webapi::downtype::Default)
        body.insert(QStringLiteral("downtype"), request.downType);
    if (request.multiUrl != 0)
        body.insert(QStringLiteral("multiurl"), request.multiUrl);
    setIfNotBlank(&body, "bandname", request.bandName);
    QJsonObject answer;
    if (!passed(sendSigned(QLatin1String(kTaskDownPath), body, request.clientIp, request.platTag, 0,
                           request.requestTimeoutMs, &answer),
                &result))
        return result;
    return readTaskDownAnswer(answer);
}

QueryTaskDownResult FileProcessService::readTaskDownAnswer(const QJsonObject &answer)
{
    QueryTaskDownResult result;
    takeAnswer(answer, &result);
    // A Success code without a download address still counts as a failure, with its own message
    // replacing the server's.
    if (result.code == webapi::servicecode::Success) {
        result.downUrl = answer.value(QStringLiteral("downurl")).toString().trimmed();
        result.success = !result.downUrl.isEmpty();
        if (!result.success)
            result.message = QStringLiteral("taskdown success response missing downurl.");
    } else if (blank(result.message)) {
        result.message = QStringLiteral("taskdown failed.");
    }
    return result;
}

DeleteTaskResult FileProcessService::deleteTask(const DeleteTaskRequest &request) const
{
    DeleteTaskResult result;
    if (!passed(validateDeleteTaskRequest(request, nullptr), &result))
        return result;
    // Unlike the other queries, the deletion always sends account and token, even when blank.
    const QJsonObject body{{QStringLiteral("account"), request.account.trimmed()},
                           {QStringLiteral("usertoken"), request.userToken.trimmed()},
                           {QStringLiteral("tasktag"), request.taskTag.trimmed()}};
    QJsonObject answer;
    if (!passed(sendSigned(QLatin1String(kDeleteTaskPath), body, request.clientIp, request.platTag, 0,
                           request.requestTimeoutMs, &answer),
                &result))
        return result;
    return readDeleteTaskAnswer(answer);
}

DeleteTaskResult FileProcessService::readDeleteTaskAnswer(const QJsonObject &answer)
{
    DeleteTaskResult result;
    takeAnswer(answer, &result);
    // Only the Success code counts as deleted; every other code is a failure, with a fallback
    // message when the server gave none.
    result.success = result.code == webapi::servicecode::Success;
    if (!result.success && blank(result.message))
        result.message = QStringLiteral("deltask failed.");
    return result;
}

} // namespace user_pay
