// Analytics service against the stand-in library: calls made, results, and log lines.
#include "TestSupport.h"
#include "analytics/QxSensorsService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Messages caught by captureLog, in order; restart clears them.
QStringList g_log;

// Installed for the whole test process, replacing the default output so each test can compare the
// exact lines the service logs.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The time stamp differs from run to run; everything after it is compared.
    const int head = message.indexOf(QLatin1String("] "));
    // Only the first "] " counts, so "[stamp] FUNC: x : [WARN] [QxSensors] y" is stored as "FUNC:
    // x : [WARN] [QxSensors] y"; a message without one is kept whole.
    g_log << (head >= 0 ? message.mid(head + 2) : message);
}

// Set as TVX_ANALYTICS_JOURNAL in initTestCase, so the service writes its records here.
QString journalPath()
{
    return tvxtest::scratchPath(QStringLiteral("analytics/journal.jsonl"));
}

// A missing file yields an empty list, and a line that is not valid JSON yields an empty object.
QList<QJsonObject> journal(const QString &path = journalPath())
{
    QList<QJsonObject> out;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out << QJsonDocument::fromJson(line).object();
    return out;
}

// Unlike the start-up test, DGetInstance records are kept here.
QStringList calls()
{
    QStringList out;
    for (const QJsonObject &o : journal())
        out << o.value(QStringLiteral("call")).toString();
    return out;
}

} // namespace

class QxSensorsTest : public QObject
{
    Q_OBJECT
    QxSensorsService *sensors = QxSensorsService::instance();

    // Clears the journal and the captured log so later checks see only what follows; the service
    // stays in whatever state it is in.
    void restart()
    {
        QFile::remove(journalPath());
        g_log.clear();
    }

private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        // Set before the service makes its first call, so every record lands in the scratch
        // journal.
        qputenv("TVX_ANALYTICS_JOURNAL", journalPath().toUtf8());
        qunsetenv("TVX_ANALYTICS_FAIL");
        qInstallMessageHandler(captureLog);
    }
    void init() { restart(); }
    // Shutting down after each test makes the next one start uninitialised, and clearing the
    // failures keeps a row's failure from reaching the next row.
    void cleanup()
    {
        sensors->shutdown();
        qunsetenv("TVX_ANALYTICS_FAIL");
    }

    // Before initialize, each track call logs a warning, writes nothing, and the activity call
    // returns false; shutdown while uninitialised adds no log line.
    void nothingReachesTheLibraryBeforeInitialize()
    {
        QCOMPARE(QxSensorsService::instance(), sensors);
        sensors->shutdown();
        sensors->trackLaunchEvent();
        QVERIFY(!sensors->trackActivityEvent());
        sensors->trackClickEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1);
        QCOMPARE(calls(), QStringList());
        const QString warning = QStringLiteral(" : [WARN] [QxSensors] Sensors service not initialized.");
        QCOMPARE(g_log, (QStringList{"FUNC: trackLaunchEvent" + warning, "FUNC: trackActivityEvent" + warning,
                                     "FUNC: trackClickEvent" + warning}));
    }

    void trackerLifecycle()
    {
        sensors->initialize();
        // The second initialize creates nothing and logs nothing, so the log holds one line.
        sensors->initialize(); // no second creation, no second line
        QVERIFY(sensors->isInitialized());
        QCOMPARE(g_log, QStringList{"FUNC: initialize : [QxSensors] start initialized."});
        // Initialize also asks for the instance once; that record's hasRecord is false.
        QCOMPARE(calls(), (QStringList{"DCreateInstance", "DGetInstance"}));
        const QJsonObject create = journal().first();
        // Only the form of the key and product number is checked: 32 lowercase hex digits and 4
        // decimal digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(create.value(QStringLiteral("applicationKey")).toString())
                    .hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{4}$"))
                    .match(create.value(QStringLiteral("productNumber")).toString())
                    .hasMatch());
        QCOMPARE(journal().at(1).value(QStringLiteral("hasRecord")).toBool(), false);

        sensors->shutdown();
        // The second shutdown destroys nothing, so after a new initialize there are two creations
        // but one destruction.
        sensors->shutdown();
        QVERIFY(!sensors->isInitialized());
        QCOMPARE(g_log.last(), QStringLiteral("FUNC: shutdown : [QxSensors] shutdown."));
        sensors->initialize();
        QCOMPARE(calls().count(QStringLiteral("DCreateInstance")), 2);
        QCOMPARE(calls().count(QStringLiteral("DDestroyInstance")), 1);
    }

    // Each row sets its failures after initialize and restart, so the expected calls and log lines
    // exclude everything initialize did.
    void events_data()
    {
        QTest::addColumn<QString>("failures");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("result"); // of the activity event
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<QStringList>("expectedLog");
        const QString launch = QStringLiteral("FUNC: trackLaunchEvent : [QxSensors][Track]Event=Launch");
        const QString activity =
            QStringLiteral("FUNC: trackActivityEvent : [QxSensors][Track]Event=Activity");
        // The template keeps the service's spacing: two blanks around the action and around
        // "failed".
        const QString logged = QStringLiteral(
            "FUNC: logExceptionIfNeeded : [ERROR] [QxSensors]  %1  failed, code= %2 , message= %3");
        QTest::newRow("launch") << ""
                                << "launch" << false << QStringList{"DGetInstance", "DTrackLaunch"}
                                << QStringList{launch};
        QTest::newRow("activity delivered")
            << ""
            << "activity" << true << QStringList{"DGetInstance", "DTrackActivity"} << QStringList{activity};
        QTest::newRow("activity refused")
            << "DTrackActivity=7:busy"
            << "activity" << false << QStringList{"DGetInstance", "DTrackActivity"}
            << QStringList{activity, logged.arg("track activity", "7", "busy")};
        // A code beyond the 32-bit range is logged unchanged.
        QTest::newRow("64-bit code") << "DTrackLaunch=-5000000000:x"
                                     << "launch" << false << QStringList{"DGetInstance", "DTrackLaunch"}
                                     << QStringList{launch, logged.arg("track launch", "-5000000000", "x")};
        // A failing instance query stops the activity, which is neither sent nor reported
        // delivered; the next row shows the launch is still sent.
        QTest::newRow("instance error skips the activity")
            << "DGetInstance=9:stale"
            << "activity" << false << QStringList{"DGetInstance"}
            << QStringList{logged.arg("get instance for activity", "9", "stale"),
                           "FUNC: trackActivityEvent : [ERROR] [QxSensors] track activity skipped: tracker "
                           "instance is null."};
        QTest::newRow("instance error still sends the launch")
            << "DGetInstance=9:stale"
            << "launch" << false << QStringList{"DGetInstance", "DTrackLaunch"}
            << QStringList{logged.arg("get instance for launch", "9", "stale"), launch};
        // "@null" and "@nolength" give a null message and one of zero length; both log an empty
        // message.
        QTest::newRow("null message") << "DTrackLaunch=2:@null"
                                      << "launch" << false << QStringList{"DGetInstance", "DTrackLaunch"}
                                      << QStringList{launch, logged.arg("track launch", "2", "")};
        QTest::newRow("zero length") << "DTrackLaunch=2:@nolength"
                                     << "launch" << false << QStringList{"DGetInstance", "DTrackLaunch"}
                                     << QStringList{launch, logged.arg("track launch", "2", "")};
        // The message is cut at the zero byte, so only "ab" is logged.
        QTest::newRow("zero byte inside") << "DTrackLaunch=2:ab\\0cd"
                                          << "launch" << false << QStringList{"DGetInstance", "DTrackLaunch"}
                                          << QStringList{launch, logged.arg("track launch", "2", "ab")};
        // The empty third text leaves a trailing blank in the logged line.
        QTest::newRow("click") << ""
                               << "click" << false << QStringList{"DGetInstance", "DTrackClick"}
                               << QStringList{
                                      "FUNC: trackClickEvent : [QxSensors][Track]Event=Click: 页面 按钮 "};
        // A refused destroy is logged, yet the service still ends uninitialised.
        QTest::newRow("shutdown refused")
            << "DDestroyInstance=4:gone"
            << "shutdown" << false << QStringList{"DDestroyInstance"}
            << QStringList{logged.arg("shutdown", "4", "gone"), "FUNC: shutdown : [QxSensors] shutdown."};
    }
    void events()
    {
        QFETCH(QString, failures);
        QFETCH(QString, event);
        QFETCH(bool, result);
        QFETCH(QStringList, expectedCalls);
        QFETCH(QStringList, expectedLog);
        // Initialize runs before restart and before the failures are set, so it is not affected
        // and its records are not expected.
        sensors->initialize();
        restart();
        qputenv("TVX_ANALYTICS_FAIL", failures.toUtf8());
        // Only the activity event returns a result to compare.
        if (event == QLatin1String("launch"))
            sensors->trackLaunchEvent();
        else if (event == QLatin1String("activity"))
            QCOMPARE(sensors->trackActivityEvent(), result);
        else if (event == QLatin1String("click"))
            sensors->trackClickEvent(QStringLiteral("页面"), QStringLiteral("按钮"), QString(), 5);
        else
            sensors->shutdown();
        QCOMPARE(calls(), expectedCalls);
        QCOMPARE(g_log, expectedLog);
        if (event == QLatin1String("click")) {
            const QJsonObject click = journal().last();
            QCOMPARE(click.value(QStringLiteral("first")).toString(), QStringLiteral("页面"));
            QCOMPARE(click.value(QStringLiteral("second")).toString(), QStringLiteral("按钮"));
            QVERIFY2(click.value(QStringLiteral("third")).isString(),
                     "an empty text reaches the library as a zero byte, not null");
            QCOMPARE(click.value(QStringLiteral("number")).toInt(), 5);
            // The click record reports whether the handle it was given was valid.
            QVERIFY(click.value(QStringLiteral("handleValid")).toBool());
        }
        if (event == QLatin1String("shutdown"))
            QVERIFY(!sensors->isInitialized());
    }

    // A folder in place of the journal makes the append fail with code 5, and the activity then
    // counts as not delivered; once the folder is removed, sending works again.
    void unstoredEventIsNotDelivered()
    {
        sensors->initialize();
        restart();
        // A folder where the journal file should be: nothing can be appended.
        QVERIFY(QDir().mkpath(journalPath()));
        QVERIFY(!sensors->trackActivityEvent());
        QVERIFY2(g_log.contains(QStringLiteral(
                     "FUNC: logExceptionIfNeeded : [ERROR] [QxSensors]  track activity  failed, code= 5 , "
                     "message= journal write failed")),
                 qPrintable(g_log.join(QLatin1Char('\n'))));
        QVERIFY(QDir(journalPath()).removeRecursively());
        QVERIFY(sensors->trackActivityEvent());
    }

    // A record is a whole line or nothing. The disk fills in the middle of one (a file size limit
    // cuts the write as a full disk does): the event fails and the cut start is taken back; the
    // next event is a line of its own, and so is one after a journal that already ends cut.
    void journalHoldsOnlyWholeLines()
    {
        sensors->initialize();
        restart();
        // The first activity gives the journal a known size to measure against.
        QVERIFY(sensors->trackActivityEvent());
        const qint64 before = QFileInfo(journalPath()).size();
        QVERIFY(before > 0);

        struct rlimit limit = {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const struct rlimit saved = limit;
        // With SIGXFSZ ignored, writing past the limit fails instead of killing the test process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only 40 more bytes fit, so a longer record is cut part way.
        limit.rlim_cur = static_cast<rlim_t>(before + 40);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool delivered = sensors->trackActivityEvent();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!delivered);
        QVERIFY2(g_log.contains(QStringLiteral(
                     "FUNC: logExceptionIfNeeded : [ERROR] [QxSensors]  track activity  failed, code= 5 , "
                     "message= journal write failed")),
                 qPrintable(g_log.join(QLatin1Char('\n'))));
        // An unchanged size shows the cut start was taken back.
        QCOMPARE(QFileInfo(journalPath()).size(), before);

        QVERIFY(sensors->trackActivityEvent());
        // What a writer that was cut off without taking its record back left.
        {
            QFile f(journalPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
            // A partial record with no newline, as a writer cut off mid-line would leave.
            QVERIFY(f.write("{\"call\":\"DTrackAct") > 0);
        }
        // The next record must start on a new line, leaving the fragment as a line of its own.
        QVERIFY(sensors->trackActivityEvent());

        QFile f(journalPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // A final newline means the last record is whole; the empty piece after it is dropped.
        QVERIFY(text.endsWith('\n'));
        QList<QByteArray> lines = text.split('\n');
        lines.removeLast();
        const QByteArray cut("{\"call\":\"DTrackAct");
        QCOMPARE(lines.count(cut), 1);
        int activities = 0;
        for (const QByteArray &line : qAsConst(lines)) {
            if (line == cut)
                continue;
            QJsonParseError error{};
            const QJsonObject record = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            activities += record.value(QStringLiteral("call")).toString() == QLatin1String("DTrackActivity");
        }
        // Three activities were delivered: the first, the one after the limit, and the one after
        // the fragment; the failed one left nothing.
        QCOMPARE(activities, 3);
    }

    void journalIsBounded()
    {
        sensors->initialize();
        restart();
        // Removes a rotated file left by an earlier run.
        QFile::remove(journalPath() + QStringLiteral(".1"));
        qputenv("TVX_ANALYTICS_JOURNAL_MAX_BYTES", "2000");
        // The rotation runs on a thread of its own: each event waits for the one it asked for.
        qint64 longestLine = 0;
        for (int i = 0; i < 60; ++i) {
            const qint64 before = QFileInfo(journalPath()).size();
            QVERIFY(sensors->trackActivityEvent());
            // The largest growth one event caused, used for the bound on the rotated file.
            longestLine = qMax(longestLine, QFileInfo(journalPath()).size() - before);
            // Waits for this event's rotation to finish before the next event.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(journalPath()).size() <= 2000, tvxtest::scaledMs(10000));
        }
        qunsetenv("TVX_ANALYTICS_JOURNAL_MAX_BYTES");
        const QFileInfo current(journalPath());
        const QFileInfo rotated(journalPath() + QStringLiteral(".1"));
        QVERIFY(rotated.exists());
        // A journal is rotated once a line takes it past the bound.
        QVERIFY2(rotated.size() <= 2000 + longestLine,
                 qPrintable(QStringLiteral("%1 %2").arg(rotated.size()).arg(longestLine)));
        // Whole lines, the newest in the journal (or in the one just rotated, when it was the last).
        const QList<QJsonObject> newest =
            journal(current.size() > 0 ? current.filePath() : rotated.filePath());
        QVERIFY(!newest.isEmpty());
        QCOMPARE(newest.last().value(QStringLiteral("call")).toString(), QStringLiteral("DTrackActivity"));
        // What the user did is the user's alone, in both files.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        // Neither group nor others may read or write either file.
        QCOMPARE(QFile::permissions(current.filePath()) & others, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(rotated.filePath()) & others, QFileDevice::Permissions());
        // The rotated file is removed here; restart removes only the current journal.
        QDir(tvxtest::scratchDir()).remove(rotated.filePath());
    }
};

// GUI-less main: the service needs only a core application.
QTEST_GUILESS_MAIN(QxSensorsTest)
#include "tst_qxsensors.moc"
