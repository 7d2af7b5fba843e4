// The client's further request families against the loopback server: every entry point at
// interface versions 1 and 4, the two-stage statistics GET, the download, the wide interface.
#include "CallbackRecorder.h"
#include "TestSupport.h"
#include "WebApiTestServer.h"
#include "webapi/DownloadFile.h"
#include "webapi/RequestText.h"
#include "webapi/WebInterface.h"
#include "webapi/WideText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using tvxtest::WebApiTestServer;

namespace {

// One answer as it reached wideCallback: the call type and object id it was tagged with, and the
// wide response text. Only wideOnlyClient connects this callback, so only that test fills the
// list.
struct WideAnswer
{
    int callType;
    int objectID;
    std::wstring response;
};
// Guards g_wide, so appends made by wideCallback never overlap with the copies taken by
// wideAnswers while the test polls.
std::mutex g_wideMutex;
// Nothing in this file clears the list, unlike the narrow recorder that init() clears.
// wideOnlyClient can index it from 0 only because it is the one test that connects wideCallback.
std::vector<WideAnswer> g_wide;

// Has the signature connectW takes; the first argument is ignored. Answers are appended in arrival
// order, which wideOnlyClient relies on when it reads the third entry.
void wideCallback(void *, int callType, int objectID, std::wstring response)
{
    std::lock_guard<std::mutex> lock(g_wideMutex);
    g_wide.push_back({callType, objectID, std::move(response)});
}

// Returns a copy taken under the lock, so callers can iterate and index it without holding the
// mutex. The waitUntil loops call it again on every poll.
std::vector<WideAnswer> wideAnswers()
{
    std::lock_guard<std::mutex> lock(g_wideMutex);
    return g_wide;
}

// The sign line and the ten lines of the device description, in order and each present.
bool sendsEveryStatisticsLine(const QJsonObject &request)
{
    // Rebuilds the header names in the order the server logged them in "header_order".
    QStringList order;
    for (const QJsonValue &name : request["header_order"].toArray())
        order << name.toString();
    // Eleven names: the sign line followed by the ten device-description lines, in the order they
    // must appear on the wire.
    const QStringList expected = {"sign",          "distinct_id",     "os",
                                  "os_version",    "device_id",       "screen_height",
                                  "screen_width",  "mac_address",     "install_filename",
                                  "software_name", "software_version"};
    // Other headers may come before "sign", but the eleven must follow it as one unbroken run.
    // With "sign" at index 3, order.mid(3, 11) must equal the list exactly. If fewer than eleven
    // names remain, mid returns a shorter list and the comparison fails. A missing "sign" gives -1
    // and fails too.
    const int at = int(order.indexOf("sign"));
    if (at < 0 || order.mid(at, expected.size()) != expected) {
        // Prints the order actually received, so a failure shows which line is missing or out of
        // place.
        qWarning() << "header lines sent:" << order;
        return false;
    }
    return true;
}

// Every client made here has device id "dev1", language "zh-cn" and product id "101". The body and
// header checks below compare against these: "dev1" appears as uuid, machine_code, deviceid and
// mac_address. connect() registers the recorder's narrow callback; without it no answer would be
// recorded and answered() would time out.
std::unique_ptr<WebInterface> makeClient()
{
    auto client =
        std::make_unique<WebInterface>(nullptr, "dev1", "www.kestrane.example", "Tavrixo", "1.0.0.0", "zh-cn",
                                       "101", "00112233445566778899aabbccddeeff", "windows");
    client->connect(&CallbackRecorder::callback);
    return client;
}

// Polls the recorder until some answer carries this object id, and returns false when the timeout
// ends first. init() clears the recorder before each test, so only answers from the current test
// can match.
bool answered(int objectID, int timeoutMs = 8000)
{
    return tvxtest::waitUntil(
        [&] {
            for (const RecordedAnswer &a : CallbackRecorder::instance().answers()) {
                if (a.objectID == objectID)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

// One entry point: what it is called with, and where it must land at each interface version
// (an empty path: nothing is sent at that version).
struct EntryPoint
{
    // Used both as the data-row name and for failure output.
    const char *name;
    // An empty path marks a call that must be refused at version 1. SetPassword is the only such
    // row.
    const char *pathV1;
    const char *pathV4;
    // Returns the client call's result: the tests expect 0 when the request was started and 1 when
    // it was refused.
    std::function<int(WebInterface &, int objectID)> send;
};

// Holds '&', '=' and a space, each of which must be percent-encoded to keep one form value.
// exactBodies expects it as "a%26b%3Dc%20d".
const char kMeta[] = "a&b=c d"; // must stay one value in a form body

// Rows whose two paths are equal are the calls that land on the same path whatever the interface
// version. The table order fixes each row's index, and everyEntryPoint turns that index into the
// object id.
std::vector<EntryPoint> entryPoints()
{
    return {
        {"V4Register", "/api/v4/register", "/api/v4/register",
         [](WebInterface &w, int id) { return w.V4Register("86-138", "pw", "1234", "", id); }},
        {"V4Login", "/api/v4/login", "/api/v4/login",
         [](WebInterface &w, int id) { return w.V4Login("86-138", "pw", id); }},
        {"V4ResetPassword", "/api/v4/forgetpwd", "/api/v4/forgetpwd",
         [](WebInterface &w, int id) { return w.V4ResetPassword("86-138", "pw", "1234", "ab", id); }},
        {"V4EditPassword", "/api/v4/changepwd", "/api/v4/changepwd",
         [](WebInterface &w, int id) { return w.V4EditPassword("86-138", "tok", "old", "new", id); }},
        {"V4SetPassword", "/api/v4/setpwd", "/api/v4/setpwd",
         [](WebInterface &w, int id) { return w.V4SetPassword("86-138", "tok", "pw", id); }},
        {"V4ChangeNickname", "/api/v4/changenick", "/api/v4/changenick",
         [](WebInterface &w, int id) { return w.V4ChangeNickname("86-138", "tok", "小明", id); }},
        {"V4BindPhone", "/api/v4/bindaccount", "/api/v4/bindaccount",
         [](WebInterface &w, int id) { return w.V4BindPhone("a@b", "tok", "86-139", "1234", "", -1, id); }},
        {"V4WeChatLoginFZ", "/api/v4/wechatguid", "/api/v4/wechatguid",
         [](WebInterface &w, int id) { return w.V4WeChatLoginFZ(id); }},
        {"SafeRegister", "/api/v4/safregister", "/api/v4/safregister",
         [](WebInterface &w, int id) { return w.SafeRegister("86-138", "pw", "1234", id); }},
        {"SafeBindPhone", "/api/v4/safbindaccount", "/api/v4/safbindaccount",
         [](WebInterface &w, int id) { return w.SafeBindPhone("86-13800138000", "tok", "b", "1", "", id); }},
        {"SafeResetPassword", "/api/v4/safforgetpwd", "/api/v4/safforgetpwd",
         [](WebInterface &w, int id) { return w.SafeResetPassword("86-138", "pw", "1234", id); }},
        {"V4_LenvoeLogin", "/api/v4/loginlenovo", "/api/v4/loginlenovo",
         [](WebInterface &w, int id) { return w.V4_LenvoeLogin("acc-tok", id); }},
        {"Login", "/api/v2/login", "/api/v4/login",
         [](WebInterface &w, int id) { return w.Login(kMeta, "", id); }},
        {"WeChatLogin", "/api/weixinguid", "/api/v4/wechatguid",
         [](WebInterface &w, int id) { return w.WeChatLogin(id); }},
        {"QQlogin", "/api/weixinguid", "/api/v4/wechatguid",
         [](WebInterface &w, int id) { return w.QQlogin(id); }},
        {"GetLoginState", "/api/weixinreceipt", "/api/v4/wechatstate",
         [](WebInterface &w, int id) { return w.GetLoginState("g-1", id); }},
        {"PhoneCodeLogin", "/api/getphoneloginin", "/api/v4/loginquick",
         [](WebInterface &w, int id) { return w.PhoneCodeLogin("86-138", "1234", "ab", id); }},
        {"Register", "/api/v2/register", "/api/v4/register",
         [](WebInterface &w, int id) { return w.Register("86-138", "pw", "1234", "ab", id); }},
        {"ResetPassword", "/api/v2/forgetpwd", "/api/v4/forgetpwd",
         [](WebInterface &w, int id) { return w.ResetPassword("86-138", "pw", "1234", "ab", id); }},
        {"GetUserInfo", "/api/getprofile", "/api/v4/memprofile",
         [](WebInterface &w, int id) { return w.GetUserInfo("86-138", "key", id); }},
        {"GetPhoneCheckCode", "/api/v2/checkcode", "/api/v4/smsverify",
         [](WebInterface &w, int id) { return w.GetPhoneCheckCode("a@b", "ab", "1", "86-139", "tok", id); }},
        {"GetImgCheckCode", "/api/imageverify", "/api/v4/imgverify",
         [](WebInterface &w, int id) { return w.GetImgCheckCode(120, 40, 4, 18, "png", id); }},
        {"CheckAccount", "/api/v2/getpwd", "/api/v2/getpwd",
         [](WebInterface &w, int id) { return w.CheckAccount("86-138", "1234", "ab", id); }},
        {"EditPassword", "/api/v2/setpwd", "/api/v4/changepwd",
         [](WebInterface &w, int id) { return w.EditPassword("86-138", "old", "new", "key", "1", id); }},
        {"SetPassword", "", "/api/v4/setpwd",
         [](WebInterface &w, int id) { return w.SetPassword("86-138", "tok", "pw", id); }},
        {"BindPhone", "/api/v4/bindaccount", "/api/v4/bindaccount",
         [](WebInterface &w, int id) { return w.BindPhone("86-138", "tok", "86-139", "1234", "", id); }},
        {"V4VoiceToTextUploadTask", "/api/v4/uploadpar", "/api/v4/uploadpar",
         [](WebInterface &w, int id) {
             // The empty fourth argument should show up in the body as an empty account;
             // exactBodies checks this through callType 66.
             return w.V4VoiceToTextUploadTask("a.mp4", "zh", "en", "", "tok", id);
         }},
        {"V4VoiceConvertTextQueryStatus", "/api/v4/taskstate", "/api/v4/taskstate",
         [](WebInterface &w, int id) {
             // The task tag contains a space, so the signed JSON body must carry it unchanged.
             return w.V4VoiceConvertTextQueryStatus("tag 1", "86-138", "tok", id);
         }},
        {"V4VoiceConvertTextTaskDown", "/api/v4/taskdown", "/api/v4/taskdown",
         [](WebInterface &w, int id) { return w.V4VoiceConvertTextTaskDown("tag", "", "", id); }},
        {"V4VoiceToTextUploadFile", "/api/v4/uploadfile", "/api/v4/uploadfile",
         [](WebInterface &w, int id) {
             // Five bytes with two zeros among them. sizeof gives 5, so the zeros are counted in
             // the length. everyEntryPoint expects all five bytes on the wire, not a string cut at
             // the first zero.
             static const char data[] = {'a', '\0', 'b', '\0', 'c'};
             // The three numbers 0, 3, 0 come back as the query tail
             // "&fileindex=0&chunks=3&chunk=0". "t&g" must decode back to a single tasktag value.
             return w.V4VoiceToTextUploadFile("t&g", "tok", "1700000000", 0, 3, 0, data, int(sizeof data),
                                              id);
         }},
        {"Update", "/ver1/checkUpdate", "/ver1/checkUpdate",
         [](WebInterface &w, int id) { return w.Update(id); }},
    };
}

// Walks from the newest logged request back and skips HEAD requests. It returns an empty object
// when nothing else was logged, which the "nothing sent" checks test with isEmpty().
QJsonObject lastNonHead(const QList<QJsonObject> &requests)
{
    for (int i = requests.size() - 1; i >= 0; --i) {
        if (requests[i]["method"].toString() != "HEAD")
            return requests[i];
    }
    return {};
}

} // namespace

// One loopback server serves every test function. m_config is the full set of overrides, rewritten
// to the override file whenever it changes.
class TestWebApiCalls : public QObject
{
    Q_OBJECT
    WebApiTestServer m_server;
    // Keeps every override key, so changing one key through setConfig writes the others again
    // instead of dropping them.
    QMap<QString, QString> m_config;

    // Writes the whole map each time. downloadIntoAFile uses it to switch the CA file and then
    // switch it back.
    void setConfig(const QString &key, const QString &value)
    {
        m_config[key] = value;
        tvxtest::writeConfigOverride(m_config);
    }

private slots:
    // Runs once before all tests. All three hosts point at the loopback server, and ca_file points
    // at the server's CA so TLS verification succeeds against it.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(m_server.start());
        m_config = {{"webapi/app_host", m_server.host()},
                    {"webapi/stats_host", m_server.host()},
                    {"webapi/update_host", m_server.host()},
                    {"webapi/ca_file", m_server.caFile()},
                    // The server answers at once: these limits only end a hang.
                    {"webapi/request_timeout_ms", QString::number(tvxtest::generousMs(3000))},
                    {"webapi/server_time_timeout_ms", QString::number(tvxtest::generousMs(3000))}};
        // Written before any client is created, so every client in this file reads these hosts and
        // limits.
        tvxtest::writeConfigOverride(m_config);
    }

    // Runs before every test function and every data row. It empties the recorder, the server's
    // rules and its request log, so answers() and requests() start at zero each time.
    void init()
    {
        CallbackRecorder::instance().clear();
        m_server.clearRules();
        m_server.clearRequests();
    }

    // Every entry point at versions 1 and 4: the server checks method, path, content type and
    // signature of each request it receives.
    void everyEntryPoint_data()
    {
        // Each row carries an index into entryPoints() instead of the entry itself; the test
        // rebuilds the table and picks the entry by that index.
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("row");
        const auto rows = entryPoints();
        // Each entry becomes two rows, named like "v1 Login" and "v4 Login".
        for (int version : {1, 4}) {
            for (int i = 0; i < int(rows.size()); ++i)
                QTest::addRow("v%d %s", version, rows[size_t(i)].name) << version << i;
        }
    }
    void everyEntryPoint()
    {
        QFETCH(int, version);
        QFETCH(int, row);
        // Copied out of a fresh table, since the data function's table is gone by the time the row
        // runs.
        const EntryPoint entry = entryPoints()[size_t(row)];
        auto client = makeClient();
        // Set before the call so the client picks the version's path. At version 4, Login must go
        // to /api/v4/login instead of /api/v2/login.
        client->SetInterfaceVer(version);
        const QString path = QString::fromLatin1(version == 4 ? entry.pathV4 : entry.pathV1);
        // Unique per row. Login is the thirteenth entry, so its row is 12 and its object id 112;
        // answered() then waits for exactly this call.
        const int objectID = 100 + row;
        // The call must return 1 and send nothing. The check waits until channelsIdle reports the
        // client idle, so a request that went out late would still show up in the log.
        if (path.isEmpty()) {
            QCOMPARE(entry.send(*client, objectID), 1); // nothing sent, and the caller is told so
            QVERIFY(tvxtest::waitUntil([&] { return channelsIdle(*client); }, 5000));
            QVERIFY(lastNonHead(m_server.requests()).isEmpty());
            return;
        }
        // 0 means the request was started; the answer arrives through the recorder.
        QCOMPARE(entry.send(*client, objectID), 0);
        QVERIFY(answered(objectID));
        // The log was cleared in init(), so the newest non-HEAD entry is this call's request.
        const QJsonObject r = lastNonHead(m_server.requests());
        QCOMPARE(r["path"].toString(), path);
        QCOMPARE(r["method"].toString(), QString("POST"));
        const QString type = r["headers"].toObject()["content-type"].toString();
        // Form bodies do not parse as JSON and leave this object empty; only the Update branch
        // reads it.
        const QJsonObject json = QJsonDocument::fromJson(r["body"].toString().toUtf8()).object();
        // Four shapes, chosen by path. The file upload sends raw bytes with its fields in the
        // query. Update sends a form-typed body whose JSON has seven keys. Other /api/v4/ paths
        // send JSON the server verifies as signed. The remaining unversioned paths send forms
        // carrying "limituse".
        if (path.startsWith("/api/v4/uploadfile")) {
            QCOMPARE(type, QString("application/octet-stream"));
            QCOMPARE(r["body_hex"].toString(), QString("6100620063")); // zero bytes are data
            const QUrlQuery query(r["query"].toString());
            QCOMPARE(query.queryItemValue("tasktag", QUrl::FullyDecoded), QString("t&g"));
            // The three counters must end the query in this order; their values come from the 0,
            // 3, 0 passed by the upload row.
            QVERIFY(r["query"].toString().endsWith("&fileindex=0&chunks=3&chunk=0"));
            QVERIFY(r["tls"].toBool());
        } else if (path == "/ver1/checkUpdate") {
            QVERIFY(type.startsWith("application/x-www-form-urlencoded"));
            QCOMPARE(json.keys().size(), 7);
            QCOMPARE(json["machine_code"].toString(), QString("dev1"));
        } else if (path.startsWith("/api/v4/")) {
            QCOMPARE(type, QString("application/json"));
            QVERIFY2(r["sign_ok"].toBool(), qPrintable(r["body"].toString()));
            QVERIFY(r["tls"].toBool());
        } else {
            QVERIFY(type.startsWith("application/x-www-form-urlencoded"));
            QVERIFY(r["tls"].toBool());
            const QUrlQuery form(r["body"].toString());
            // /api/weixinreceipt is GetLoginState's version-1 path. Its form holds only the guid,
            // as exactBodies shows, so it is the one form without "limituse".
            QVERIFY(form.hasQueryItem("limituse") || path == "/api/weixinreceipt");
        }
    }

    // The exact bodies the unversioned forms and the reduced and voice members must have.
    void exactBodies()
    {
        // One client serves all cases. Each case reads back the body kept under its own call type,
        // so the cases do not overwrite each other's bodies.
        auto client = makeClient();
        struct Case
        {
            // Sends with a fixed object id. That id only needs to produce one recorder answer.
            std::function<int(WebInterface &)> send;
            // The key under which bodyBuffer keeps this family's last body. It must match the
            // family the lambda calls, or the prefix check reads another call's body.
            int callType;
            // The signed JSON bodies end with a time stamp and digest that change on every run, so
            // only the text before them is compared. Key order and value types are fixed within
            // the prefix: productid is a number in the voice status body but a string in the
            // V4_LenvoeLogin body. V4BindPhone's -1 becomes the string "-1". SafeBindPhone types
            // an account with eleven digits after "86-" as "1" and one with fifteen as "0".
            QByteArray body; // a prefix where the time stamp and digest follow
        } cases[] = {
            {[](WebInterface &w) { return w.Login(kMeta, "", 1); }, 1,
             "account=a%26b%3Dc%20d&password=&language=zh-cn&limituse=1"},
            {[](WebInterface &w) { return w.GetLoginState("g 1", 2); }, 4, "guid=g%201"},
            {[](WebInterface &w) { return w.GetImgCheckCode(1, 2, 3, 4, "png", 3); }, 10,
             "uuid=dev1&width=1&height=2&length=3&fontsize=4&imagetype=png&language=zh-cn&limituse=1"},
            {[](WebInterface &w) { return w.V4_LenvoeLogin("t", 4); }, 72,
             "{\"accesstoken\":\"t\",\"deviceid\":\"dev1\",\"productid\":\"101\",\"softname\":\"Tavrixo\","
             "\"softversion\":\"1.0.0.0\",\"timestamp\":\""},
            {[](WebInterface &w) { return w.V4VoiceConvertTextQueryStatus("tag", "acc", "tok", 5); }, 68,
             "{\"account\":\"acc\",\"deviceid\":\"dev1\",\"ifshowtxt\":2,\"productid\":101,\"softname\":"
             "\"Tavrixo\","
             "\"softversion\":\"1.0.0.0\",\"tasktag\":\"tag\",\"usertoken\":\"tok\",\"timestamp\":"},
            {[](WebInterface &w) { return w.V4BindPhone("a", "t", "b", "s", "", -1, 6); }, 40,
             "{\"account\":\"a\",\"accounttype\":\"-1\","},
            {[](WebInterface &w) { return w.SafeBindPhone("86-13800138000", "t", "b", "s", "", 7); }, 56,
             "{\"account\":\"86-13800138000\",\"accounttype\":\"1\","},
            {[](WebInterface &w) { return w.SafeBindPhone("86-138001380000000", "t", "b", "s", "", 8); }, 56,
             "{\"account\":\"86-138001380000000\",\"accounttype\":\"0\","},
        };
        // The body is checked right after the call returns 0, so these families must build their
        // body before returning, not on the worker.
        for (const Case &c : cases) {
            // Counts the answers already recorded, so waitFor(before + 1) waits for this case's
            // own answer before the next case starts.
            const size_t before = CallbackRecorder::instance().answers().size();
            QCOMPARE(c.send(*client), 0);
            // On failure the message is the body actually built.
            QVERIFY2(QByteArray(client->bodyBuffer(c.callType)).startsWith(c.body),
                     client->bodyBuffer(c.callType));
            QVERIFY(CallbackRecorder::instance().waitFor(before + 1));
        }
        // The voice task's body carries no "parainfo" and writes the product id as a number.
        QCOMPARE(client->V4VoiceToTextUploadTask("f", "zh", "en", "", "tok", 9), 0);
        // 66 is the call type the voice upload task's body is kept under. Parsing it whole checks
        // that the body is valid JSON.
        const QJsonObject task = QJsonDocument::fromJson(QByteArray(client->bodyBuffer(66))).object();
        QVERIFY(!task.contains("parainfo"));
        QVERIFY(task["productid"].isDouble());
        // The empty account argument still appears as a key with an empty string.
        QCOMPARE(task["account"].toString(), QString(""));
        QCOMPARE(task["usertoken"].toString(), QString("tok"));
        // Waits for the upload task's answer, so the request finishes before the test function
        // ends.
        QVERIFY(answered(9));
    }

    // A product id that is not a number would break the JSON of the voice bodies: refused.
    void voiceCallsRefuseANonNumericProductId()
    {
        // The product id carries a comma, a quote and an extra member. Copied into a JSON number
        // position, it would add a key to the voice bodies.
        WebInterface client(nullptr, "dev1", "", "Tavrixo", "1.0.0.0", "zh-cn", "101,\"x\":1", "c",
                            "windows");
        client.connect(&CallbackRecorder::callback);
        // Both voice calls return 1. The idle wait and the empty log then confirm that nothing was
        // sent after the refusal.
        QCOMPARE(client.V4VoiceToTextUploadTask("f", "zh", "en", "", "tok", 1), 1);
        QCOMPARE(client.V4VoiceConvertTextTaskDown("tag", "", "", 2), 1);
        QVERIFY(tvxtest::waitUntil([&] { return channelsIdle(client); }, 5000));
        QVERIFY(lastNonHead(m_server.requests()).isEmpty());
    }

    // One event: the time answer first, then the event's own answer; the server checks the sign
    // line made from the time it sent and sees the ten header lines in order after it.
    void statisticsEventInTwoStages()
    {
        auto client = makeClient();
        // The system text holds a CR LF followed by what looks like a header. The "os" header line
        // must keep the text with the line break removed. V4Login's JSON body later carries it
        // escaped.
        client->V1APPHttpHead("Linux\r\nX-Injected: 1", "6.1", "1080", "1920", "setup.exe");
        // One call, two answers, both tagged with call type 21: first the server time, then the
        // event's own answer.
        client->V1APPLogin("sms", "1", "", 21);
        QVERIFY(CallbackRecorder::instance().waitFor(2));
        const auto answers = CallbackRecorder::instance().answers();
        QCOMPARE(answers[0].callType, 21);
        QCOMPARE(answers[0].objectID, 21);
        // The first answer is the time reply the sign line is built from.
        QVERIFY(QByteArray::fromStdString(answers[0].response).contains("\"time\""));
        QCOMPARE(answers[1].callType, 21);

        // Keeps GETs only, so HEAD requests and POSTs do not disturb the indices.
        QList<QJsonObject> gets;
        for (const QJsonObject &r : m_server.requests()) {
            if (r["method"].toString() == "GET")
                gets << r;
        }
        // Exactly two GETs: the time fetch, then the event itself.
        QCOMPARE(gets.size(), 2);
        QCOMPARE(gets[0]["path"].toString(), QString("/ver1/getUnixTime"));
        // The arguments become path segments. The empty failure reason leaves the path ending in a
        // slash.
        QCOMPARE(gets[1]["path"].toString(),
                 QString("/ver1/AppLogin/loginMethod/sms/isSuccess/1/failReason/"));
        QCOMPARE(gets[1]["stats_sign_ok"].toBool(), true);
        // 42 characters in total: ten digits of time, so 32 for the digest.
        QVERIFY(gets[1]["headers"].toObject()["sign"].toString().size() == 42); // digest and ten digits
        QVERIFY(sendsEveryStatisticsLine(gets[1]));
        const QJsonObject headers = gets[1]["headers"].toObject();
        // The CR LF is dropped and the rest joined, so no header named x-injected appears.
        QCOMPARE(headers["os"].toString(), QString("LinuxX-Injected: 1"));
        QVERIFY(!headers.contains("x-injected"));
        // mac_address carries the device id given to the client ("dev1").
        QCOMPARE(headers["mac_address"].toString(), QString("dev1"));

        // The next signed request sends the description's system as deviceos (JSON-escaped there).
        QCOMPARE(client->V4Login("a", "b", 22), 0);
        QVERIFY(answered(22));
        const QJsonObject body =
            QJsonDocument::fromJson(lastNonHead(m_server.requests())["body"].toString().toUtf8()).object();
        QCOMPARE(body["deviceos"].toString(), QString("Linux\r\nX-Injected: 1"));
    }

    // Every one of the eleven header lines of an event is sent, an empty value as an empty header:
    // a new client has no screen size or installer name yet, and its system may be blank.
    void statisticsEventSendsEveryHeaderLine_data()
    {
        // The five values in V1APPHttpHead's argument order. The test pairs them by index with the
        // header names.
        QTest::addColumn<QStringList>("head"); // deviceos, os_version, height, width, installer
        QTest::newRow("all given") << QStringList{"Linux", "6.1", "1080", "1920", "setup.exe"};
        QTest::newRow("a new client") << QStringList{"Linux", "", "", "", ""};
        QTest::newRow("no system") << QStringList{"", "6.1", "1080", "1920", "setup.exe"};
        // Whitespace-only values are trimmed to empty. Such a header line still goes out, with an
        // empty value.
        QTest::newRow("blanks only") << QStringList{" ", "\t", "1080", "  ", "setup.exe"};
    }
    void statisticsEventSendsEveryHeaderLine()
    {
        QFETCH(QStringList, head);
        auto client = makeClient();
        client->V1APPHttpHead(head[0].toStdString(), head[1].toStdString(), head[2].toStdString(),
                              head[3].toStdString(), head[4].toStdString());
        // The event needs a time answer first, hence waitFor(2): one answer for the time, one for
        // the event.
        client->V1APPStart(27);
        QVERIFY(CallbackRecorder::instance().waitFor(2));
        const QJsonObject event = lastNonHead(m_server.requests());
        // The fixed path of the start event.
        QCOMPARE(event["path"].toString(), QString("/ver1/AppStart/isLogin/0"));
        QVERIFY(sendsEveryStatisticsLine(event));
        const QJsonObject headers = event["headers"].toObject();
        const QStringList given = {"os", "os_version", "screen_height", "screen_width", "install_filename"};
        // The expected value is the given text trimmed. "\t" is expected as an empty os_version
        // header, and "  " as an empty screen_width.
        for (int i = 0; i < given.size(); ++i)
            QCOMPARE(headers[given[i]].toString(), head[i].trimmed());
    }

    // The one way every request builder turns a name and a value into a libcurl header line.
    void headerLineForLibcurl_data()
    {
        // The value given to headerLine; the header name is fixed at "X-Product".
        QTest::addColumn<QString>("value");
        // The exact string handed to libcurl. For libcurl, "Name;" sends the header with an empty
        // value, whereas "Name:" with nothing after it would remove the header.
        QTest::addColumn<QString>("line");
        QTest::newRow("a value") << "101"
                                 << "X-Product:101";
        QTest::newRow("empty") << ""
                               << "X-Product;";
        // Blanks are trimmed first, so the value counts as empty and takes the semicolon form.
        QTest::newRow("blanks") << " \t"
                                << "X-Product;";
        // CR and LF are removed and the rest is kept, so the value cannot start a second header
        // line.
        QTest::newRow("a line break") << "1\r\nX-Injected: 1"
                                      << "X-Product:1X-Injected: 1";
        // Nothing is left after removing the line break, so the result is the empty-value form.
        QTest::newRow("a line break alone") << "\r\n"
                                            << "X-Product;";
    }
    void headerLineForLibcurl()
    {
        QFETCH(QString, value);
        QFETCH(QString, line);
        // webapi::headerLine is the one conversion the request builders share, so these rows pin
        // the wire form for every channel.
        QCOMPARE(QString::fromStdString(webapi::headerLine("X-Product", value.toStdString())), line);
    }

    void statisticsSegmentsAndRefusals()
    {
        auto client = makeClient();
        client->V1APPHttpHead("Linux", "6.1", "1080", "1920", "setup.exe");
        // A segment cannot climb out of its path.
        client->V1APPOpenFile("1/../x y", 25);
        // Two answers: the time answer and the event's.
        QVERIFY(CallbackRecorder::instance().waitFor(2));
        QCOMPARE(lastNonHead(m_server.requests())["path"].toString(),
                 QString("/ver1/AppOpenFile/isLogin/1%2F..%2Fx%20y"));
        // A header line longer than 255 characters: the event is not sent at all.
        m_server.clearRequests();
        // A 300-character os_version, longer than the 255 allowed for a header line.
        client->V1APPHttpHead("Linux", std::string(300, 'v'), "1080", "1920", "setup.exe");
        client->V1APPStart(26);
        // Waits for idle before looking, so a late request would still be caught in the log.
        QVERIFY(tvxtest::waitUntil([&] { return channelsIdle(*client); }, 5000));
        // The log holds no GET at all, so the event is dropped before even its time request.
        QVERIFY(lastNonHead(m_server.requests()).isEmpty());
        // Still only the two answers from the first event: the dropped event produces no callback
        // for id 26.
        QCOMPARE(CallbackRecorder::instance().answers().size(), size_t(2));
    }

    void timeTextCut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("timeText");
        // A 22-character answer is too short and yields empty text, as does the short error answer
        // below.
        QTest::newRow("22 characters") << QString(22, 'x') << "";
        QTest::newRow("no answer") << "{\"code\":-1}"
                                   << "";
        // The rows expect the ten characters that end two before the end. For 30 characters that
        // is offset 18, giving "stuvwxyz01", whatever the characters are.
        QTest::newRow("30 characters") << "abcdefghijklmnopqrstuvwxyz0123"
                                       << "stuvwxyz01";
        // The same cut on the 34-character time answer starts at offset 22 and gives exactly the
        // ten digits before the closing quote and brace.
        QTest::newRow("time answer") << "{\"code\":10000,\"time\":\"1700000000\"}"
                                     << "1700000000";
    }
    void timeTextCut()
    {
        QFETCH(QString, answer);
        QFETCH(QString, timeText);
        QCOMPARE(QString::fromStdString(curlhttp::statsTimeText(answer.toStdString())), timeText);
    }

    // The download follows a redirect into a file that appears whole, or not at all.
    void downloadIntoAFile_data()
    {
        // The server rule for /dl/file: body size, a mode that closes mid-body, or an error status
        // with its own body.
        QTest::addColumn<QJsonObject>("rule");
        // Switches the client to a CA the server's certificate does not chain to, so TLS
        // verification fails.
        QTest::addColumn<bool>("otherCa");
        QTest::addColumn<bool>("arrives");
        // 300000 bytes is the size the whole row checks the file for.
        QTest::newRow("whole") << QJsonObject{{"size", 300000}} << false << true;
        QTest::newRow("cut mid-body") << QJsonObject{{"size", 300000}, {"mode", "close"}} << false << false;
        QTest::newRow("error status") << QJsonObject{{"status", 404}, {"body", "missing"}} << false << false;
        QTest::newRow("unverified certificate") << QJsonObject{{"size", 300000}} << true << false;
    }
    void downloadIntoAFile()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(bool, otherCa);
        QFETCH(bool, arrives);
        const QString url = "https://" + m_server.host();
        // /dl/start answers 302 with a Location header pointing at /dl/file, so the client must
        // follow the redirect to reach the data.
        m_server.setPathRule("/dl/start",
                             QJsonObject{{"status", 302},
                                         {"body", ""},
                                         {"headers", QJsonObject{{"Location", url + "/dl/file"}}}});
        m_server.setPathRule("/dl/file", rule);
        if (otherCa)
            setConfig("webapi/ca_file", m_server.otherCaFile());
        // Removes any file a previous row left, so the existence check below reflects only this
        // row.
        const QString target = tvxtest::scratchPath("download.bin");
        QFile::remove(target);
        auto client = makeClient();
        {
            // The writer and the finish hook receive a pointer to this object. It must outlive the
            // transfer, which answered(31) waits for inside the block.
            webapi::DownloadFile file(target.toStdString());
            QCOMPARE(client->downfile((url + "/dl/start").toStdString(), &webapi::DownloadFile::write, &file,
                                      31, &webapi::DownloadFile::finished),
                     0);
            QVERIFY(answered(31));
            // Only the DownloadFile knows whether the transfer completed.
            QCOMPARE(file.succeeded(), arrives);
        }
        // The CA is restored before the checks that follow, since a failing check returns from the
        // function and would otherwise leave the other CA for later tests.
        setConfig("webapi/ca_file", m_server.caFile());
        // The callback reports "no answer" either way; only the file tells.
        QCOMPARE(CallbackRecorder::instance().answers()[0].response, std::string("{\"code\":-1}"));
        // The target exists exactly when the row expects the data to arrive. The ".part" check
        // shows no temporary file is left either way.
        QCOMPARE(QFileInfo(target).exists(), arrives);
        QVERIFY(!QFileInfo::exists(target + ".part"));
        if (arrives)
            QCOMPARE(QFileInfo(target).size(), qint64(300000));
        // With the other CA, no request reaches the server's log at all.
        if (otherCa)
            QVERIFY(lastNonHead(m_server.requests()).isEmpty());
    }

    // A client made and driven with wide text only: signed round trips in Chinese, the wide
    // no-answer text, and the families that need the narrow callback refuse.
    void wideOnlyClient()
    {
        // Every argument is wide text, including the Chinese software name.
        WebInterface client(nullptr, L"dev1", L"", L"影音", L"1.0.0.0", L"zh-cn", L"101", L"c", L"windows");
        // Only the wide callback is connected. The families below that answer through the narrow
        // callback have nothing to deliver to and refuse.
        client.connectW(&wideCallback);
        QCOMPARE(client.V4LoginW(L"张三", L"密码", 41), 0);
        QCOMPARE(client.V4ChangeNicknameW(L"张三", L"tok", L"小明", 42), 0);
        // Waits for both answers, in whichever order they arrive.
        QVERIFY(tvxtest::waitUntil([] { return wideAnswers().size() >= 2; }, 8000));
        for (const WideAnswer &a : wideAnswers())
            QVERIFY(a.response.find(L"\"code\"") != std::wstring::npos);
        // Counts signed requests across the whole log. Exactly two must pass, one per wide call,
        // so no other signed request went out.
        int signedOk = 0;
        for (const QJsonObject &r : m_server.requests()) {
            if (r["path"].toString() == "/api/v4/changenick") {
                const QJsonObject body = QJsonDocument::fromJson(r["body"].toString().toUtf8()).object();
                // The wide nickname and software name arrive as UTF-8 text in the JSON body.
                QCOMPARE(body["nickname"].toString(), QString("小明"));
                QCOMPARE(body["softname"].toString(), QString("影音"));
            }
            signedOk += r["sign_ok"].toBool() ? 1 : 0;
        }
        QCOMPARE(signedOk, 2);

        // The server answers check-token with an empty body, so the client has to produce its
        // no-answer text.
        m_server.setPathRule("/api/v4/checktoken", QJsonObject{{"body", ""}});
        QCOMPARE(client.V4CheckTokenW(L"张三", L"tok", 43), 0);
        QVERIFY(tvxtest::waitUntil([] { return wideAnswers().size() >= 3; }, 8000));
        // Index 2 is the check-token answer, since it was sent only after the first two had
        // arrived.
        QCOMPARE(wideAnswers()[2].response, std::wstring(L"{\"code\":0}"));

        // The unversioned login, Update and downfile all return 1 on this client: they use the
        // narrow callback it lacks.
        QCOMPARE(client.LoginW(L"张三", L"pw", 44), 1);
        QCOMPARE(client.Update(45), 1);
        QCOMPARE(client.downfile("https://" + m_server.host().toStdString() + "/x",
                                 &webapi::DownloadFile::write, nullptr, 46),
                 1);
        // Returns 0 even without a narrow callback.
        QCOMPARE(client.BindPhone("86-138", "tok", "86-139", "1", "", 47), 0); // always a signed call
        // The wide message text for code 10061 under category 30.
        QCOMPARE(client.CodeMessageW(30, 10061), std::wstring(L"发送过于频繁"));
    }

    void textConversions_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        // QString holds UTF-16, so rows outside the BMP compare as surrogate pairs; fromStdWString
        // handles both wchar_t widths.
        QTest::addColumn<QString>("wide"); // as UTF-16 for the comparison
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("chinese") << QByteArray("发送") << QString("发送");
        QTest::newRow("outside the BMP")
            << QByteArray("\xF0\x9F\x98\x80") << QString::fromUcs4(U"\U0001F600", 1);
        // Conversion stops at the first zero byte, leaving "ab".
        QTest::newRow("zero inside") << QByteArray("ab\0cd", 5) << QString("ab");
        // Each byte that is not valid UTF-8 becomes one U+FFFD and decoding continues after it;
        // the overlong row yields two replacements.
        QTest::newRow("invalid byte") << QByteArray("a\xFFz") << QString("a\uFFFDz");
        // A sequence cut off by the end of input gives a single U+FFFD for its bytes.
        QTest::newRow("cut sequence") << QByteArray("a\xE5\x8F") << QString("a\uFFFD");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << QString("\uFFFD");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QString("\uFFFD\uFFFD");
    }
    void textConversions()
    {
        QFETCH(QByteArray, utf8);
        QFETCH(QString, wide);
        // Decodes to wide text; the result is compared as QString so the test does not depend on
        // the size of wchar_t.
        const std::wstring w = webapi::utf8ToWide(utf8.toStdString());
        QCOMPARE(QString::fromStdWString(w), wide);
        // And back: what came out of the decoder encodes to valid UTF-8 of the same text.
        QCOMPARE(QString::fromStdString(webapi::wideToUtf8(w)), wide);
        // A zero inside wide text also ends the conversion, so only "a" is encoded.
        QCOMPARE(webapi::wideToUtf8(std::wstring(L"a\0b", 3)), std::string("a"));
        // A lone high surrogate is encoded as U+FFFD's three UTF-8 bytes.
        QCOMPARE(webapi::wideToUtf8(std::wstring(1, wchar_t(0xD800))), std::string("\xEF\xBF\xBD"));
    }

    // Octet-stream posts send exactly the bytes given, none for a length of 0; a second request on
    // a busy channel is dropped.
    void dataPostsAndBusyChannel()
    {
        // The server holds /raw for 200 ms, keeping the first request in flight when the second
        // one is tried.
        m_server.setPathRule("/raw", QJsonObject{{"delay_ms", 200}});
        // A channel built directly, with call type V4VoiceToTextUploadFile and object id 1;
        // answers go to the recorder.
        curlhttp channel(nullptr, webapi::calltype::V4VoiceToTextUploadFile, &CallbackRecorder::callback, 1);
        const std::string url = "https://" + m_server.host().toStdString() + "/raw";
        // A length of 0 still sends a request, with an empty octet-stream body.
        QVERIFY(channel.v4post_data(url.c_str(), "", 0));
        // The channel is still busy, so post returns false and nothing is queued.
        QVERIFY(!channel.post(url.c_str(), "x=1"));
        QVERIFY(CallbackRecorder::instance().waitFor(1));
        // Waits for busy to clear before counting, so a late second answer would still be counted.
        QVERIFY(tvxtest::waitUntil([&] { return !channel.busy(); }, 5000));
        // Exactly one answer: the refused post produces no callback.
        QCOMPARE(CallbackRecorder::instance().answers().size(), size_t(1));
        const QJsonObject r = lastNonHead(m_server.requests());
        QCOMPARE(r["headers"].toObject()["content-type"].toString(), QString("application/octet-stream"));
        QCOMPARE(r["body_hex"].toString(), QString());
    }

    // The channel's further POSTs as they reach the server: the body as given, byte for byte, and
    // the content-type line and the five "X-" lines in order, as written on the wire. A product
    // id set to an empty text still goes out, as a header line with nothing after its colon.
    void transportsAsSentOnTheWire_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("scheme");
        // A null QString leaves the product id unchanged; an empty one sets it to empty text.
        QTest::addColumn<QString>("productId"); // null: left as it is
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // The exact content-type text the form posts put on the wire.
        const QByteArray form = "Content-Type:application/x-www-form-urlencoded;charset:utf-8";
        const QByteArray utf8Json = "{\"name\":\"\xE5\xB0\x8F\xE6\x98\x8E\"}";
        // These bytes must reach the server unchanged; no conversion to UTF-8 may happen.
        const QByteArray gbkJson = "{\"name\":\"\xD0\xA1\xC3\xF7\"}"; // not valid UTF-8
        QTest::newRow("post") << "post"
                              << "https" << QString() << QByteArray("a=1&b=x%20y") << form;
        QTest::newRow("posthttps") << "posthttps"
                                   << "https" << QString() << QByteArray("a=1&b=x%20y") << form;
        // posthttps sent to an http URL; the check at 657 expects the request to go out without
        // TLS.
        QTest::newRow("posthttps to plain http") << "posthttps"
                                                 << "http" << QString() << QByteArray("a=1") << form;
        QTest::newRow("postjson") << "postjson"
                                  << "https" << QString() << utf8Json
                                  << QByteArray("Content-Type:application/json;charset:utf-8");
        QTest::newRow("postV4GBK, bytes unchanged")
            << "postV4GBK"
            << "https" << QString() << gbkJson << QByteArray("Content-Type:application/json;charset=GBK");
        QTest::newRow("setProductID") << "post"
                                      << "https"
                                      << "2024" << QByteArray("a=1") << form;
        QTest::newRow("setProductID to an empty text")
            << "postjson"
            << "https"
            << "" << utf8Json << QByteArray("Content-Type:application/json;charset:utf-8");
    }
    void transportsAsSentOnTheWire()
    {
        QFETCH(QString, operation);
        QFETCH(QString, scheme);
        QFETCH(QString, productId);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        // The product id is shared state read by every channel. It is saved here and restored by
        // the scope guard even when a check fails, so later rows and tests see the old value.
        const std::string before = curlhttp::headerValues().productId;
        auto restore = qScopeGuard([&] { curlhttp::setProductID(before); });
        if (!productId.isNull())
            curlhttp::setProductID(productId.toStdString());
        // Read after any change, so the expected header lines use the values the channel will
        // actually send.
        const curlhttp::HeaderValues values = curlhttp::headerValues();
        if (!productId.isNull())
            QCOMPARE(QString::fromStdString(values.productId), productId);

        const QByteArray kept = body; // the channel reads it in place until the answer
        // Call type Update and object id 5; the answer's object id is not checked here.
        curlhttp channel(nullptr, webapi::calltype::Update, &CallbackRecorder::callback, 5);
        const std::string url = scheme.toStdString() + "://" + m_server.host().toStdString() + "/transport";
        // All four operations share the signature (url, body, bool), which lets one member-pointer
        // call drive every row.
        const std::map<QString, bool (curlhttp::*)(const char *, const char *, bool)> operations{
            {"post", &curlhttp::post},
            {"posthttps", &curlhttp::posthttps},
            {"postjson", &curlhttp::postjson},
            {"postV4GBK", &curlhttp::postV4GBK}};
        // The same call runs for each row; the third argument is false in all of them.
        QVERIFY((channel.*operations.at(operation))(url.c_str(), kept.constData(), false));
        QVERIFY(CallbackRecorder::instance().waitFor(1));
        // The server's answer names the path it received, which shows the callback got this
        // request's answer.
        const QJsonObject answer =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(CallbackRecorder::instance().answers()[0].response))
                .object();
        QCOMPARE(answer["path"].toString(), QString("/transport"));

        const QJsonObject r = lastNonHead(m_server.requests());
        QCOMPARE(r["method"].toString(), QString("POST"));
        QCOMPARE(r["path"].toString(), QString("/transport"));
        // TLS is used exactly when the URL says https, whichever operation sent it.
        QCOMPARE(r["tls"].toBool(), scheme == "https");
        // Compared through hex, so bytes that are not valid UTF-8 survive the comparison.
        QCOMPARE(QByteArray::fromHex(r["body_hex"].toString().toLatin1()), body);
        // The head as it came, one line for each header, and the ones the channel adds in order.
        QList<QByteArray> lines;
        // The head is split on '\n' only, so each line keeps its trailing '\r'; that is why every
        // expected entry ends in "\r".
        for (const QByteArray &line : r["raw_head"].toString().toLatin1().split('\n')) {
            if (line.startsWith("Content-Type") || line.startsWith("X-"))
                lines << line;
        }
        // Order matters: the content type first, then Product, Domain, Version, Credits and
        // Channel. An empty value still yields "X-Product:" followed directly by the carriage
        // return.
        const QList<QByteArray> expected{contentType + "\r",
                                         "X-Product:" + QByteArray::fromStdString(values.productId) + "\r",
                                         "X-Domain:" + QByteArray::fromStdString(values.domain) + "\r",
                                         "X-Version:" + QByteArray::fromStdString(values.softVersion) + "\r",
                                         "X-Credits:" + QByteArray::fromStdString(values.credits) + "\r",
                                         "X-Channel:" + QByteArray::fromStdString(values.channel) + "\r"};
        QCOMPARE(lines, expected);
    }
};

// Builds a non-GUI test executable. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWebApiCalls)
#include "tst_webapicalls.moc"
