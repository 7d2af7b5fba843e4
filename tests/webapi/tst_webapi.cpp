// Web client: digest and signature, the account calls against the TLS loopback server, and
// the transport's failures (refused, silent, untrusted, hostile answers, teardown).
#include "CallbackRecorder.h"
#include "TestSupport.h"
#include "WebApiTestServer.h"
#include "core/Log.h"
#include "webapi/DebugOutput.h"
#include "webapi/Md5.h"
#include "webapi/WebInterface.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using tvxtest::WebApiTestServer;

namespace {
// Clock handed to setClockForTesting: ignores its pointer argument and returns the same second on
// every call. The timestamp member, and with it the datasign, is therefore fixed, which
// exactSignStringAndBody and serverTimeOffset compare against.
std::time_t fixedClock(std::time_t *)
{
    return 1700000000;
}

// Yields a localhost port number that s no longer listens on once it is destroyed on return. It is
// used as the backup host and as the target of the refused-connection test.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // closed again when s goes out of scope
}

std::unique_ptr<WebInterface> makeClient()
{
    auto client =
        std::make_unique<WebInterface>(nullptr, "dev1", "www.kestrane.example", "Tavrixo", "1.0.0.0", "zh-cn",
                                       "101", "00112233445566778899aabbccddeeff", "windows");
    // Every answer lands in the process-wide recorder. Without a connected callback, calls are
    // refused with 1 and nothing is sent, as refusalsBeforeSending shows.
    client->connect(&CallbackRecorder::callback);
    return client;
}
} // namespace

// One TLS loopback server lives for the whole run. Each test gets an empty request log, no rules,
// the real clock and an empty recorder from init().
class TestWebApi : public QObject
{
    Q_OBJECT
    WebApiTestServer m_server;
    // Mirrors the whole config override, so setConfig can change one key and rewrite the full set
    // without losing the others.
    QMap<QString, QString> m_config;

    // Tests that change a key do so before building their client, and put the suite's value back
    // afterwards so later tests see the settings from initTestCase.
    void setConfig(const QString &key, const QString &value)
    {
        m_config[key] = value;
        tvxtest::writeConfigOverride(m_config);
    }

private slots:
    // The server must be started before its host and CA file can be read into the config. The
    // backup host points at a closed port. The 3000 ms request time-out is what
    // silentServerIsCutOffAtItsTimeOut measures against with its 6000 ms bound.
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(m_server.start());
        m_config = {{"webapi/app_host", m_server.host()},
                    {"webapi/app_host_backup", "127.0.0.1:" + QString::number(closedPort())},
                    {"webapi/ca_file", m_server.caFile()},
                    {"webapi/request_timeout_ms", "3000"}};
        tvxtest::writeConfigOverride(m_config);
    }

    // The recorder is a process-wide singleton, so answers left by an earlier test, including late
    // ones, would otherwise count toward this test's waitFor. Passing nullptr puts the real clock
    // back after tests that set fixedClock.
    void init()
    {
        CallbackRecorder::instance().clear();
        m_server.clearRules();
        m_server.clearRequests();
        WebInterface::setClockForTesting(nullptr);
    }

    // Known texts with their MD5 digests as 32 lowercase hex digits, the form Md5 writes.
    void md5TestSuite_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message") << QByteArray("message digest")
                                 << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
        QTest::newRow("alnum") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                               << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
        // 80 bytes is more than one 64-byte block, so this row's digest spans two blocks plus
        // padding.
        QTest::newRow("digits80") << QByteArray("1234567890").repeated(8)
                                  << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
    }
    // out holds 32 hex digits plus a terminating zero. It is zeroed so the text read back ends
    // inside the buffer. Md5 takes a NUL-terminated string, which constData always provides.
    void md5TestSuite()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, digest);
        auto client = makeClient();
        char out[33] = {};
        client->Md5(out, text.constData());
        QCOMPARE(QByteArray(out), digest);
    }

    // Pieces that straddle 64-byte blocks give the same digest as one append.
    void md5PiecewiseAppends()
    {
        // 300 bytes cycling through the 50 characters 'A' to 'r'. The text is long enough to span
        // several blocks and still leave a partial one at the end.
        QByteArray text;
        for (int i = 0; i < 300; ++i)
            text += char('A' + i % 50);
        // Qt's own MD5 is the reference the hand-fed state must match for every piece size.
        const QByteArray expected = QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
        // 55 and 56 sit where the final padding still fits in the last block or spills into a new
        // one. 63, 64 and 65 straddle one block, 127 nearly two, and 299 leaves a one-byte tail.
        for (int piece : {1, 3, 55, 56, 63, 64, 65, 127, 299}) {
            md5_state_t state;
            md5_init(&state);
            // The last piece is clipped to what is left. For piece 64, the appends start at 0, 64,
            // 128, 192 and 256, and the last one has min(64, 300-256) = 44 bytes.
            for (int at = 0; at < text.size(); at += piece)
                md5_append(&state, reinterpret_cast<const uint8_t *>(text.constData() + at),
                           std::min(piece, int(text.size()) - at));
            // A zero-length append after all the data must leave the state unchanged.
            md5_append(&state, reinterpret_cast<const uint8_t *>(text.constData()), 0);
            uint8_t digest[16];
            md5_finish(&state, digest);
            QCOMPARE(QByteArray(reinterpret_cast<char *>(digest), 16).toHex(), expected);
        }
    }

    // One call with a fixed clock: exact sign string and body, an empty value kept, a
    // negative number with its sign; the server agrees with the signature.
    void exactSignStringAndBody()
    {
        // The clock must be set before the call, since the timestamp 1700000000 appears in both
        // the sign string and the body.
        WebInterface::setClockForTesting(&fixedClock);
        auto client = makeClient();
        // 0 means the request was accepted for sending. The accounttype -1 must appear as "-1",
        // and the empty imgcode must stay as an empty member.
        QCOMPARE(client->V4PhoneCodeLogin("86-13800138000", -1, "1234", "", 7), 0);
        // Members sorted by name as key=value joined by '&', with a fixed suffix appended directly
        // after the timestamp value. datasign is the MD5 hex of this text, and the body carries
        // the same members in the same order with datasign last.
        const QByteArray sign =
            "account=86-13800138000&accounttype=-1&deviceid=dev1&deviceos=Win7&devicetype=pc&"
            "imgcode=&language=zh-cn&productid=101&smscode=1234&softname=Tavrixo&"
            "softversion=1.0.0.0&timestamp=1700000000kQwRt20190311ZmXaP";
        const QByteArray datasign = QCryptographicHash::hash(sign, QCryptographicHash::Md5).toHex();
        const QByteArray body =
            "{\"account\":\"86-13800138000\",\"accounttype\":\"-1\",\"deviceid\":\"dev1\","
            "\"deviceos\":\"Win7\",\"devicetype\":\"pc\",\"imgcode\":\"\",\"language\":\"zh-cn\","
            "\"productid\":\"101\",\"smscode\":\"1234\",\"softname\":\"Tavrixo\","
            "\"softversion\":\"1.0.0.0\",\"timestamp\":\"1700000000\",\"datasign\":\"" +
            datasign + "\"}";
        // The body buffer for call type 33, which is V4PhoneCodeLogin's type, read back after the
        // call has returned.
        QCOMPARE(QByteArray(client->bodyBuffer(33)), body);
        // Waiting for the answer ensures the server has logged the POST before the request log is
        // read.
        QVERIFY(CallbackRecorder::instance().waitFor(1));
        const auto requests = m_server.requests();
        QVERIFY(!requests.isEmpty());
        const QJsonObject post = requests.last(); // after the host probe's HEAD requests
        QCOMPARE(post["method"].toString(), QString("POST"));
        // The server rebuilt the sign string from the received body and got the same bytes, and
        // its own check of datasign passed.
        QCOMPARE(post["sign_string"].toString().toUtf8(), sign);
        QVERIFY(post["sign_ok"].toBool());
    }

    // Every call in use reaches the TLS server, which recomputes each signature.
    void everyCallReachesTheServerSigned()
    {
        // A single client sends all fifteen calls at once. They have distinct call types, so none
        // is refused as busy.
        auto client = makeClient();
        struct Call
        {
            int type;
            const char *path;
            std::function<int(WebInterface &)> send;
        };
        // The objectIDs run 1 to 15. 41 and 51 share the wechatguid path. The quote, backslash and
        // tab arguments check that escaping in the body still matches the signature the server
        // recomputes.
        const Call calls[] = {
            {29, "imgverify", [](WebInterface &w) { return w.V4GetImgCheckCode(120, 40, 4, 18, 1); }},
            {30, "smsverify",
             [](WebInterface &w) {
                 return w.V4GetPhoneCheckCode("86-138", 1, "ab12", "1", "86-139", "tok", 2);
             }},
            {33, "loginquick",
             [](WebInterface &w) { return w.V4PhoneCodeLogin("86-138", 1, "9999", "", 3); }},
            {39, "signout", [](WebInterface &w) { return w.V4Logout("a\"quote\\back", "tok", 4); }},
            {41, "wechatguid", [](WebInterface &w) { return w.V4WeChatLogin(5); }},
            {42, "wechatstate", [](WebInterface &w) { return w.V4GetLoginState("tag", 6); }},
            {44, "checktoken", [](WebInterface &w) { return w.V4CheckToken("86-138", "tok", 7); }},
            {45, "memprofile", [](WebInterface &w) { return w.V4GetUserInfo("86-138", 1, "tok", 8); }},
            {51, "wechatguid", [](WebInterface &w) { return w.V4QQlogin(9); }},
            {55, "safloginquick", [](WebInterface &w) { return w.SafePhoneCodeLogin("86-138", "9999", 10); }},
            {57, "safsmsverify",
             [](WebInterface &w) { return w.SafeGetPhoneCheckCode("86-138", "1", "x@y", "tok", 11); }},
            {58, "virtualactregister", [](WebInterface &w) { return w.VirtualactRegister("", 99, 12); }},
            {59, "virtualactbind",
             [](WebInterface &w) { return w.VirtualactBind("86-138", "tok", "9999", "", 13); }},
            {64, "virtualactbindopenid",
             [](WebInterface &w) { return w.BindWeChatQQ("open\tid", "tok", 2, 14); }},
            {65, "getutctime", [](WebInterface &w) { return w.V4GetServerTime(15); }},
        };
        // Each call goes over its own call type's channel, so all are accepted without waiting for
        // earlier answers.
        for (const Call &c : calls)
            QCOMPARE(c.send(*client), 0);
        QVERIFY(CallbackRecorder::instance().waitFor(15));
        for (const RecordedAnswer &a : CallbackRecorder::instance().answers()) {
            // Answers arrive on the channels' worker threads, never on the test thread that sent
            // the requests.
            QVERIFY(a.thread != std::this_thread::get_id());
            const QJsonObject answer =
                QJsonDocument::fromJson(QByteArray::fromStdString(a.response)).object();
            // The test server's default answer carries code 10000 for every path here.
            QVERIFY2(answer["code"].toInt() == 10000, a.response.c_str());
        }
        QHash<QString, int> seen;
        for (const QJsonObject &r : m_server.requests()) {
            // The host probe's HEAD requests carry no body or signature and are left out of the
            // count.
            if (r["method"].toString() == "HEAD")
                continue;
            QVERIFY(r["tls"].toBool());
            // x-domain carries the configured app_host rather than the host given to the
            // constructor. x-credits carries the constructor's 32-hex value.
            QCOMPARE(r["headers"].toObject()["x-domain"].toString(), m_server.host());
            QCOMPARE(r["headers"].toObject()["x-credits"].toString(),
                     QString("00112233445566778899aabbccddeeff"));
            // Only POST bodies are signed, so sign_ok is checked for them alone.
            if (r["method"].toString() == "POST")
                QVERIFY2(r["sign_ok"].toBool(), qPrintable(r["body"].toString()));
            ++seen[r["path"].toString()];
        }
        for (const Call &c : calls)
            QVERIFY2(seen.value(QStringLiteral("/api/v4/") + c.path) > 0, c.path);
        // Exactly 2 shows that both V4WeChatLogin and V4QQlogin were sent, not just one of them.
        QCOMPARE(seen.value("/api/v4/wechatguid"), 2);
        // Conditional fields: absent when the condition fails, the device id from the client.
        for (const QJsonObject &r : m_server.requests()) {
            const QJsonObject body = QJsonDocument::fromJson(r["body"].toString().toUtf8()).object();
            // VirtualactBind leaves imgcode out when it is empty, whereas V4PhoneCodeLogin keeps
            // an empty imgcode.
            if (r["path"] == "/api/v4/virtualactbind")
                QVERIFY(!body.contains("imgcode"));
            // VirtualactRegister was given an empty device id, and the body falls back to the
            // client's "dev1".
            if (r["path"] == "/api/v4/virtualactregister")
                QCOMPARE(body["deviceid"].toString(), QString("dev1"));
            if (r["path"] == "/api/v4/safsmsverify")
                QCOMPARE(body["accounttype"].toString(), QString("0")); // derived from bindaccount "x@y"
        }
    }

    // Each live call's body: its exact members in their order, "datasign" last. The server
    // checks the signature against whatever body arrives, so only this table shows a member
    // missing, added or out of place.
    void liveCallMembers_data()
    {
        // Each row's tag must match a key of the calls map in liveCallMembers. Members are listed
        // in sorted order, and common is the base set that calls with no arguments of their own
        // carry.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("members");
        const QString common =
            "deviceid,deviceos,devicetype,language,productid,softname,softversion,timestamp";
        QTest::newRow("29 image code")
            << "imgverify"
            << "deviceid,deviceos,devicetype,fontsize,height,language,length,productid,"
               "softname,softversion,timestamp,width";
        QTest::newRow("30 SMS code") << "smsverify"
                                     << "account,accounttype,deviceid,deviceos,devicetype,imgcode,language,"
                                        "productid,softname,softversion,timestamp,verifytype";
        // The "bind" variant passes a bindaccount and a token, which add bindaccount and
        // usertoken. The plain row passes empty strings, and both members are absent.
        QTest::newRow("30 SMS code with a token")
            << "smsverify"
            << "account,accounttype,bindaccount,deviceid,deviceos,devicetype,imgcode,language,productid,"
               "softname,softversion,timestamp,usertoken,verifytype";
        QTest::newRow("33 SMS login") << "loginquick"
                                      << "account,accounttype,deviceid,deviceos,devicetype,imgcode,language,"
                                         "productid,smscode,softname,softversion,timestamp";
        QTest::newRow("39 sign-out") << "signout"
                                     << "account,deviceid,deviceos,devicetype,language,productid,softname,"
                                        "softversion,timestamp,usertoken";
        QTest::newRow("41 WeChat ticket") << "wechatguid" << common;
        QTest::newRow("42 login state")
            << "wechatstate"
            << "deviceid,deviceos,devicetype,language,logintag,productid,softname,"
               "softversion,timestamp";
        QTest::newRow("44 token check") << "checktoken"
                                        << "account,deviceid,deviceos,devicetype,language,productid,softname,"
                                           "softversion,timestamp,usertoken";
        QTest::newRow("45 profile") << "memprofile"
                                    << "account,accounttype,deviceid,deviceos,devicetype,language,productid,"
                                       "softname,softversion,timestamp,usertoken";
        QTest::newRow("51 QQ ticket") << "wechatguid" << common;
        QTest::newRow("55 safe SMS login") << "safloginquick"
                                           << "account,accounttype,deviceid,deviceos,devicetype,language,"
                                              "productid,smscode,softname,softversion,timestamp";
        QTest::newRow("57 safe SMS code") << "safsmsverify"
                                          << "account,accounttype,appsource,apptype,deviceid,deviceos,"
                                             "devicetype,language,productid,softname,softversion,timestamp,"
                                             "verifytype";
        QTest::newRow("57 safe SMS code with a token")
            << "safsmsverify"
            << "account,accounttype,appsource,apptype,bindaccount,deviceid,deviceos,devicetype,language,"
               "productid,softname,softversion,timestamp,usertoken,verifytype";
        // Both of VirtualactRegister's arguments, "dev2" and 0, add no members beyond common.
        QTest::newRow("58 virtual account") << "virtualactregister" << common;
        QTest::newRow("59 phone bind") << "virtualactbind"
                                       << "accounttype,bindaccount,deviceid,deviceos,devicetype,language,"
                                          "productid,smscode,softname,softversion,timestamp,usertoken";
        // A non-empty image code adds imgcode in its sorted place between devicetype and language.
        QTest::newRow("59 phone bind with an image code")
            << "virtualactbind"
            << "accounttype,bindaccount,deviceid,deviceos,devicetype,imgcode,language,productid,smscode,"
               "softname,softversion,timestamp,usertoken";
        QTest::newRow("64 WeChat or QQ bind") << "virtualactbindopenid"
                                              << "accounttype,deviceid,deviceos,devicetype,language,openid,"
                                                 "productid,softname,softversion,timestamp,usertoken";
    }
    // The map is built once and looked up by the current data tag. The QVERIFY catches a row added
    // to the data table without a matching call.
    void liveCallMembers()
    {
        QFETCH(QString, path);
        QFETCH(QString, members);
        static const QMap<QString, std::function<int(WebInterface &)>> calls{
            {"29 image code", [](WebInterface &w) { return w.V4GetImgCheckCode(80, 36, 4, 15, 2); }},
            {"30 SMS code",
             [](WebInterface &w) {
                 return w.V4GetPhoneCheckCode("86-138", -1, "ab12", "quicklogin", "", "", 2);
             }},
            {"30 SMS code with a token",
             [](WebInterface &w) {
                 return w.V4GetPhoneCheckCode("86-138", 1, "ab12", "bind", "86-139", "tok", 2);
             }},
            {"33 SMS login",
             [](WebInterface &w) { return w.V4PhoneCodeLogin("86-138", -1, "1234", "", 21); }},
            {"39 sign-out", [](WebInterface &w) { return w.V4Logout("86-138", "tok", 10011); }},
            {"41 WeChat ticket", [](WebInterface &w) { return w.V4WeChatLogin(25); }},
            {"42 login state", [](WebInterface &w) { return w.V4GetLoginState("tag-1", 25); }},
            {"44 token check", [](WebInterface &w) { return w.V4CheckToken("86-138", "tok", 10012); }},
            {"45 profile", [](WebInterface &w) { return w.V4GetUserInfo("86-138", -1, "tok", 10010); }},
            {"51 QQ ticket", [](WebInterface &w) { return w.V4QQlogin(24); }},
            {"55 safe SMS login", [](WebInterface &w) { return w.SafePhoneCodeLogin("86-138", "1234", 21); }},
            {"57 safe SMS code",
             [](WebInterface &w) { return w.SafeGetPhoneCheckCode("86-138", "quicklogin", "", "", 5); }},
            {"57 safe SMS code with a token",
             [](WebInterface &w) { return w.SafeGetPhoneCheckCode("86-138", "bind", "86-139", "tok", 5); }},
            {"58 virtual account", [](WebInterface &w) { return w.VirtualactRegister("dev2", 0, 26); }},
            {"59 phone bind",
             [](WebInterface &w) { return w.VirtualactBind("86-138", "vt", "1234", "", 10030); }},
            {"59 phone bind with an image code",
             [](WebInterface &w) { return w.VirtualactBind("86-138", "vt", "1234", "ab12", 10030); }},
            {"64 WeChat or QQ bind", [](WebInterface &w) { return w.BindWeChatQQ("open1", "vt", 2, 10031); }},
        };
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(calls.contains(row));
        auto client = makeClient();
        QCOMPARE(calls.value(row)(*client), 0);
        QVERIFY(CallbackRecorder::instance().waitFor(1));
        QString body;
        // The last POST to the row's path wins. The log holds only this test's requests, because
        // init clears it.
        for (const QJsonObject &r : m_server.requests()) {
            if (r["method"].toString() == "POST" && r["path"].toString() == "/api/v4/" + path)
                body = r["body"].toString();
        }
        QStringList keys;
        // The members' names in the order they stand in the body text (every value is a string).
        static const QRegularExpression member("\"((?:[^\"\\\\]|\\\\.)*)\":\"(?:[^\"\\\\]|\\\\.)*\"");
        for (auto it = member.globalMatch(body); it.hasNext();)
            keys << it.next().captured(1);
        // datasign must come after all the signed members.
        QCOMPARE(keys.join(','), members + ",datasign");
    }

    // An empty host is given here, and the recorder is not yet connected, so the first call is
    // refused.
    void refusalsBeforeSending()
    {
        WebInterface client(nullptr, "dev1", "", "Tavrixo", "1.0.0.0", "zh-cn", "101", "c", "windows");
        QCOMPARE(client.V4CheckToken("a", "t", 1), 1); // no callback yet
        // The body buffer for call type 44 exists even before any callback is connected.
        QVERIFY(client.bodyBuffer(44) != nullptr);
        client.connect(&CallbackRecorder::callback);
        // Too long for its 1024-byte buffer: refused, never truncated.
        QCOMPARE(client.V4CheckToken("a", std::string(1100, 't'), 2), 1);
        // Both calls return 0, yet the request log below stays empty, so neither sends anything.
        QCOMPARE(client.InitParameters(78), 0);
        QCOMPARE(client.InitCurlHttp(-1, 0), 0);
        // 200 ms gives any stray transfer time to reach the server before the empty log is
        // checked.
        QTest::qWait(200);
        QCOMPARE(m_server.requests().size(), 0);
    }

    // One transfer at a time per call type: a second request while the first is on its way is
    // refused, not reported as sent. The answer is told once the channel is free again, so its
    // callback may send the next request of the call type at once.
    void busyChannelRefusesTheSecondRequest()
    {
        // A 300 ms delay keeps the first transfer in flight while the second request is tried.
        m_server.setPathRule("/api/v4/wechatstate", QJsonObject{{"delay_ms", 300}});
        auto client = makeClient();
        // These are statics because the callback lambda captures nothing, which lets connect take
        // it as a plain function. Both are reset on each run.
        static WebInterface *s_client = nullptr;
        static std::atomic<int> s_sentFromCallback{-1};
        s_client = client.get();
        s_sentFromCallback = -1;
        client->connect([](void *, int callType, int objectID, std::string response) {
            CallbackRecorder::callback(nullptr, callType, objectID, response);
            // Only object 1's answer sends a follow-up. That send returns 0 only if the channel is
            // already free when the callback runs.
            if (objectID == 1)
                s_sentFromCallback = s_client->V4GetLoginState("from the callback", 3);
        });
        QCOMPARE(client->V4GetLoginState("first", 1), 0);
        // Refused with 1 while the first transfer is in flight. Object 2 gets neither a request
        // nor an answer.
        QCOMPARE(client->V4GetLoginState("second", 2), 1);
        QVERIFY(CallbackRecorder::instance().waitFor(2));
        QCOMPARE(s_sentFromCallback.load(), 0);
        const auto answers = CallbackRecorder::instance().answers();
        // Exactly two answers, for objects 1 and 3 in that order. The refused request left no
        // trace.
        QCOMPARE(answers.size(), size_t(2));
        QCOMPARE(answers[0].objectID, 1);
        QCOMPARE(answers[1].objectID, 3);
        QStringList tags;
        for (const QJsonObject &r : m_server.requests()) {
            if (r["path"].toString() == "/api/v4/wechatstate")
                tags
                    << QJsonDocument::fromJson(r["body"].toString().toUtf8()).object()["logintag"].toString();
        }
        // The server saw only the first request and the one sent from the callback, never
        // "second".
        QCOMPARE(tags, (QStringList{"first", "from the callback"}));
    }

    // Drives a channel directly: null parent, call type, callback and objectID 77. v4post returns
    // true when it accepts the transfer and false while the channel is busy.
    void refusedPortDeliversNoAnswerOnTheWorker()
    {
        curlhttp channel(nullptr, webapi::calltype::V4Logout, &CallbackRecorder::callback, 77);
        const std::string url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/api/v4/signout";
        QVERIFY(channel.v4post(url.c_str(), "{}"));
        QVERIFY(!channel.v4post(url.c_str(), "{}")); // busy
        QVERIFY(CallbackRecorder::instance().waitFor(1));
        const RecordedAnswer a = CallbackRecorder::instance().answers().front();
        // A refused connection is reported as {"code":-1}, carrying the channel's call type and
        // objectID, on its worker thread.
        QCOMPARE(a.response, std::string("{\"code\":-1}"));
        QCOMPARE(a.callType, webapi::calltype::V4Logout);
        QCOMPARE(a.objectID, 77);
        QVERIFY(a.thread != std::this_thread::get_id());
    }

    // The server holds the connection for 20 s without answering. An elapsed time under 6000 ms
    // shows the client ended it at the configured 3000 ms time-out, not at the server's hold.
    void silentServerIsCutOffAtItsTimeOut()
    {
        m_server.setPathRule("/api/v4/checktoken", QJsonObject{{"mode", "silent"}, {"hold_s", 20}});
        auto client = makeClient();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(client->V4CheckToken("a", "t", 1), 0);
        QVERIFY(CallbackRecorder::instance().waitFor(1, 8000));
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(CallbackRecorder::instance().answers()[0].response, std::string("{\"code\":-1}"));
    }

    // otherCaFile is a CA the server's certificate does not chain to, so the TLS handshake must
    // fail.
    void untrustedCertificateIsRefused()
    {
        setConfig("webapi/ca_file", m_server.otherCaFile());
        auto client = makeClient();
        QCOMPARE(client->V4CheckToken("a", "t", 1), 0);
        QVERIFY(CallbackRecorder::instance().waitFor(1));
        // The suite's CA is restored before the comparisons, so a failing comparison cannot leave
        // the wrong CA in place for later tests.
        setConfig("webapi/ca_file", m_server.caFile());
        QCOMPARE(CallbackRecorder::instance().answers()[0].response, std::string("{\"code\":-1}"));
        QCOMPARE(m_server.requests().size(), 0); // the handshake failed before any request
    }

    // rule shapes the server's answer to memprofile. An empty expected means only the answer's
    // length is compared with size. Empty, truncated and unreadable answers become {"code":-1}. A
    // 500 answer's body "oops" is delivered as it came. Bytes that are not valid UTF-8 pass
    // through unchanged.
    void hostileAnswers_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QByteArray>("expected"); // empty: compare by size
        QTest::addColumn<int>("size");
        QTest::newRow("zero bytes") << QJsonObject{{"body", ""}} << QByteArray("{\"code\":-1}") << 0;
        QTest::newRow("10 MB") << QJsonObject{{"size", 10 * 1024 * 1024}} << QByteArray() << 10 * 1024 * 1024;
        QTest::newRow("invalid UTF-8")
            << QJsonObject{{"body_hex", "7bc328ff22fe7d"}} << QByteArray::fromHex("7bc328ff22fe7d") << 0;
        QTest::newRow("NUL inside") << QJsonObject{{"body_hex", "7b7d00414243"}} << QByteArray("{}")
                                    << 0; // a chunk ends at its NUL
        QTest::newRow("chunks") << QJsonObject{{"mode", "chunks"},
                                               {"body", "{\"code\":10000,\"long\":\"abcdefghijklmnop\"}"}}
                                << QByteArray("{\"code\":10000,\"long\":\"abcdefghijklmnop\"}") << 0;
        QTest::newRow("closed mid-answer")
            << QJsonObject{{"mode", "close"}, {"body", "{\"code\":10000,\"x\":1}"}}
            << QByteArray("{\"code\":-1}") << 0;
        QTest::newRow("garbage") << QJsonObject{{"mode", "garbage"}} << QByteArray("{\"code\":-1}") << 0;
        QTest::newRow("error status")
            << QJsonObject{{"status", 500}, {"body", "oops"}} << QByteArray("oops") << 0;
    }
    // Each row sends one V4GetUserInfo and compares the first recorded answer.
    void hostileAnswers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QByteArray, expected);
        QFETCH(int, size);
        m_server.setPathRule("/api/v4/memprofile", rule);
        // Ten megabytes through the test server's TLS can outlast the suite's short request
        // time-out on a loaded machine (and under the sanitizers); the row is about the size.
        const QString suiteTimeout = m_config.value("webapi/request_timeout_ms");
        // Only the 10 MB row raises the time-out.
        if (size > 0)
            setConfig("webapi/request_timeout_ms", "30000");
        // The guard runs on every return, including a failed QCOMPARE or QVERIFY, so the suite's
        // time-out always comes back.
        auto restoreTimeout =
            qScopeGuard([this, suiteTimeout]() { setConfig("webapi/request_timeout_ms", suiteTimeout); });
        auto client = makeClient();
        QCOMPARE(client->V4GetUserInfo("a", 0, "t", 1), 0);
        // 40000 ms is above the raised 30000 ms time-out, so even a timed-out transfer reports
        // before this wait gives up.
        QVERIFY(CallbackRecorder::instance().waitFor(1, 40000));
        const std::string response = CallbackRecorder::instance().answers()[0].response;
        if (expected.isEmpty())
            QCOMPARE(int(response.size()), size);
        else
            QCOMPARE(QByteArray::fromStdString(response), expected);
    }

    // Teardown with requests in flight and threads possibly not yet running.
    void constructRequestDestroyLoop()
    {
        // Each answer is delayed 30 ms, so clients destroyed right after sending still have both
        // transfers in flight.
        m_server.setDefaultRule(QJsonObject{{"delay_ms", 30}});
        for (int i = 0; i < 20; ++i) {
            auto client = makeClient();
            client->V4CheckToken("a", "t", i);
            client->V4GetLoginState("tag", i);
            // Odd iterations wait 40 ms, past the delay, so their answers may arrive before
            // teardown. Even ones are destroyed at once.
            if (i % 2)
                QTest::qWait(40);
        }
        {
            // A channel with no callback, destroyed before its thread ran.
            curlhttp channel(nullptr, webapi::calltype::Login, WebInterfaceCallback(nullptr), 0);
        } // destroyed before its thread ran
        curlhttp silent(nullptr, webapi::calltype::V4GetServerTime, WebInterfaceCallback(nullptr), 0);
        QVERIFY(silent.getservertime(
            ("https://" + m_server.host().toStdString() + "/api/v4/getutctime").c_str()));
        // With a null callback the answer goes nowhere. busy() clearing is the only sign the
        // transfer ended.
        QVERIFY(tvxtest::waitUntil([&] { return !silent.busy(); }, 5000)); // completes without a callback
    }

    // A result callback that throws, with a standard exception or anything else: the channel
    // logs it and serves the next request, and the process lives on.
    void throwingCallbackLeavesTheChannelServing()
    {
        // These are statics because the captureless lambdas passed to setDebugSink and connect
        // must convert to plain functions. They are reset on each run.
        static std::atomic<int> calls{0};
        static std::mutex linesMutex;
        static std::vector<std::string> lines;
        calls = 0;
        lines.clear();
        webapi::setDebugSink([](const char *line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.emplace_back(line);
        });
        // The sink is removed on every return, so later tests do not write into these statics.
        auto restoreSink = qScopeGuard([] { webapi::setDebugSink(nullptr); });
        WebInterface client(nullptr, "dev1", "", "Tavrixo", "1.0.0.0", "zh-cn", "101", "c", "windows");
        // The first answer throws a standard exception, the second an int, and the third returns
        // normally.
        client.connect([](void *, int, int, std::string) {
            const int n = ++calls;
            if (n == 1)
                throw std::runtime_error("first answer");
            if (n == 2)
                throw 42;
        });
        const auto posts = [this] {
            int n = 0;
            for (const QJsonObject &r : m_server.requests())
                n += r["method"].toString() == "POST" ? 1 : 0;
            return n;
        };
        // A request the channel is still busy for is refused: the detailed log shows which were
        // sent.
        client.SetDetailedLogOut(true);
        auto quietLog = qScopeGuard([&client] { client.SetDetailedLogOut(false); });
        // Counts the detailed log's v4post address lines, one per request actually sent.
        const auto sentRequests = [] {
            std::lock_guard<std::mutex> lock(linesMutex);
            return std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
                return l.find("[WEBINTERFACE][v4post] pszUrl: ") != std::string::npos;
            });
        };
        // The wait ends at the first refusal, or once the log shows the i-th request sent. The
        // QCOMPARE then requires that it was sent.
        for (int i = 1; i <= 3; ++i) {
            int answer = 0;
            QVERIFY(tvxtest::waitUntil([&] {
                answer = client.V4CheckToken("a", "t", i);
                return answer != 0 || sentRequests() == i;
            }));
            QCOMPARE(answer, 0);
            // The next round starts only after the callback has run for this answer, including a
            // throw.
            QVERIFY(tvxtest::waitUntil([&] { return calls.load() == i; }));
        }
        // Three POSTs show the channel kept serving after both throws.
        QCOMPARE(posts(), 3);
        std::lock_guard<std::mutex> lock(linesMutex);
        const auto has = [](const std::string &text) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string &l) { return l.find(text) != std::string::npos; });
        };
        // A standard exception is logged with its what() text for call type 44. An exception of
        // any other type is logged with the line ending right after "threw".
        QVERIFY(has("[WEBINTERFACE][run] CallBack Type:44 threw: first answer"));
        QVERIFY(has("[WEBINTERFACE][run] CallBack Type:44 threw\n"));
    }

    // With the detailed log on, the request bodies, addresses and answers are written, but no
    // token and no phone number appears whole in them.
    void detailedLogHidesTokensAndPhoneNumbers()
    {
        // Lines are concatenated into one text, so a secret split across lines would not be caught
        // by the per-line search.
        static std::mutex linesMutex;
        static std::string written;
        written.clear();
        webapi::setDebugSink([](const char *line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            written += line;
        });
        // The account in the answers puts phone numbers into the answer lines as well as the
        // request lines.
        m_server.clearRules(QJsonObject{{"account", QJsonObject()}}); // answers carry the account
        auto client = makeClient();
        client->SetDetailedLogOut(true);
        auto restore = qScopeGuard([&] {
            client->SetDetailedLogOut(false);
            webapi::setDebugSink(nullptr);
        });
        // Five bytes of payload; the length 5 passed below excludes the array's terminating zero.
        static const char slice[] = "slice";
        QCOMPARE(client->V4PhoneCodeLogin("86-13812345678", 1, "1234", "", 1), 0);
        QCOMPARE(client->VirtualactBind("86-13912345678", "tok-secret-1", "1234", "", 2), 0);
        QCOMPARE(client->V4CheckToken("86-13812345678", "tok-1", 3), 0);
        QCOMPARE(client->V4VoiceToTextUploadFile("T1", "tt-secret-2", "5", 0, 1, 0, slice, 5, 4), 0);
        client->SetInterfaceVer(1); // the unversioned form post
        // Reaches the form post because of SetInterfaceVer(1), with a phone number that has no
        // area prefix.
        QCOMPARE(client->GetUserInfo("13712345678", "lk-secret-3", 5), 0);
        QVERIFY(CallbackRecorder::instance().waitFor(5));
        std::lock_guard<std::mutex> lock(linesMutex);
        const QString text = QString::fromStdString(written);
        // The lines themselves are all there: request, address, body and answer.
        QVERIFY2(text.contains("[WEBINTERFACE][v4post] pszData: {"), qPrintable(text));
        QVERIFY2(text.contains("[WEBINTERFACE][v4post_data] pszUrl: https://"), qPrintable(text));
        QVERIFY2(text.contains("[WEBINTERFACE][run] CallBack Data:{"), qPrintable(text));
        QVERIFY2(text.contains("\"username\""), qPrintable(text));
        QVERIFY2(text.contains("[WEBINTERFACE][post] pszData: phonenumber="), qPrintable(text));
        // Neither a full phone number nor any token may appear anywhere in the written log text.
        for (const char *secret : {"13812345678", "13912345678", "13712345678", "tok-secret-1", "tok-1",
                                   "tt-secret-2", "lk-secret-3"})
            QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(secret + ("\n" + text)));
    }

    // An answer of megabytes in the detailed log: its line keeps the bound, says how long the
    // answer was, and a token that the cut ends is masked whole.
    void detailedLogCutsLongAnswers()
    {
        static std::mutex linesMutex;
        static std::vector<std::string> lines;
        lines.clear();
        webapi::setDebugSink([](const char *line) {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.emplace_back(line);
        });
        // 3990 bytes of message put usertoken's value at the point the excerpt is cut. The 3 MB of
        // 'z' after it make the whole answer several megabytes.
        const QByteArray head =
            "{\"code\":10000,\"message\":\"" + QByteArray(3990, 'm') + "\",\"usertoken\":\"";
        const QByteArray answer = head + "tok-secret-4711" + QByteArray(3 << 20, 'z') + "\"}";
        m_server.setPathRule("/api/v4/checktoken",
                             QJsonObject{{"body_hex", QString::fromLatin1(answer.toHex())}});
        auto client = makeClient();
        client->SetDetailedLogOut(true);
        auto restore = qScopeGuard([&] {
            client->SetDetailedLogOut(false);
            webapi::setDebugSink(nullptr);
        });
        // The request also carries the token tok-1, which the "tok-" check below covers too.
        QCOMPARE(client->V4CheckToken("86-13812345678", "tok-1", 8), 0);
        QVERIFY(CallbackRecorder::instance().waitFor(1));
        std::lock_guard<std::mutex> lock(linesMutex);
        bool answerLine = false;
        for (const std::string &line : lines) {
            // Every line stays within the excerpt bound plus 64 bytes for its prefix and length
            // note.
            QVERIFY2(line.size() <= size_t(app::kLogExcerptBytes) + 64, line.substr(0, 200).c_str());
            // No fragment of either token survives, not even the part before the cut.
            QVERIFY2(line.find("tok-") == std::string::npos, line.c_str());
            if (line.find("CallBack Data:") != std::string::npos) {
                answerLine = true;
                // The whole length counts the line's prefix, less its line feed.
                const QString whole = QString::number(answer.size() + line.find("{\"code\"")) + " bytes)\n";
                const QString shown = QString::fromStdString(line);
                // The cut token is replaced by *** and an ellipsis, followed by the length.
                QVERIFY2(shown.endsWith("\"usertoken\":\"***\u2026 (" + whole), qPrintable(shown.right(100)));
            }
        }
        QVERIFY(answerLine);
    }

    // The same code maps to different texts by call type: 10061 under 30 and under 33. Code 0
    // under 30 gives the same text as 10061 under 33. 18012 is checked with call type 7.
    void codeMessages_data()
    {
        QTest::addColumn<int>("callType");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("30/10061") << 30 << 10061 << QString("发送过于频繁");
        QTest::newRow("33/10061") << 33 << 10061 << QString("缺少参数");
        QTest::newRow("33/10060") << 33 << 10060 << QString("登录失败");
        QTest::newRow("45/19004") << 45 << 19004 << QString("错误的图形验证码或短信校验码");
        QTest::newRow("30/0") << 30 << 0 << QString("缺少参数");
        QTest::newRow("any/18012") << 7 << 18012 << QString("无效的图形验证码");
    }
    void codeMessages()
    {
        QFETCH(int, callType);
        QFETCH(int, code);
        QFETCH(QString, text);
        auto client = makeClient();
        QCOMPARE(QString::fromStdString(client->CodeMessage(callType, code)), text);
    }

    // Only the area-dash-number form gives 1. A missing or leading dash, an 18-byte account and an
    // at sign give 0.
    void derivedAccountType_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("type");
        QTest::newRow("area-number") << "86-13800138000" << 1;
        QTest::newRow("no dash") << "13800138000" << 0;
        QTest::newRow("leading dash") << "-13800138000" << 0;
        QTest::newRow("18 bytes") << "86-138001380001234" << 0;
        QTest::newRow("at sign") << "86-1@x" << 0;
    }
    void derivedAccountType()
    {
        QFETCH(QString, account);
        QFETCH(int, type);
        QCOMPARE(WebInterface::deriveAccountType(account.toStdString()), type);
    }

    // The local clock reads 1700000000. A server 119 s ahead gives offset 0, 120 s ahead gives
    // 120, and 1 s behind gives -1. The rows run in order on one client, so the -1 after 120 shows
    // the offset is recomputed, not added up.
    void serverTimeOffset()
    {
        WebInterface::setClockForTesting(&fixedClock);
        auto client = makeClient();
        const struct
        {
            uint32_t server;
            int32_t offset;
        } rows[] = {{1700000000u + 119, 0}, {1700000000u + 120, 120}, {1700000000u - 1, -1}};
        for (const auto &row : rows) {
            client->V4SyncServerTime(row.server);
            QCOMPARE(client->timeOffsetSeconds(), row.offset);
        }
    }
};

// A Qt Test main without a GUI. Because TestWebApi has Q_OBJECT in a .cpp file, its moc output
// must be included here.
QTEST_GUILESS_MAIN(TestWebApi)
#include "tst_webapi.moc"
