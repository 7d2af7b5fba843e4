// The display goes away under the playing program, as at a logout: the program must end without a
// crash signal, with its own exit code, leave no core file and keep its play list, and no program
// it started may outlive it.
#include "AppProcess.h"
#include "OwnDisplay.h"
#include "TestSupport.h"
#include "app/AbruptEnd.h"
#include "core/AppPaths.h"
#include "player/PlaylistModel.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

using tvxtest::OwnDisplay;

// The process ids the stand-in programs wrote, one a line.
QList<qint64> recordedPids(const QString &path)
{
    QFile file(path);
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qint64 pid = line.trimmed().toLongLong();
        if (pid > 0)
            pids << pid;
    }
    return pids;
}

bool alive(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

class DisplayLossTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4")).isEmpty());
        // The programs started here may leave a core file: a crash is then also seen on the disk.
        rlimit limit{};
        if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_CORE, &limit);
        }
    }

    // Either thread that meets the broken connection first (the GUI thread, or the window's render
    // thread inside Xlib) ends the process, so it takes several runs to meet both; a server that
    // ends itself (SIGTERM) and one that is killed break the connection differently.
    void programEndsCleanlyWhenTheDisplayGoes_data()
    {
        QTest::addColumn<int>("serverSignal");
        for (int run = 1; run <= 3; ++run)
            QTest::addRow("killed %d", run) << int(SIGKILL);
        for (int run = 1; run <= 2; ++run)
            QTest::addRow("terminated %d", run) << int(SIGTERM);
    }
    void programEndsCleanlyWhenTheDisplayGoes()
    {
        QFETCH(int, serverSignal);
        const QString dir =
            tvxtest::scratchPath(QStringLiteral("displayloss/%1/.keep").arg(QTest::currentDataTag()))
                .section(QLatin1Char('/'), 0, -2);
        const QString clip = tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4"));
        const QString first = dir + QStringLiteral("/first.mp4");
        const QString second = dir + QStringLiteral("/second.mp4");
        for (const QString &path : {first, second}) {
            QFile::remove(path);
            QVERIFY(QFile::copy(clip, path));
        }
        QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));

        OwnDisplay display;
        const QString name = display.start();
        QVERIFY2(!name.isEmpty(), "Xvfb did not start");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        tvxtest::AppProcess program;
        program.setWorkingDirectory(dir);
        QVERIFY(program.start({first}, env));
        QVERIFY2(program.waitForLog(QStringLiteral("loadfile result: 0 path: ") + first, 90000),
                 qPrintable(program.logTail()));
        // A second start hands its file over while the first one plays: the list changes during the run.
        tvxtest::AppProcess handOver;
        QVERIFY(handOver.start({second}, env));
        QVERIFY(handOver.waitForExit(30000));
        QCOMPARE(handOver.exitCode(), 0);
        const QString playing = QStringLiteral("loadfile result: 0 path: ") + second;
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         const QString log = program.log();
                         const int at = log.indexOf(playing);
                         return at >= 0 && log.indexOf(QStringLiteral("PLAYBACK_RESTART"), at) >= 0;
                     },
                     60000),
                 qPrintable(program.logTail()));

        QVERIFY(display.stop(serverSignal));
        QVERIFY2(program.waitForExit(30000), qPrintable(program.logTail()));
        QVERIFY2(!program.crashed(), qPrintable(program.logTail()));
        QCOMPARE(program.exitCode(), app::AbruptEnd::kDisplayLostCode);
        QVERIFY2(program.log().contains(QStringLiteral("[Shutdown][Display]")),
                 qPrintable(program.logTail()));
        QCOMPARE(QDir(dir).entryList({QStringLiteral("core*")}, QDir::Files), QStringList());
        QCOMPARE(PlaylistModel().sourcePaths(), QStringList({first, second}));
    }

    // A probe that hangs (a file on a stalled network share) is running when the display goes.
    void noChildOutlivesTheProgram()
    {
        const QString dir = tvxtest::scratchPath(QStringLiteral("displayloss-children/.keep"))
                                .section(QLatin1Char('/'), 0, -2);
        const QString clip = dir + QStringLiteral("/clip.mp4");
        QFile::remove(clip);
        QVERIFY(QFile::copy(tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4")), clip));
        QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));
        const QString pidFile = dir + QStringLiteral("/probe-pids");
        QFile::remove(pidFile);
        // Found before the real one on the search path; it keeps its own process id to the end.
        const QString bin = dir + QStringLiteral("/bin");
        QVERIFY(!tvxtest::writeScript(
                     bin + QStringLiteral("/ffprobe"),
                     QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 1000\n").arg(pidFile))
                     .isEmpty());

        OwnDisplay display;
        const QString name = display.start();
        QVERIFY2(!name.isEmpty(), "Xvfb did not start");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));

        tvxtest::AppProcess program;
        program.setWorkingDirectory(dir);
        QVERIFY(program.start({clip}, env));
        // The prober's warm-up and the list's previews run ffprobe once the window is up.
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         const QList<qint64> pids = recordedPids(pidFile);
                         return std::any_of(pids.begin(), pids.end(), alive);
                     },
                     90000),
                 qPrintable(program.logTail()));

        QVERIFY(display.stop(SIGKILL));
        QVERIFY2(program.waitForExit(30000), qPrintable(program.logTail()));
        QVERIFY2(!program.crashed(), qPrintable(program.logTail()));
        QCOMPARE(program.exitCode(), app::AbruptEnd::kDisplayLostCode);
        QVERIFY2(program.log().contains(QStringLiteral("[Shutdown][Display]")),
                 qPrintable(program.logTail()));
        qInfo() << "child processes the program killed:"
                << program.logValue(QStringLiteral("[Shutdown] child processes killed:"));
        QCOMPARE(PlaylistModel().sourcePaths(), QStringList({clip}));
        // The program waited for its children: each is gone the moment it is, not only later.
        QStringList left;
        for (const qint64 pid : recordedPids(pidFile)) {
            if (!alive(pid))
                continue;
            left << QString::number(pid);
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("still running: ") + left.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(DisplayLossTest)
#include "tst_displayloss.moc"
