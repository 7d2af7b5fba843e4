// Program lookup, the command runner and the progress-line parser.
#include "TestSupport.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFmpegLogParser.h"
#include "ffmpeg/FFmpegProcessRunner.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <thread>

// Tests FFmpegEnvironment's search for ffmpeg and ffprobe in a root folder and on PATH,
// FFmpegProcessRunner's handling of empty, failing, stalled and flooding commands, and
// FFmpegLogParser's progress-line result.
class FFmpegEnvTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    // Each row lists the file names placed in the root folder and in the single folder that PATH
    // points to, then gives where each program should be found and whether both together make the
    // environment ready.
    void lookup_data()
    {
        QTest::addColumn<QStringList>("rootFiles");
        QTest::addColumn<QStringList>("pathFiles");
        // "root/<file>", "path/<file>" or "" (not found)
        QTest::addColumn<QString>("expectFfmpeg");
        QTest::addColumn<QString>("expectFfprobe");
        QTest::addColumn<bool>("ready");
        // When both folders hold both programs, the root folder wins.
        QTest::newRow("root folder before the search path")
            << QStringList{"ffmpeg", "ffprobe"} << QStringList{"ffmpeg", "ffprobe"} << "root/ffmpeg"
            << "root/ffprobe" << true;
        QTest::newRow("search path bare name")
            << QStringList{} << QStringList{"ffmpeg", "ffprobe"} << "path/ffmpeg"
            << "path/ffprobe" << true;
        // WSL appends the Windows PATH: a Windows build there is not taken.
        QTest::newRow("search path with only .exe")
            << QStringList{} << QStringList{"ffmpeg.exe", "ffprobe.exe"} << ""
            << "" << false;
        // On PATH a bare name is taken even when an .exe of the same program sits beside it.
        QTest::newRow("search path with both")
            << QStringList{} << QStringList{"ffmpeg.exe", "ffmpeg", "ffprobe.exe", "ffprobe"} << "path/ffmpeg"
            << "path/ffprobe" << true;
        QTest::newRow("root bare name before root .exe")
            << QStringList{"ffmpeg.exe", "ffmpeg", "ffprobe"} << QStringList{} << "root/ffmpeg"
            << "root/ffprobe" << true;
        // In the root folder an .exe that can be run here is accepted, unlike on PATH.
        QTest::newRow("root .exe that runs here")
            << QStringList{"ffmpeg.exe", "ffprobe.exe"} << QStringList{} << "root/ffmpeg.exe"
            << "root/ffprobe.exe" << true;
        // "!name": a script that may not be run; "%name": an executable Windows build.
        QTest::newRow("root bare name not executable")
            << QStringList{"ffmpeg", "!ffprobe"} << QStringList{"ffprobe"} << "root/ffmpeg"
            << "path/ffprobe" << true;
        // With no executable candidate in the root folder and nothing on PATH, neither program is
        // found.
        QTest::newRow("root .exe not executable")
            << QStringList{"!ffmpeg.exe", "!ffprobe.exe"} << QStringList{} << ""
            << "" << false;
        // These files carry execute permission, so only their content sets them apart from a
        // usable program; the row expects the copies on PATH to be used instead.
        QTest::newRow("root Windows build")
            << QStringList{"%ffmpeg.exe", "%ffprobe.exe"} << QStringList{"ffmpeg", "ffprobe"} << "path/ffmpeg"
            << "path/ffprobe" << true;
        // Each program is found on its own, but ready needs both, so finding just one gives false.
        QTest::newRow("only ffmpeg") << QStringList{"ffmpeg"} << QStringList{} << "root/ffmpeg"
                                     << "" << false;
        QTest::newRow("only ffprobe") << QStringList{} << QStringList{"ffprobe"} << ""
                                      << "path/ffprobe" << false;
        QTest::newRow("none") << QStringList{} << QStringList{} << ""
                              << "" << false;
    }

    void lookup()
    {
        QFETCH(QStringList, rootFiles);
        QFETCH(QStringList, pathFiles);
        QFETCH(QString, expectFfmpeg);
        QFETCH(QString, expectFfprobe);
        QFETCH(bool, ready);
        // The data tag, with its spaces replaced, gives each row its own folders, so files written
        // by one row cannot be found by another.
        const QString tag =
            QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        // scratchPath is given a dummy file name "x", and the last path segment is cut off,
        // leaving only the folder path.
        const QString root =
            tvxtest::scratchPath(tag + QStringLiteral("/root/x")).section(QLatin1Char('/'), 0, -2);
        const QString bin =
            tvxtest::scratchPath(tag + QStringLiteral("/bin/x")).section(QLatin1Char('/'), 0, -2);
        // The loop takes f by reference because the marker is stripped from f here, and the
        // removal loop further down needs the real file names.
        for (QString &f : rootFiles) {
            const QString path =
                root + QLatin1Char('/') + QString(f).remove(QRegularExpression(QStringLiteral("^[!%]")));
            if (f.startsWith(QLatin1Char('!'))) {
                tvxtest::writeFile(path, "#!/bin/sh\nexit 0\n");
            } else if (f.startsWith(QLatin1Char('%'))) {
                // The length of 4 is passed explicitly so that the bytes after the embedded NUL
                // are written too.
                tvxtest::writeFile(path, QByteArray("MZ\x90\0", 4));
                QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser |
                                                QFile::ExeGroup | QFile::ExeOther);
            } else {
                tvxtest::writeScript(path, QStringLiteral("exit 0"));
            }
            f = QFileInfo(path).fileName();
        }
        for (const QString &f : pathFiles)
            tvxtest::writeScript(bin + QLatin1Char('/') + f, QStringLiteral("exit 0"));
        const QByteArray oldPath = qgetenv("PATH");
        // PATH is set to the test's bin folder alone, so no ffmpeg installed on the system can
        // answer the lookup.
        qputenv("PATH", bin.toLocal8Bit());

        // A root given with a trailing separator and a relative segment is still found.
        FFmpegEnvironment env(root + QStringLiteral("/../root/"));
        // mid(4) keeps the slash: "root/ffprobe" becomes root + "/ffprobe". The expected path is
        // built from the plain root, so the environment must resolve the "/../root/" form it was
        // given.
        auto expected = [&](const QString &where) -> QString {
            if (where.startsWith(QLatin1String("root/")))
                return root + where.mid(4);
            if (where.startsWith(QLatin1String("path/")))
                return bin + where.mid(4);
            return QString();
        };
        QCOMPARE(env.ffmpegExecutablePath(), expected(expectFfmpeg));
        QCOMPARE(env.ffprobeExecutablePath(), expected(expectFfprobe));
        QCOMPARE(env.hasFFmpegExecutable(), !expectFfmpeg.isEmpty());
        QCOMPARE(env.hasFFprobeExecutable(), !expectFfprobe.isEmpty());
        // ready is true only when both programs were found.
        QCOMPARE(env.ready(), ready);

        // No caching: a program removed at run time is noticed at the next call.
        for (const QString &f : rootFiles)
            QFile::remove(root + QLatin1Char('/') + f);
        // Once every file is gone, the next call must report nothing found; a cached answer from
        // the calls above would fail these checks.
        for (const QString &f : pathFiles)
            QFile::remove(bin + QLatin1Char('/') + f);
        QVERIFY(!env.hasFFmpegExecutable());
        QVERIFY(env.ffprobeExecutablePath().isEmpty());
        // Puts back the PATH that was saved before it was replaced.
        qputenv("PATH", oldPath);
    }

    // What the GUI thread shows is the last lookup's answer, made on any thread: a program that
    // goes is noticed by the next lookup, not by the question.
    void readinessAsLastSeen()
    {
        const QString root =
            tvxtest::scratchPath(QStringLiteral("seen/ffmpeg/x")).section(QLatin1Char('/'), 0, -2);
        // Removing the folder first gives a known start, free of files from an earlier run.
        QDir(root).removeRecursively();
        for (const QString &f : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")})
            tvxtest::writeScript(root + QLatin1Char('/') + f, QStringLiteral("exit 0"));
        const QByteArray path = qgetenv("PATH");
        // With PATH empty, only the root folder can supply the programs.
        qputenv("PATH", QByteArray());
        const FFmpegEnvironment environment(root);
        QVERIFY(environment.readyAsLastSeen()); // none made yet: taken as there
        // ready() performs a lookup, and it is this lookup that the "as last seen" accessors then
        // report.
        QVERIFY(environment.ready());
        QVERIFY(QFile::remove(root + QStringLiteral("/ffprobe")));
        // ffprobe is already gone, but no lookup has run since, so the stored answer is still
        // true.
        QVERIFY(environment.readyAsLastSeen());
        QVERIFY(environment.hasFFmpegAsLastSeen());
        // A lookup elsewhere (a run on a worker) tells every user of the root.
        std::thread([root] { FFmpegEnvironment(root).ffprobeExecutablePath(); }).join();
        QVERIFY(!environment.readyAsLastSeen());
        // That lookup saw only ffprobe missing, so ffmpeg is still recorded as present.
        QVERIFY(environment.hasFFmpegAsLastSeen());
        tvxtest::writeScript(root + QStringLiteral("/ffprobe"), QStringLiteral("exit 0"));
        // ready() looks again, finds the restored ffprobe and refreshes the shared answer to true.
        QVERIFY(environment.ready());
        QVERIFY(environment.readyAsLastSeen());
        qputenv("PATH", path);
    }

    void defaultRootIsBesideTheExecutable()
    {
        FFmpegEnvironment env;
        QCOMPARE(env.rootDirectory(), QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg"));
        // The new root comes back exactly as given, even though "/opt/x" need not exist.
        env.setRootDirectory(QStringLiteral("/opt/x"));
        QCOMPARE(env.rootDirectory(), QStringLiteral("/opt/x"));
    }

    // A program name made only of blanks counts as empty. The runner fails without starting
    // anything and leaves standardOutput a null string rather than an empty one.
    void runnerEmptyProgram()
    {
        const auto r =
            FFmpegProcessRunner().run(FFmpegCommandBuilder::create(QStringLiteral("   "), {}), 1000);
        QVERIFY(!r.success);
        QCOMPARE(r.exitCode, -1);
        QCOMPARE(r.standardError, QStringLiteral("Command program is empty"));
        QVERIFY(r.standardOutput.isNull());
    }

    void runnerCapturesFailure()
    {
        const QString script =
            tvxtest::writeScript(tvxtest::scratchPath(QStringLiteral("fail.sh")),
                                 QStringLiteral("echo out-text\necho err-text >&2\nexit 1"));
        // An argument holding a space stays a single argument and is not split.
        const auto cmd = FFmpegCommandBuilder::create(script, {QStringLiteral("a b")});
        QCOMPARE(cmd.arguments, QStringList{QStringLiteral("a b")});
        const auto r = FFmpegProcessRunner().run(cmd, 10000);
        QVERIFY(!r.success);
        // A nonzero exit counts as failure but keeps the program's exit code, with each output
        // stream captured on its own.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.standardOutput, QStringLiteral("out-text\n"));
        QCOMPARE(r.standardError, QStringLiteral("err-text\n"));
    }

    // The stalling script writes its shell's pid beside itself and then execs sleep, which keeps
    // that pid. The second row is a file that cannot be run, and it is expected to give the same
    // "timed out" result.
    void runnerKillsOverrun_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("stalls") << QStringLiteral("echo $$ > \"$0.pid\"\nexec /bin/sleep 30");
        QTest::newRow("not executable") << QString();
    }

    void runnerKillsOverrun()
    {
        QFETCH(QString, body);
        // The data tag in the name gives each row its own script.
        const QString path = tvxtest::scratchPath(QStringLiteral("stall-%1.sh").arg(QTest::currentDataTag()));
        if (body.isEmpty())
            tvxtest::writeFile(path, "#!/bin/sh\nexit 0\n");
        else
            tvxtest::writeScript(path, body);
        const auto r = FFmpegProcessRunner().run(FFmpegCommandBuilder::create(path, {}), 1000);
        QVERIFY(!r.success);
        QCOMPARE(r.exitCode, -1);
        QCOMPARE(r.standardError, QStringLiteral("Command timed out"));
        // Only the stalling row writes a pid file, so the check below runs for that row alone.
        QFile pidFile(path + QStringLiteral(".pid"));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pidFile.readAll().trimmed().toInt();
            QVERIFY(pid > 0);
            // ESRCH means no process has that pid. A zombie would still answer signal 0, so this
            // shows the child was both killed and waited for.
            QVERIFY(::kill(pid, 0) != 0 && errno == ESRCH);
        }
    }

    void runnerBoundsOutput()
    {
        // 64 MiB of output must not be kept in memory whole.
        const QString script = tvxtest::writeScript(tvxtest::scratchPath(QStringLiteral("flood.sh")),
                                                    QStringLiteral("head -c 67108864 /dev/zero"));
        // The run succeeds even though its output is cut.
        const auto r = FFmpegProcessRunner().run(FFmpegCommandBuilder::create(script, {}), 60000);
        QVERIFY(r.success);
        // Staying under 64 MiB shows that part of the output was dropped; which part is kept is
        // not checked.
        QVERIFY(r.standardOutput.size() < 64 * 1024 * 1024);
    }

    // Every row, including a well-formed out_time_ms line, is expected to give a progress of 0.
    void parseProgressLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("progress line") << QStringLiteral("out_time_ms=1500000");
        QTest::newRow("empty") << QString();
        QTest::newRow("text") << QStringLiteral("frame=  10 fps=0.0");
    }

    void parseProgressLine()
    {
        QFETCH(QString, line);
        const QVariantMap map = FFmpegLogParser::parseProgressLine(line);
        // The map always has exactly two keys, rawLine and progress, and the value 1500000 does
        // not move progress away from 0.
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value(QStringLiteral("rawLine")).toString(), line);
        QCOMPARE(map.value(QStringLiteral("progress")).toDouble(), 0.0);
    }
};

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(FFmpegEnvTest)
#include "tst_ffmpegenv.moc"
