// What the log shows of tokens, phone numbers and the bodies and addresses that carry them, how
// much of a long text it keeps, and which characters it escapes.
#include "core/Log.h"

#include <QtTest>

class LogMaskTest : public QObject
{
    Q_OBJECT

private slots:
    void phoneKeepsOnlyItsEnds_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("mobile number") << "13812345678"
                                       << "138****5678";
        QTest::newRow("eight characters") << "12345678"
                                          << "123*5678";
        QTest::newRow("seven characters hide whole") << "1234567"
                                                     << "***";
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void phoneKeepsOnlyItsEnds()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(app::maskPhone(value), shown);
        QCOMPARE(app::maskToken(value), value.isEmpty() ? QString() : QStringLiteral("***"));
    }

    void secretsInBodiesAndAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("request body")
            << "{\"account\":\"13812345678\",\"datasign\":\"ab\",\"usertoken\":\"tok-9\",\"tasktag\":\"T1\"}"
            << "{\"account\":\"138****5678\",\"datasign\":\"ab\",\"usertoken\":\"***\",\"tasktag\":\"T1\"}";
        QTest::newRow("answer with spaces, nested, escaped quote")
            << "{\"code\": 10000, \"userinfo\": {\"usertoken\": \"a\\\"b\", \"accountid\": \"v-1234567890\"}}"
            << "{\"code\": 10000, \"userinfo\": {\"usertoken\": \"***\", \"accountid\": \"v-1*****7890\"}}";
        QTest::newRow("number value stays valid JSON") << "{\"phone\":13812345678,\"n\":5}"
                                                       << "{\"phone\":\"138****5678\",\"n\":5}";
        QTest::newRow("any letter case") << "{\"TaskToken\":\"tk+1/=\",\"Mobile\":\"13812345678\"}"
                                         << "{\"TaskToken\":\"***\",\"Mobile\":\"138****5678\"}";
        QTest::newRow("query items")
            << "https://h/api/v4/uploadpointfile?tasktag=T1&timestamp=5&tasktoken=tk%2B1&chunk=0"
            << "https://h/api/v4/uploadpointfile?tasktag=T1&timestamp=5&tasktoken=***&chunk=0";
        QTest::newRow("address inside an answer") << "{\"downurl\":\"https://h/r.txt?sig=1&usertoken=tok-9\"}"
                                                  << "{\"downurl\":\"https://h/r.txt?sig=1&usertoken=***\"}";
        QTest::newRow("the web API's names for account, phone and passwords")
            << "{\"username\":\"86-13812345678\",\"bindaccount\":\"13912345678\",\"oldpwd\":\"a\",\"newpwd\":"
               "\"b\"}"
            << "{\"username\":\"86-*******5678\",\"bindaccount\":\"139****5678\",\"oldpwd\":\"***\","
               "\"newpwd\":\"***\"}";
        QTest::newRow("form body behind a label")
            << "pszData: phonenumber=13812345678&loginkey=k1&password=p%26w&softname=T"
            << "pszData: phonenumber=138****5678&loginkey=***&password=***&softname=T";
        QTest::newRow("user-info of an address") << "result https://user:s3cretpw@host/result?a=1"
                                                 << "result https://***@host/result?a=1";
        QTest::newRow("user-info inside an answer, slashes escaped")
            << "{\"downurl\":\"https:\\/\\/u:pw@h\\/r\",\"next\":\"ftp://a@b/\"}"
            << "{\"downurl\":\"https:\\/\\/***@h\\/r\",\"next\":\"ftp://***@b/\"}";
        QTest::newRow("an at sign elsewhere") << "https://h/p@q?mail=a@b"
                                              << "https://h/p@q?mail=a@b";
        QTest::newRow("nothing secret") << "{\"code\":10000,\"message\":\"token expired\"}"
                                        << "{\"code\":10000,\"message\":\"token expired\"}";
        QTest::newRow("not JSON at all") << "<html>account=x</html>"
                                         << "<html>account=x</html>";
    }
    void secretsInBodiesAndAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(app::maskSecrets(text), shown);
        QCOMPARE(app::maskAddress(text), shown);
    }

    // A long text is cut to its bound before it is masked; what the cut ends of a secret is
    // masked whole, never shown in part.
    void excerptsAreCutThenMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bound");
        QTest::addColumn<QString>("shown");
        const QString pad(20, QLatin1Char('x'));
        QTest::newRow("within the bound") << "{\"usertoken\":\"t\"}" << 64 << "{\"usertoken\":\"***\"}";
        QTest::newRow("cut in a token") << "{\"n\":\"" + pad + "\",\"usertoken\":\"tok-secret-4711\"}" << 42
                                        << "{\"n\":\"" + pad + "\",\"usertoken\":\"***\u2026 (58 bytes)";
        QTest::newRow("cut in a phone number") << "{\"n\":\"" + pad + "\",\"account\":\"13912345678\"}" << 44
                                               << "{\"n\":\"" + pad + "\",\"account\":\"***\u2026 (52 bytes)";
        QTest::newRow("cut in a phone number as a number")
            << "{\"n\":\"" + pad + "\",\"phone\":13912345678}" << 40
            << "{\"n\":\"" + pad + "\",\"phone\":\"***\"\u2026 (48 bytes)";
        QTest::newRow("cut in an escape of a token")
            << "{\"usertoken\":\"ab\\\"cd\"}" << 17 << "{\"usertoken\":\"***\u2026 (22 bytes)";
        QTest::newRow("cut in a query token") << "https://h/a?tasktoken=tk-secret-4711&chunk=1" << 30
                                              << "https://h/a?tasktoken=***\u2026 (44 bytes)";
        QTest::newRow("cut in the user-info")
            << "https://user:s3cretpw@host/result" << 16 << "https://***\u2026 (33 bytes)";
        QTest::newRow("cut in a token inside an address inside an answer")
            << "{\"downurl\":\"https://h/r?sig=1&usertoken=tok-secret-4711\"}" << 45
            << "{\"downurl\":\"https://h/r?sig=1&usertoken=***\u2026 (57 bytes)";
        // Three bytes a character: the cut never splits one, and the length counts bytes.
        QTest::newRow("Chinese message")
            << QString(10, QChar(0x4e2d)) << 8 << QString(2, QChar(0x4e2d)) + "\u2026 (30 bytes)";
        QTest::newRow("characters beyond the basic plane")
            << QString::fromUcs4(U"\U0001F600\U0001F600\U0001F600") << 9
            << QString::fromUcs4(U"\U0001F600\U0001F600") + "\u2026 (12 bytes)";
    }
    void excerptsAreCutThenMasked()
    {
        QFETCH(QString, text);
        QFETCH(int, bound);
        QFETCH(QString, shown);
        QCOMPARE(app::logExcerpt(text, bound), shown);
        QCOMPARE(app::logExcerpt(text.toUtf8(), bound), shown);
    }

    // A server's 3 MB message: the line keeps the bound and says how long the message was.
    void longMessageKeepsTheBound()
    {
        const QByteArray body = "{\"code\":1,\"message\":\"" + QByteArray(3 << 20, 'm') + "\"}";
        const QString shown = app::logExcerpt(body);
        QVERIFY(shown.startsWith("{\"code\":1,\"message\":\"mmm"));
        QVERIFY(shown.endsWith(QStringLiteral("\u2026 (%1 bytes)").arg(body.size())));
        QVERIFY(shown.toUtf8().size() <= app::kLogExcerptBytes + 32);
        QCOMPARE(app::logExcerpt(QString::fromUtf8(body)), shown);
    }

    // Characters that end a line or reorder the rest of it are written as escapes.
    void escapedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line breaks and controls") << "a\nb\r\tc\x01\x7f\u0085"
                                                  << "a\\nb\\r\\tc\\x01\\x7f\\x85";
        QTest::newRow("line and paragraph separators") << "a\u2028b\u2029"
                                                       << "a\\u2028b\\u2029";
        QTest::newRow("right-to-left override") << "Bob\u202eevil"
                                                << "Bob\\u202eevil";
        QTest::newRow("marks") << "\u200e\u200f"
                               << "\\u200e\\u200f";
        QTest::newRow("embeddings and overrides") << "\u202a\u202b\u202c\u202d"
                                                  << "\\u202a\\u202b\\u202c\\u202d";
        QTest::newRow("isolates") << "\u2066\u2067\u2068\u2069"
                                  << "\\u2066\\u2067\\u2068\\u2069";
        QTest::newRow("text around them kept") << "\u4e2d\u200b\u2065\u206a\u202f"
                                               << "\u4e2d\u200b\u2065\u206a\u202f";
    }
    void escapedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(app::escapeLogText(text), shown);
    }
};

QTEST_GUILESS_MAIN(LogMaskTest)
#include "tst_logmask.moc"
