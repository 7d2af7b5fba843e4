// Cloud conversion client: the request addresses and headers and the blocking libcurl transports.
#include "cloud/FileProcessService.h"

#include "cloud/FileProcessServiceInternal.h"
#include "core/BuildConfig.h"
#include "core/Log.h"
#include "webapi/BlockingHttp.h"
#include "webapi/RequestText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace user_pay {

using detail::failure;
using detail::ok;

namespace {

// Sent unchanged as the X-Version header of every request that commonHeaders builds.
const char kVersionHeader[] = "1.0.0.0";
// A conversion server answers with a few hundred bytes; a larger answer is not one of its.
const int kMaxAnswerBytes = 4 * 1024 * 1024;

} // namespace

// ---- addresses and headers ----

QString FileProcessService::buildRequestUrl(const QString &path) const
{
    // An absolute http or https address, in either case and after trimming, is used as it stands.
    // Anything else is taken as a path under the configured cloud host, always over https.
    const QString trimmed = path.trimmed();
    if (trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return trimmed;
    const QString base = QStringLiteral("https://") + platform::config::cloudHost().trimmed();
    if (trimmed.isEmpty())
        return base;
    return trimmed.startsWith(QLatin1Char('/')) ? base + trimmed : base + QLatin1Char('/') + trimmed;
}

QString FileProcessService::resolveDomainHeader(const QString &url) const
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.isValid() && !parsed.host().isEmpty()) {
        const int port = parsed.port();
        return port <= 0 ? parsed.host() : QStringLiteral("%1:%2").arg(parsed.host()).arg(port);
    }
    QString text = url.trimmed();
    if (text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        text = text.mid(8);
    else if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        text = text.mid(7);
    const int slash = text.indexOf(QLatin1Char('/'));
    return slash >= 0 ? text.left(slash) : text;
}

// Built anew for each call because X-Domain follows the target address. Product id, version and
// credits are the same for every request.
QList<QPair<QByteArray, QByteArray>> FileProcessService::commonHeaders(const QString &url) const
{
    return {{"X-Product", platform::config::webApiProductId().toUtf8()},
            {"X-Version", kVersionHeader},
            {"X-Credits", platform::config::webApiCredits().toUtf8()},
            {"X-Domain", resolveDomainHeader(url).toLocal8Bit()}};
}

// ---- transports ----

UserPayResult FileProcessService::postJson(const QString &url, const QJsonObject &body, int timeoutMs,
                                           QJsonObject *response) const
{
    // Checked before anything is serialised or sent, so a null output never leads to a network
    // call.
    if (!response)
        return failure(UserPayResult::InvalidInput, QStringLiteral("Output response object is null."));
    // The compact text is what goes on the wire; the masked copy below is only for the log.
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // The device id and the program's product key go with every signed body: the log shows that
    // they were sent, as it shows tokens, not what they are.
    QJsonObject shown = body;
    // Only string values are masked. A missing key or a value of another type is logged as it is.
    for (const QString &name : {QStringLiteral("deviceid"), QStringLiteral("productinfo")}) {
        if (shown.value(name).isString())
            shown.insert(name, app::maskToken(shown.value(name).toString()));
    }
    // Passing a non-null log body is what tells post that this is a text request whose body may be
    // logged.
    return post("[FileService][POST JSON]", url, text, QJsonDocument(shown).toJson(QJsonDocument::Compact),
                "Content-Type: application/json; charset=utf-8", timeoutMs, response);
}

// Uploads raw bytes; the log records only their count, never their content.
UserPayResult FileProcessService::postBinary(const QString &url, const QByteArray &body, int timeoutMs,
                                             QJsonObject *response) const
{
    if (!response)
        return failure(UserPayResult::InvalidInput, QStringLiteral("Output response object is null."));
    // The null QByteArray() is what post reads as the binary case.
    return post("[FileService][POST BIN]", url, body, QByteArray(), "Content-Type: application/octet-stream",
                timeoutMs, response);
}

// Shared by both kinds of request. It adds the headers and writes one masked log line, runs one
// blocking libcurl transfer into memory, then decodes the answer as a JSON object. A timeout or a
// network error returns Failed without decoding anything.
UserPayResult FileProcessService::post(const char *kind, const QString &url, const QByteArray &body,
                                       const QByteArray &logBody, const char *contentType, int timeoutMs,
                                       QJsonObject *response) const
{
    // Only a null log body, as postBinary passes, marks a binary request. postJson's compact JSON
    // text is not null, so its body is logged.
    const bool binary = logBody.isNull();
    webapi::BlockingRequest request;
    // Each common header becomes one header line through headerLine, ahead of the content type and
    // the empty Expect.
    for (const auto &header : commonHeaders(url))
        request.headers.push_back(
            webapi::headerLine(header.first.toStdString(), header.second.toStdString()));
    request.headers.push_back(contentType);
    // No "100 Continue" round trip before each slice: the server answers a POST in one go ("Name:"
    // with no value is libcurl's way to leave out a header it would add itself).
    request.headers.push_back("Expect:");

    // Built by concatenation: a URL's percent escapes must never be read as placeholders.
    const QString head = QLatin1String(kind);
    // The slice address carries the task's token, bodies and answers the user's token and account.
    // Each is cut to the log's bound before it is masked: an answer can be megabytes long.
    const QString logUrl = app::maskAddress(url);
    // Binary bodies are logged by size only; text bodies are logged as a bounded excerpt of the
    // masked copy.
    if (binary)
        TVX_LOG_INFO << head + QLatin1String(" url=") + logUrl + QLatin1String(" timeoutMs=") +
                            QString::number(timeoutMs) + QLatin1String(" bytes=") +
                            QString::number(body.size());
    else
        TVX_LOG_INFO << head + QLatin1String(" url=") + logUrl + QLatin1String(" timeoutMs=") +
                            QString::number(timeoutMs) + QLatin1String(" body=") + app::logExcerpt(logBody);

    // Filled only by the sink below; request.maxBodyBytes bounds how large the transfer lets the
    // answer grow.
    QByteArray answer;
    request.url = url.toStdString();
    // The transfer reads body through this raw pointer and length. body stays alive across the
    // call, because blockingTransfer returns only when the transfer ends.
    request.postData = body.constData();
    request.postLength = size_t(body.size());
    request.timeoutMs = timeoutMs;
    request.maxBodyBytes = kMaxAnswerBytes;
    // Each received piece is appended to answer, which lives on this stack frame for the whole
    // blocking call.
    request.sink = [&answer](const char *data, size_t size) {
        answer.append(data, int(size));
        return true;
    };
    const webapi::BlockingResult sent = webapi::blockingTransfer(request);

    // A timeout returns at once with its own message, and nothing received is decoded.
    if (sent.outcome == webapi::BlockingOutcome::TimedOut)
        return failure(UserPayResult::Failed, QStringLiteral("Request timeout: %1").arg(url));

    // Cut once to the log's bound and shared by the error line and the success line.
    const QString answerText = app::logExcerpt(answer);
    // Any other failed outcome is logged with the libcurl code and whatever partial answer came
    // back, then returned as a network error.
    if (!sent.ok()) {
        const QString errorText = QString::fromStdString(sent.error).trimmed();
        TVX_LOG_ERROR << head + QLatin1String(" network failed, url=") + logUrl + QLatin1String(" code=") +
                             QString::number(sent.curlCode) + QLatin1String(" error=") + errorText +
                             QLatin1String(" response=") + answerText;
        return failure(UserPayResult::Failed, QStringLiteral("Network error: %1").arg(errorText));
    }
    TVX_LOG_INFO << head + QLatin1String(" response, url=") + logUrl + QLatin1String(" body=") + answerText;

    // Reached only after a transfer that reports ok; the body still has to be a JSON object to
    // succeed.
    return decodeAnswer(answer, response);
}

// Only a JSON object counts. An empty body, malformed text, an array or a scalar all give Failed,
// and in each of those cases *response is left untouched.
UserPayResult FileProcessService::decodeAnswer(const QByteArray &body, QJsonObject *response)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return failure(UserPayResult::Failed,
                       QStringLiteral("Invalid JSON response: %1").arg(parseError.errorString()));
    *response = document.object();
    return ok();
}

// A code equal to the service's success code copies the whole answer into *data, when *data is
// given. Any other code fails with "<operation> failed: <message>" and carries that code. A
// missing or non-numeric code is read as 0 and compared like any other.
UserPayResult FileProcessService::parseCommonResponse(const QJsonObject &response, const QString &operation,
                                                      QJsonObject *data) const
{
    const int code = response.value(QStringLiteral("code")).toInt(0);
    if (code == webapi::servicecode::Success) {
        if (data)
            *data = response;
        return ok();
    }
    return failure(UserPayResult::Failed,
                   QStringLiteral("%1 failed: %2")
                       .arg(operation, response.value(QStringLiteral("message")).toVariant().toString()),
                   code);
}

// Signs body, posts it to path as resolved by buildRequestUrl, and returns the decoded answer. A
// signing failure is returned as it stands, and no request is made.
UserPayResult FileProcessService::sendSigned(const QString &path, const QJsonObject &body,
                                             const QString &clientIp, const QString &platTag,
                                             qint64 timestamp, int timeoutMs, QJsonObject *response) const
{
    // Filled by buildSignedPayload. Only an Ok code lets the request go out.
    UserPayResult signedResult;
    const QJsonObject payload = buildSignedPayload(body, clientIp, platTag, timestamp, &signedResult);
    if (signedResult.code != UserPayResult::Ok)
        return signedResult;
    return postJson(buildRequestUrl(path), payload, timeoutMs, response);
}

// For taskTag "t", timestamp 5, token "a+b" and chunk 3 the result is
// "<uploadUrl>?tasktag=t&timestamp=5&tasktoken=a%2Bb&fileindex=0&chunk=3". fileindex is always 0,
// and '?' is always added, so uploadUrl is taken as having no query of its own.
QString buildUploadChunkUrl(const QString &uploadUrl, const FileProcessService::UploadPointContext &context,
                            int chunkIndex)
{
    // Every value percent-encoded but the unreserved characters: a token's "+" or "&" reaches
    // the server as itself.
    const QPair<const char *, QString> items[] = {{"tasktag", context.taskTag},
                                                  {"timestamp", QString::number(context.timestamp)},
                                                  {"tasktoken", context.taskToken},
                                                  {"fileindex", QStringLiteral("0")},
                                                  {"chunk", QString::number(chunkIndex)}};
    QByteArray query;
    for (const auto &item : items) {
        if (!query.isEmpty())
            query += '&';
        // Keys are plain ASCII and go in as they are; only the values are encoded.
        query += QByteArray(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    // Percent-encoded output is pure ASCII, so reading it as Latin-1 loses nothing.
    return uploadUrl + QLatin1Char('?') + QString::fromLatin1(query);
}

} // namespace user_pay
