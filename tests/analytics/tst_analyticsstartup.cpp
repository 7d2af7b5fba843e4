// Starts of the real program as seen by analytics: store name from "set.ini", launch and
// activity events, and "sensors_state.ini" across starts. Each start ends with SIGTERM, which
// runs the quit handlers as closing the window does.
#include "AppProcess.h"
#include "TestSupport.h"
#include "app/StartupState.h"
#include "core/SettingsFileWrites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTextCodec>
#include <QtTest>

#include <csignal>

namespace {

// Outcome of one run of the installed program: the process result, every parsed journal record,
// and the journal's call names in order, with DGetInstance records left out and a trailing "!" on
// records whose "ok" is false.
struct Start
{
    tvxtest::ProcessResult result;
    QList<QJsonObject> journal;
    QStringList calls; // "DTrackLaunch" or "DTrackActivity!" when it failed
};

// Scratch folder that holds the copied program; storeNameFromSetIni writes its set.ini here.
QString installDir()
{
    return tvxtest::scratchPath(QStringLiteral("install"));
}

// Copies the program into an installation folder of its own, so "set.ini" can sit beside it.
QString installedProgram()
{
    const QString target = installDir() + QStringLiteral("/tavrixo");
    // The copy is made only when the target is missing, so every start in a test run reuses one
    // copy.
    if (!QFile::exists(target)) {
        QDir().mkpath(installDir());
        QFile::copy(tvxtest::appExecutable(), target);
        // Adds owner-execute so the copy can be started whatever permissions it ended up with.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    }
    return target;
}

// Starts the installed copy with a fresh journal, waits for the last start-up log line, ends it
// with SIGTERM, and gathers exit status, log, the logged activity flag and the journal. An empty
// failures removes TVX_ANALYTICS_FAIL, so a value inherited from the test's environment cannot
// inject a failure.
Start runStart(const QString &failures = QString())
{
    const QString journalPath = tvxtest::scratchPath(QStringLiteral("journal.jsonl"));
    // Removing the old journal means every record read back belongs to this start alone.
    QFile::remove(journalPath);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TVX_ANALYTICS_JOURNAL"), journalPath);
    // Drops any TVX_CONFIG set where the tests run, so the start does not depend on it.
    env.remove(QStringLiteral("TVX_CONFIG"));
    if (failures.isEmpty())
        env.remove(QStringLiteral("TVX_ANALYTICS_FAIL"));
    else
        env.insert(QStringLiteral("TVX_ANALYTICS_FAIL"), failures);
    Start s;
    tvxtest::AppProcess program(installedProgram());
    s.result.started = program.start({}, env);
    // The last context property is published after every start-up step of analytics.
    if (s.result.started &&
        program.waitForLog(QStringLiteral("[Startup][Context] singleInstanceService"), 30000)) {
        // SIGTERM is sent only once the marker line appeared; if the start failed or the line
        // never came within 30 s, no signal is sent.
        program.signal(SIGTERM);
        program.waitForExit(30000);
    }
    // A zero wait only checks the state, so a program still running here (the marker never came,
    // or it outlived SIGTERM by 30 s) counts as timed out.
    s.result.timedOut = !program.waitForExit(0);
    s.result.crashed = program.crashed();
    s.result.exitCode = program.exitCode();
    s.result.err = program.log().toUtf8();
    // out is not the program's standard output: it carries the value logged after that marker as
    // "startupShouldTrackActivity=<value>", so tests can match it with contains.
    s.result.out =
        "startupShouldTrackActivity=" +
        program.logValue(QStringLiteral("[Startup][Context] startupShouldTrackActivityFromCpp =")).toUtf8();
    QFile f(journalPath);
    if (f.open(QIODevice::ReadOnly)) {
        // One JSON object per line; blank lines, such as the empty piece after the final newline,
        // are skipped.
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            s.journal << o;
            const QString call = o.value(QStringLiteral("call")).toString();
            // Leaving DGetInstance out keeps the expected sequences to creation, events and
            // destruction.
            if (call != QLatin1String("DGetInstance"))
                s.calls << call + (o.value(QStringLiteral("ok")).toBool() ? QString() : QStringLiteral("!"));
        }
    }
    return s;
}

// False when the state file or its startup/activity_tracked key is missing.
bool activityRecorded()
{
    return QSettings(app::sensorsStateFilePath(), QSettings::IniFormat)
        .value(QStringLiteral("startup/activity_tracked"))
        .toBool();
}

} // namespace

class AnalyticsStartupTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
    }

    void activityIsReportedUntilOneIsDelivered()
    {
        // With no state file, the flag starts out true.
        QFile::remove(app::sensorsStateFilePath());
        // Checks that the state path is the expected per-user location before the test depends on
        // removing it.
        QVERIFY(app::sensorsStateFilePath().endsWith(QLatin1String("/Kestrane/Tavrixo/sensors_state.ini")));
        app::settingswrites::rereadForTests(app::sensorsStateFilePath()); // the file changed behind us
        QVERIFY(app::shouldTrackActivityOnStartup());

        // The activity call fails with code 3 and message "offline"; the flag must stay unset so
        // the next start tries again.
        const Start first = runStart(QStringLiteral("DTrackActivity=3:offline"));
        QCOMPARE(first.result.exitCode, 0);
        QVERIFY(first.result.out.contains("startupShouldTrackActivity=true"));
        QCOMPARE(first.calls,
                 (QStringList{"DCreateInstance", "DTrackLaunch", "DTrackActivity!", "DDestroyInstance"}));
        QVERIFY(first.result.err.contains("[QxSensors] startup activity tracked = false"));
        QVERIFY(first.result.err.contains("[QxSensors]  track activity  failed, code= 3 , message= offline"));
        QVERIFY(!activityRecorded());

        // No failures this time; the flag is still true because the failed send recorded nothing.
        const Start second = runStart();
        QVERIFY(second.result.out.contains("startupShouldTrackActivity=true")); // read before the send
        QCOMPARE(second.calls,
                 (QStringList{"DCreateInstance", "DTrackLaunch", "DTrackActivity", "DDestroyInstance"}));
        QVERIFY(second.result.err.contains("[QxSensors] startup activity tracked = true"));
        QVERIFY(second.result.err.contains("[QxSensors] shutdown."));
        QVERIFY(activityRecorded());
        app::settingswrites::rereadForTests(app::sensorsStateFilePath()); // the starts wrote the file
        // Once an activity was delivered, the in-process check also says it need not be tracked.
        QVERIFY(!app::shouldTrackActivityOnStartup());

        const Start third = runStart();
        QVERIFY(third.result.out.contains("startupShouldTrackActivity=false"));
        // The launch is still sent on every start; only the activity stops.
        QCOMPARE(third.calls, (QStringList{"DCreateInstance", "DTrackLaunch", "DDestroyInstance"}));
        QVERIFY(!third.result.err.contains("startup activity tracked"));
    }

    void unreachableTrackerDoesNotStopTheStart()
    {
        QFile::remove(app::sensorsStateFilePath());
        // A name without "=code:message" still makes that call fail: only DCreateInstance is
        // recorded, no destroy follows, and the start still exits 0.
        const Start s = runStart(QStringLiteral("DCreateInstance"));
        QCOMPARE(s.result.exitCode, 0);
        QCOMPARE(s.calls, QStringList{"DCreateInstance!"});
        QVERIFY(s.result.err.contains("[QxSensors] tracker instance is null."));
        QVERIFY(s.result.err.contains("[QxSensors] Sensors service not initialized."));
        QVERIFY(!activityRecorded());
    }

    // A journal far past its bound is rotated, and the rename of a disk that holds it does not
    // hold the start: the window comes while the rotation waits, which it does on a thread of its
    // own.
    void fullJournalIsRotatedOffTheStart()
    {
        // A fresh folder holding only the journal, which the preloaded shim is told to stall.
        const QString folder = tvxtest::freshScratchDir(QStringLiteral("held-journal"));
        const QString journalPath = folder + QStringLiteral("/journal.jsonl");
        // The line is 45 bytes with its newline; 100 of them make 4500 bytes, more than twice the
        // 2000-byte bound set below.
        const QByteArray line = R"({"call":"DTrackActivity","ok":true,"code":0})"
                                "\n";
        QVERIFY(!tvxtest::writeFile(journalPath, line.repeated(100)).isEmpty());
        const QString flag = tvxtest::scratchPath(QStringLiteral("journal-disk-stuck"));
        const QString heldLog = tvxtest::scratchPath(QStringLiteral("journal-held.log"));
        QFile::remove(heldLog);
        // While this flag file exists, the shim holds calls on the journal's folder.
        QVERIFY(!tvxtest::writeFile(flag, "stuck").isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TVX_ANALYTICS_JOURNAL"), journalPath);
        env.insert(QStringLiteral("TVX_ANALYTICS_JOURNAL_MAX_BYTES"), QStringLiteral("2000"));
        env.remove(QStringLiteral("TVX_ANALYTICS_FAIL"));
        env.remove(QStringLiteral("TVX_CONFIG"));
        // The preloaded shim records each held call in heldLog; heldCallCount counts those from
        // this process, and with true only those on the GUI thread.
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
        env.insert(QStringLiteral("TVX_SHIM_HOLD_DIR"), folder);
        env.insert(QStringLiteral("TVX_SHIM_HOLD_WHILE"), flag);
        env.insert(QStringLiteral("TVX_SHIM_HELD_LOG"), heldLog);
        tvxtest::AppProcess program(installedProgram());
        QVERIFY(program.start({}, env));
        // The result is checked only after the program has been released and ended, so a failure
        // never leaves it stuck.
        const bool windowCame =
            program.waitForLog(QStringLiteral("[Startup][Context] singleInstanceService"));
        const qint64 pid = program.processId();
        // At least one held call from this process shows that the rotation reached the stalled
        // folder.
        const bool rotationHeld = QTest::qWaitFor([&] { return tvxtest::heldCallCount(heldLog, pid) > 0; },
                                                  tvxtest::scaledMs(20000));
        const int heldOnGuiThread = tvxtest::heldCallCount(heldLog, pid, true);
        // Removing the flag releases the held call, so the program can finish and exit on SIGTERM.
        QFile::remove(flag);
        program.signal(SIGTERM);
        QVERIFY(program.waitForExit(30000));
        QVERIFY2(windowCame, qPrintable(program.logTail()));
        QVERIFY(rotationHeld);
        QCOMPARE(heldOnGuiThread, 0);
    }

    void storeNameFromSetIni_data()
    {
        // GBK support is required because one row writes its value in that encoding.
        QTest::addColumn<QByteArray>("setIni"); // null: no file
        QTest::addColumn<QString>("storeName");
        QTextCodec *gbk = QTextCodec::codecForName("GBK");
        QVERIFY(gbk);
        // A missing file, a missing key and an empty value all fall back to "Default Store".
        QTest::newRow("no file") << QByteArray() << "Default Store";
        QTest::newRow("no key") << QByteArray("[Install]\nOther=1\n") << "Default Store";
        QTest::newRow("empty value") << QByteArray("[Install]\nAPPStore=\n") << "Default Store";
        QTest::newRow("plain") << QByteArray("[Install]\nAPPStore=StoreA\n") << "StoreA";
        // Bytes in GBK must come back as the same Unicode text, so the program reads set.ini in
        // that encoding.
        QTest::newRow("GBK Chinese") << (QByteArray("[Install]\nAPPStore=") +
                                         gbk->fromUnicode(QStringLiteral("应用商店")) + "\n")
                                     << QStringLiteral("应用商店");
        // Double quotes keep the leading and trailing blanks of the value.
        QTest::newRow("quoted blanks kept")
            << QByteArray("[Install]\nAPPStore=\" Store B \"\n") << " Store B ";
    }
    void storeNameFromSetIni()
    {
        QFETCH(QByteArray, setIni);
        QFETCH(QString, storeName);
        // Makes sure the install folder exists before set.ini is written into it.
        installedProgram();
        const QString path = installDir() + QStringLiteral("/set.ini");
        // Removes the previous row's file; the null row leaves it absent.
        QFile::remove(path);
        if (!setIni.isNull())
            tvxtest::writeFile(path, setIni);
        const Start s = runStart();
        QVERIFY(!s.journal.isEmpty());
        // The first record is the creation, which carries the store name and the other creation
        // arguments.
        const QJsonObject create = s.journal.first();
        QCOMPARE(create.value(QStringLiteral("call")).toString(), QStringLiteral("DCreateInstance"));
        QCOMPARE(create.value(QStringLiteral("storeName")).toString(), storeName);
        QCOMPARE(create.value(QStringLiteral("applicationName")).toString(), QStringLiteral("Tavrixo"));
        QCOMPARE(create.value(QStringLiteral("version")).toString(), QStringLiteral(TVX_PROJECT_VERSION));
        QCOMPARE(create.value(QStringLiteral("language")).toString(), QStringLiteral("zh-cn"));
        QVERIFY(create.value(QStringLiteral("reservedZeroes")).toBool());
        QVERIFY(create.value(QStringLiteral("reservedNulls")).toBool());
        QVERIFY(QFile::exists(path) == !setIni.isNull()); // only read, never written
    }
};

// A GUI-less main is enough, since the program runs as a separate process.
QTEST_GUILESS_MAIN(AnalyticsStartupTest)
#include "tst_analyticsstartup.moc"
