// Request channel of the web client: worker loop, signed POST, server-time GET. The host probe
// is in curlhttpProbe.cpp.
#include "webapi/curlhttp.h"

#include "webapi/curlhttpInternal.h"

#include "core/BuildConfig.h"
#include "webapi/CallTypes.h"
#include "webapi/DebugOutput.h"
#include "webapi/Md5.h"
#include "webapi/RequestText.h"
#include "webapi/WideText.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>

namespace {

// Delivered by loop() instead of a body when the transfer failed or brought nothing; which text
// goes out depends only on whether the channel has the wide callback.
const char kNoAnswer[] = "{\"code\":-1}";
const char kNoAnswerWide[] = "{\"code\":0}";
// Content type of the form posts, the server-time GET, downloads and both stages of a statistics
// GET.
const char kFormType[] = "Content-Type:application/x-www-form-urlencoded;charset:utf-8";

// Guards g_headers: the probe and the setters write under it, and headerList() reads a copy
// through headerValues().
std::mutex g_headerMutex;
// Fields in HeaderValues order (product, domain, version, credits, channel); these initial values
// hold until updateHeaderValues or a setter replaces them.
curlhttp::HeaderValues g_headers{"0", "0", "0", "0", "windows"};

} // namespace

namespace curlhttp_internal {

void debugLine(const char *operation, const std::string &message)
{
    webapi::debugOutput(std::string("[WEBINTERFACE][") + operation + "] " + message + "\n");
}

// Builds one request's header list: the content type if given, then the five X- lines from a
// locked snapshot of the shared values. The caller owns the result; prepare() and finishTransfer()
// free it with curl_slist_free_all.
curl_slist *headerList(const char *contentType, const std::string *domain)
{
    curlhttp::HeaderValues h = curlhttp::headerValues();
    // A probe passes its own host so that X-Domain names it, without touching the shared value
    // that other requests read.
    if (domain)
        h.domain = *domain;
    curl_slist *list = nullptr;
    if (contentType)
        list = curl_slist_append(list, contentType);
    // The values come from configuration and the probed host: a line break in one must not
    // start a header of its own.
    using webapi::headerLine;
    const std::string lines[] = {headerLine("X-Product", h.productId), headerLine("X-Domain", h.domain),
                                 headerLine("X-Version", h.softVersion), headerLine("X-Credits", h.credits),
                                 headerLine("X-Channel", h.channel)};
    for (const std::string &line : lines) {
        // curl_slist_append returns null on failure and leaves the list as it was, so a failed
        // line is skipped and the lines already added are kept rather than lost.
        if (curl_slist *grown = curl_slist_append(list, line.c_str()))
            list = grown;
    }
    return list;
}

void applyTls(CURL *easy)
{
    // The configuration can turn off both peer and host checks; otherwise the value 2 makes
    // libcurl check that the certificate names the host.
    const bool insecure = platform::config::webApiInsecureTls();
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
    // An empty setting keeps libcurl's default authority store; libcurl copies string options, so
    // the local string may end with this call.
    const std::string caFile = platform::config::webApiCaFile().toStdString();
    if (!caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
}

void applyCommon(CURL *easy)
{
    // Re-applied after every curl_easy_reset in prepare(), since the reset clears them; the
    // protocol list limits URLs to plain and TLS HTTP.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
}

void updateHeaderValues(const std::string &host, const std::string &productId, const std::string &version,
                        const std::string &credits, const std::string &channel)
{
    std::lock_guard<std::mutex> lock(g_headerMutex);
    const bool log = webapi::g_detailedLog.load();
    // Assigns the slot and, with detailed logging on, writes the new value to the debug output; it
    // runs under g_headerMutex, taken above.
    auto update = [log](std::string &slot, const char *label, const std::string &v) {
        slot = v;
        if (log)
            debugLine("checkAvailableDomain", std::string(label) + v);
    };
    // Non-numeric or non-positive IDs and versions are ignored: with version "abc", atoi gives 0
    // and the previous version stays. The domain is always replaced; credits and channel are
    // replaced only when they are not "0".
    if (std::atoi(productId.c_str()) > 0)
        update(g_headers.productId, "Updata ProductID:", productId);
    update(g_headers.domain, "Updata Domain:", host);
    if (std::atoi(version.c_str()) > 0)
        update(g_headers.softVersion, "Updata SoftVersion:", version);
    if (credits != "0")
        update(g_headers.credits, "Updata Credits:", credits);
    if (channel != "0")
        update(g_headers.channel, "Updata Channel:", channel);
}

} // namespace curlhttp_internal

using namespace curlhttp_internal;

void webapiGlobalInit()
{
    // Every channel's start() calls this; only the first call does the setup, and concurrent
    // callers wait until it has ended.
    static std::once_flag once;
    std::call_once(once, [] {
        // A peer closing mid-write must not kill the process; libcurl is told not to use
        // signals itself (CURLOPT_NOSIGNAL) since channels run on their own threads.
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// Namespace-scope definition of the static constexpr array, which rules before C++17 require
// because startSecondStage odr-uses it.
constexpr char curlhttp::kStatsSignPrefix[];

curlhttp::curlhttp(void *userData_, int callType, WebInterfaceCallback callback_, int objectID_)
    : objectID(objectID_), callbackType(callType), callback(callback_), userData(userData_)
{
    // start() runs after every member is initialised, so the worker thread never sees a half-built
    // channel; the entry fixes run or runw for the channel's life.
    start(&curlhttp::httpthread);
}

curlhttp::curlhttp(void *userData_, int callType, WebInterfaceCallbackW callback_, int objectID_)
    : objectID(objectID_), callbackType(callType), wideCallback(callback_), userData(userData_)
{
    start(&curlhttp::httpthreadw);
}

void curlhttp::start(void (*entry)(curlhttp *))
{
    webapiGlobalInit();
    // A failed handle does not stop the thread from starting: the loop then reports each request
    // as failed instead of transferring it.
    multi = curl_multi_init();
    easy = curl_easy_init();
    // Lets transfers share one HTTP/2 connection; CURLOPT_PIPEWAIT in prepare() asks POSTs to wait
    // for such a connection.
    if (multi)
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    try {
        m_thread = std::thread(entry, this);
        // Set only after the thread exists, so tryClaim refuses every request of a channel whose
        // thread could not be made.
        m_threadStarted = true;
    } catch (const std::system_error &e) {
        debugLine("curlhttp", std::string("worker thread could not start: ") + e.what());
    }
}

curlhttp::~curlhttp()
{
    // Order matters: stop and wake end the worker's wait, and joining before any cleanup keeps the
    // loop off freed handles; the easy handle leaves the multi before either is cleaned up, and
    // the header list it points at is freed last.
    stop.store(true);
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (multi && easy)
        curl_multi_remove_handle(multi, easy);
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
    curl_slist_free_all(m_headers);
}

void curlhttp::setObjectID(int id)
{
    objectID.store(id);
}

bool curlhttp::tryClaim()
{
    // Fails while a request is pending or another holder has the channel: only idle turns into
    // claimed, in one compare-and-swap.
    if (!m_threadStarted || stop.load())
        return false;
    int expected = kIdle;
    return m_state.compare_exchange_strong(expected, kClaimed);
}

void curlhttp::release()
{
    int expected = kClaimed;
    // Moves only claimed back to idle, so a release after the holder has already issued its
    // request leaves the pending state alone.
    m_state.compare_exchange_strong(expected, kIdle);
}

bool curlhttp::claimForRequest(bool claimed)
{
    // A stopping channel takes no request and gives back a claim already held.
    if (stop.load()) {
        if (claimed)
            release();
        return false;
    }
    // With claimed true the caller must still hold the claim from tryClaim; otherwise the channel
    // tries to claim itself, so unclaimed calls fail while it is busy.
    return claimed ? m_state.load() == kClaimed : tryClaim();
}

void curlhttp::prepare(const Request &r, curl_slist *headers)
{
    // Runs while the channel is claimed and before the state turns pending, so the worker never
    // reads these members while they change. The previous header list is freed and the new one,
    // now owned by the channel, takes its place.
    m_response.clear();
    curl_slist_free_all(m_headers);
    m_headers = headers;
    m_finished = r.finished;
    m_writeTarget = r.writeTarget;
    body = r.postBody;
    // Without handles the request is still recorded, so the loop reports it as failed and
    // finishTransfer frees its headers.
    if (!multi || !easy)
        return;
    // The reset clears every option of the reused handle, so nothing of the previous request, such
    // as a download's write function or a POST flag, carries over.
    curl_easy_reset(easy);
    applyCommon(easy);
    applyTls(easy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);
    // Downloads write through the caller's function with a 131072-byte (128 KiB) receive buffer;
    // other requests collect the body in m_response through response().
    if (r.write) {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, r.write);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, r.writeTarget);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 131072L);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &curlhttp::response);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &m_response);
    }
    // The same limit bounds the whole transfer and, separately, the connect phase.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, r.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, r.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_URL, r.url);
    // Only downloads follow redirects: at most 10, and only to http or https.
    if (r.followRedirects) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (body) {
        // libcurl reads the body in place: it stays where the caller keeps it until the
        // transfer has ended.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // Without an explicit length libcurl takes the body up to its terminating zero;
        // v4post_data passes one so that its data may contain zero bytes.
        if (r.postLength >= 0)
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.postLength));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    }
    // The handle stays in the multi until finishTransfer or the statistics branch of loop()
    // removes it.
    curl_multi_add_handle(multi, easy);
}

bool curlhttp::issue(const Request &r, bool claimed)
{
    if (!claimForRequest(claimed))
        return false;
    if (webapi::g_detailedLog.load()) {
        debugLine(r.operation, "CallBack Type:" + std::to_string(callbackType) +
                                   " ObjectID:" + std::to_string(objectID.load()));
        debugLine(r.operation, std::string("pszUrl: ") + r.url);
        if (r.postBody && r.postLength >= 0)
            debugLine(r.operation, "nDataLen: " + std::to_string(r.postLength));
        else if (r.postBody && r.logBody)
            debugLine(r.operation, std::string("pszData: ") + r.postBody);
    }
    // Options and headers are set first, then the state turns pending, then the worker is woken,
    // so the worker only sees a fully prepared request.
    prepare(r, headerList(r.contentType));
    m_state.store(kPending);
    wake();
    return true;
}

bool curlhttp::v4post(const char *url, const char *postBody, bool claimed)
{
    // A null body becomes an empty one, so the request is still a POST; only getservertime and
    // download send a GET, as they pass no body.
    return issue({"v4post", url, "Content-Type:application/json", platform::config::webApiRequestTimeoutMs(),
                  postBody ? postBody : ""},
                 claimed);
}

bool curlhttp::getservertime(const char *url, bool claimed)
{
    return issue({"getservertime", url, kFormType, platform::config::webApiServerTimeTimeoutMs()}, claimed);
}

bool curlhttp::post(const char *url, const char *postBody, bool claimed)
{
    return issue(
        {"post", url, kFormType, platform::config::webApiRequestTimeoutMs(), postBody ? postBody : ""},
        claimed);
}

bool curlhttp::posthttps(const char *url, const char *postBody, bool claimed)
{
    return issue(
        {"posthttps", url, kFormType, platform::config::webApiRequestTimeoutMs(), postBody ? postBody : ""},
        claimed);
}

bool curlhttp::postjson(const char *url, const char *postBody, bool claimed)
{
    return issue({"postjson", url, "Content-Type:application/json;charset:utf-8",
                  platform::config::webApiRequestTimeoutMs(), postBody ? postBody : ""},
                 claimed);
}

bool curlhttp::postV4GBK(const char *url, const char *postBody, bool claimed)
{
    return issue({"postV4GBK", url, "Content-Type:application/json;charset=GBK",
                  platform::config::webApiRequestTimeoutMs(), postBody ? postBody : ""},
                 claimed);
}

bool curlhttp::v4post_data(const char *url, const char *data, int length, bool claimed)
{
    Request r{"v4post_data", url, "Content-Type:application/octet-stream",
              platform::config::webApiDataTimeoutMs(), data ? data : ""};
    // The explicit length lets zero bytes through and makes issue() log the length instead of the
    // data; a negative length is sent as 0, and null data as an empty body.
    r.postLength = data ? std::max(length, 0) : 0;
    return issue(r, claimed);
}

bool curlhttp::download(const char *url, curl_write_callback write, void *target, DownloadFinished finished,
                        bool claimed)
{
    // No body, so this is a GET; the bytes go to the caller's write function, which leaves
    // m_response empty.
    Request r{"download", url, kFormType, platform::config::webApiDownloadTimeoutMs()};
    r.write = write;
    r.writeTarget = target;
    r.finished = finished;
    r.followRedirects = true;
    return issue(r, claimed);
}

bool curlhttp::get(const char *url, const char *sign, const char *header1, const char *header2,
                   const char *header3, const char *header4, const char *header5, const char *header6,
                   const char *header7, const char *header8, const char *header9, const char *header10,
                   bool claimed)
{
    if (!claimForRequest(claimed))
        return false;
    if (webapi::g_detailedLog.load()) {
        debugLine("get", "CallBack Type:" + std::to_string(callbackType) +
                             " ObjectID:" + std::to_string(objectID.load()));
        debugLine("get", std::string("pszUrl: ") + (url ? url : ""));
    }
    auto text = [](const char *t) { return std::string(t ? t : ""); };
    // Copied into members because the second stage is built later on the worker thread and the
    // caller's pointers are not kept; null arguments become empty strings.
    statsUrl = text(url);
    statsSign = text(sign);
    statsHeaders = {text(header1), text(header2), text(header3), text(header4), text(header5),
                    text(header6), text(header7), text(header8), text(header9), text(header10)};
    // Marks the next completed transfer as the time answer; loop() starts the second stage from it
    // only for statistics call types.
    secondStageDone = false;
    // The first stage is a GET of serverTimeUrl, set through setServerTimeUrl; the url argument
    // waits in statsUrl for the second stage.
    prepare(
        {"getservertime", serverTimeUrl.c_str(), kFormType, platform::config::webApiServerTimeTimeoutMs()},
        headerList(kFormType));
    m_state.store(kPending);
    wake();
    return true;
}

std::string curlhttp::statsTimeText(const std::string &answer)
{
    // A 30-character answer gives characters 18 to 27. The 11-character no-answer text of a failed
    // time request yields an empty time text.
    return answer.size() > 22 ? answer.substr(answer.size() - 12, 10) : std::string();
}

void curlhttp::startSecondStage(const std::string &timeText)
{
    // 33 bytes hold 32 hex digits and a terminating zero. The sign value is the digest of prefix
    // plus time, followed by the time itself, so ten time characters give a 42-character value.
    char digest[33] = {};
    Md5(digest, (std::string(kStatsSignPrefix) + timeText).c_str());
    const std::string signLine = webapi::headerLine("sign", digest + timeText);
    // Second-stage headers: content type, the five X- lines, the sign line, then the ten caller
    // lines in order; a failed append skips its line as in headerList.
    curl_slist *headers = headerList(kFormType);
    if (curl_slist *grown = curl_slist_append(headers, signLine.c_str()))
        headers = grown;
    for (const std::string &line : statsHeaders) {
        if (curl_slist *grown = curl_slist_append(headers, line.c_str()))
            headers = grown;
    }
    // prepare() frees the first stage's header list and takes this one; loop() removed the handle
    // from the multi just before, so adding it again is allowed.
    prepare({"get", statsUrl.c_str(), kFormType, platform::config::webApiStatsTimeoutMs()}, headers);
}

void curlhttp::setProductID(const std::string &productId)
{
    std::lock_guard<std::mutex> lock(g_headerMutex);
    g_headers.productId = productId;
}

void curlhttp::Md5(char *out, const char *text)
{
    // text must be zero-terminated; out needs room for the hex digest and its terminator, 33 bytes
    // as startSecondStage provides.
    webapi::md5Hex(text, std::strlen(text), out);
}

std::wstring curlhttp::Utf8ToUnicode(std::string text)
{
    return webapi::utf8ToWide(text);
}

size_t curlhttp::response(char *data, size_t size, size_t count, void *target)
{
    const size_t total = size * count;
    auto *text = static_cast<std::string *>(target);
    // Keeps only the bytes before a zero but reports the whole chunk as taken, so the transfer
    // goes on: a chunk "ab\0cd" appends "ab" and returns 5, and later chunks are still appended.
    const void *nul = std::memchr(data, '\0', total);
    const size_t keep = nul ? size_t(static_cast<const char *>(nul) - data) : total;
    if (text->size() + keep > kMaxAnswerBytes)
        return 0; // aborts the transfer; the caller sees a failure, not a truncated answer
    text->append(data, keep);
    return total;
}

size_t curlhttp::writeDomainResponse(char *data, size_t size, size_t count, void *target)
{
    const size_t total = size * count;
    auto *text = static_cast<std::string *>(target);
    // Keeps every byte, zeros included, and aborts once the text would pass 64 KiB.
    if (text->size() + total > 64 * 1024)
        return 0; // a probe answer's headers are a few hundred bytes
    text->append(data, total);
    return total;
}

void curlhttp::httpthread(curlhttp *self)
{
    self->run();
}

void curlhttp::httpthreadw(curlhttp *self)
{
    self->runw();
}

// The two loops differ only in the callback they deliver to, which the channel fixed at
// construction; deliver() makes that choice.
void curlhttp::run()
{
    loop();
}

void curlhttp::runw()
{
    loop();
}

template <typename F> void curlhttp::guarded(const char *operation, F &&call) const
{
    // A caller's exception must not end the worker thread (and with it the process): it is
    // logged here and the channel goes on with its next request.
    try {
        call();
    } catch (const std::exception &e) {
        debugLine(operation, "CallBack Type:" + std::to_string(callbackType) + " threw: " + e.what());
    } catch (...) {
        debugLine(operation, "CallBack Type:" + std::to_string(callbackType) + " threw");
    }
}

void curlhttp::deliver(const std::string &answer, int answerObjectID)
{
    if (stop.load())
        return;
    const char *tag = wideCallback ? "runw" : "run";
    // The debug lines appear only when a callback will hear the answer and detailed logging is on.
    if ((callback || wideCallback) && webapi::g_detailedLog.load()) {
        debugLine(tag, "CallBack Type:" + std::to_string(callbackType) +
                           " ObjectID:" + std::to_string(answerObjectID));
        debugLine(tag, "CallBack Data:" + answer);
    }
    // Runs the one callback the channel has; the wide one receives the answer converted from
    // UTF-8.
    guarded(tag, [&] {
        if (wideCallback)
            wideCallback(userData, callbackType, answerObjectID, webapi::utf8ToWide(answer));
        else if (callback)
            callback(userData, callbackType, answerObjectID, answer);
    });
}

void curlhttp::loop()
{
    active.store(true);
    running = 0;
    while (!stop.load()) {
        {
            // Idle: nothing to poll until a request or the stop comes. The lock pairs with
            // wake(), so a request made between the test and the wait is not missed.
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wake.wait(lock, [this] { return stop.load() || m_state.load() == kPending; });
        }
        // Each pass waits 20 ms before polling: while a transfer runs, the continue below returns
        // to the wait, whose condition still holds, so the transfer is driven about every 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stop.load())
            break;
        // A wake can come from a stop or a claim; only a pending request is worked on.
        if (m_state.load() != kPending)
            continue;
        bool failed = !multi || !easy;
        if (!failed) {
            // Drives the transfer without blocking; running above zero means it has not ended yet.
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                failed = true;
            } else if (running > 0) {
                continue;
            } else {
                int queued = 0;
                // Drains every queued message; any transfer that ended with an error marks the
                // request failed.
                while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
                    if (msg->msg == CURLMSG_DONE && msg->data.result != CURLE_OK)
                        failed = true;
                }
            }
        }
        // Told before the answer, with complete true only without error and with a 2xx status;
        // status stays 0 when no response came, which counts as incomplete. Cleared so that it is
        // called once per download.
        if (m_finished) {
            long status = 0;
            if (easy)
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            guarded("finished", [&] { m_finished(m_writeTarget, !failed && status >= 200 && status < 300); });
            m_finished = nullptr;
        }
        // A broken transfer never passes on a partial body.
        if (failed || m_response.empty())
            m_response = wideCallback ? kNoAnswerWide : kNoAnswer;
        // A statistics event goes on from its time answer to its own request without the
        // channel ever showing idle in between.
        if (!secondStageDone && webapi::calltype::isStatistics(callbackType) && !stop.load()) {
            deliver(m_response, objectID.load());
            if (multi && easy)
                curl_multi_remove_handle(multi, easy);
            const std::string timeText = statsTimeText(m_response);
            // Set before the second stage starts, so its answer takes the normal path below. The
            // state stays pending throughout, so the loop polls the new transfer and no caller can
            // claim the channel meanwhile.
            secondStageDone = true;
            startSecondStage(timeText);
            continue;
        }
        // The channel is free before its answer is told, so that the one who hears it may send
        // the next request of its kind at once (a request the user repeated meanwhile). The
        // answer and its tag are this transfer's own: the next request may set the channel's.
        const std::string answer = std::move(m_response);
        const int answerObjectID = objectID.load();
        finishTransfer();
        deliver(answer, answerObjectID);
    }
    active.store(false);
}

void curlhttp::wake()
{
    {
        // Taking and dropping the lock orders this notify after a waiter that has already tested
        // its condition; notifying outside the lock lets the woken thread take the mutex at once.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
    }
    m_wake.notify_all();
}

void curlhttp::finishTransfer()
{
    if (multi && easy)
        curl_multi_remove_handle(multi, easy);
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    body = nullptr;
    m_writeTarget = nullptr;
    // Idle is stored last, after the handle has left the multi and the headers are freed, so a
    // request claimed the moment the state turns idle finds nothing of this one left.
    m_state.store(kIdle);
}

curlhttp::HeaderValues curlhttp::headerValues()
{
    std::lock_guard<std::mutex> lock(g_headerMutex);
    // Returns a copy, so callers read one consistent set of values without holding the lock.
    return g_headers;
}

void curlhttp::setDomainHeader(const std::string &host)
{
    std::lock_guard<std::mutex> lock(g_headerMutex);
    g_headers.domain = host;
}
