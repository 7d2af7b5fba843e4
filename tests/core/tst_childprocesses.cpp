// The abrupt end of the recorded children and files: what is recorded goes, what only looks like
// it (the final name, another job's temporary, a released record's file, a neighbour folder)
// stays, the child is gone, not a zombie, and nothing starts through a record afterwards. The end
// is for good, so it runs in a child process: this program started again. On a frozen disk the
// end still ends within its bound, and what it could not remove is gone after the next start.
#include "FrozenDisk.h"
#include "TestSupport.h"
#include "core/ChildProcesses.h"
#include "core/LeftoverOutputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char kChildFlag[] = "--child";
const char kFrozenFlag[] = "--frozen";
constexpr int kStartedAfterTheEnd = 5;
// The end's bound in the child on the frozen disk; its end is waited for far longer.
constexpr int kEndBoundMs = 2000;

QString folder()
{
    return tvxtest::scratchPath(QStringLiteral("childprocesses/.keep")).section(QLatin1Char('/'), 0, -2);
}

int runChild(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString dir = folder();
    const app::TemporaryOutputRecord job(dir + QStringLiteral("/out/a.__tvx_tmp__.t1.part.mp4"),
                                         app::TemporaryOutputRecord::Match::Prefix);
    const app::TemporaryOutputRecord grab(dir + QStringLiteral("/grab.png"));
    const app::TemporaryOutputRecord work(dir + QStringLiteral("/work"),
                                          app::TemporaryOutputRecord::Match::Folder);
    {
        const app::TemporaryOutputRecord released(dir + QStringLiteral("/kept.txt"));
    }
    QProcess process;
    app::ChildProcessRecord child;
    child.start([&] {
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 600"),
                       QStringLiteral("sh"), dir + QStringLiteral("/child.pid")});
        return process.processId();
    });
    if (!tvxtest::waitUntil([&] { return QFile(dir + QStringLiteral("/child.pid")).size() > 0; }, 30000))
        return 98;
    app::endChildProcesses(tvxtest::scaledMs(10000));
    bool called = false;
    app::ChildProcessRecord late;
    const bool started = late.start([&] {
        called = true;
        return qint64(0);
    });
    ::_exit(started || called ? kStartedAfterTheEnd : 0);
}

// A job's files on the frozen disk, recorded as the jobs record them; then the end, as the program
// ends, and _exit.
int runOnTheFrozenDisk(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    app::keepLeftoverOutputList(app::leftoverOutputListPath());
    const QString output = QString::fromLocal8Bit(argv[2]);
    const app::TemporaryOutputRecord job(output, app::TemporaryOutputRecord::Match::Prefix);
    std::printf("recorded\n");
    std::fflush(stdout);
    // The disk is frozen now.
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        ::_exit(97);
    app::endChildProcesses(kEndBoundMs);
    ::_exit(0);
}

} // namespace

class ChildProcessesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void theEndTakesWhatIsRecordedAndNothingElse()
    {
        const QString dir = folder();
        QDir(dir).removeRecursively();
        const QStringList gone{QStringLiteral("out/a.__tvx_tmp__.t1.part.mp4"),
                               QStringLiteral("out/a.__tvx_tmp__.t1.part.mp4.cover.jpg"),
                               QStringLiteral("grab.png"), QStringLiteral("work/audio.mp3")};
        const QStringList kept{QStringLiteral("out/a.mp4"), QStringLiteral("out/a.__tvx_tmp__.t2.part.mp4"),
                               QStringLiteral("grab.png.txt"), QStringLiteral("kept.txt"),
                               QStringLiteral("work2/audio.mp3")};
        for (const QString &name : gone + kept)
            QVERIFY(!tvxtest::writeFile(dir + QLatin1Char('/') + name, "data").isEmpty());

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        QVERIFY(child.waitForFinished(tvxtest::scaledMs(60000)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        for (const QString &name : gone)
            QVERIFY2(!QFile::exists(dir + QLatin1Char('/') + name), qPrintable(name));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/work")));
        for (const QString &name : kept)
            QVERIFY2(QFile::exists(dir + QLatin1Char('/') + name), qPrintable(name));

        QFile pidFile(dir + QStringLiteral("/child.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 pid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        const bool goneNow = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (!goneNow)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QVERIFY2(goneNow, "the recorded child outlived the end");
    }

    // The output's disk is frozen when the end comes: an unlink there sleeps uninterruptibly, and
    // a thread of the process asleep in it would keep the process from ending. The process is gone
    // within the end's bound all the same; once the disk thaws and the program starts again, no
    // temporary output is left.
    void theEndKeepsItsBoundOnAFrozenDisk()
    {
        tvxtest::FrozenDisk disk(QStringLiteral("frozen-output"));
        const QString refused = disk.mount();
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        const QString output = disk.path() + QStringLiteral("/clip.__tvx_tmp__.0123456789ab.part.mp4");
        const QStringList written{output, output + QStringLiteral(".cover.png")};
        for (const QString &file : written)
            QVERIFY(!tvxtest::writeFile(file, "half a film").isEmpty());
        const QString users = tvxtest::writeFile(disk.path() + QStringLiteral("/clip.mp4"), "the user's");
        QVERIFY(!users.isEmpty());

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFrozenFlag), output});
        QVERIFY(child.waitForStarted(tvxtest::scaledMs(10000)));
        QVERIFY(tvxtest::waitUntil([&] { return child.canReadLine() || child.state() != QProcess::Running; },
                                   30000));
        QCOMPARE(child.readLine(), QByteArray("recorded\n"));
        QVERIFY(disk.freeze());
        QElapsedTimer sinceFrozen;
        sinceFrozen.start();
        child.write("frozen\n");
        QVERIFY(child.waitForBytesWritten(tvxtest::scaledMs(10000)));
        // The limit only catches a process held by the disk: the end's own bound is far below it.
        const bool ended = child.waitForFinished(tvxtest::scaledMs(kEndBoundMs + 1000));
        const qint64 endedAfterMs = sinceFrozen.elapsed();
        if (!ended) {
            // Asleep in the disk: it ends once the disk thaws.
            disk.thaw();
            child.waitForFinished(tvxtest::scaledMs(3000));
        }
        QVERIFY2(ended, qPrintable(QStringLiteral("the process stayed in the frozen disk for %1 ms after "
                                                  "its end began, its bound being %2 ms")
                                       .arg(endedAfterMs)
                                       .arg(kEndBoundMs)));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        qInfo("the end on a frozen disk took %lld ms (its bound: %d ms)", endedAfterMs, kEndBoundMs);

        QVERIFY(disk.thaw());
        // The next start: its sweep takes what the end's removal has not (the removal goes on
        // by itself once the disk answers).
        app::keepLeftoverOutputList(app::leftoverOutputListPath());
        const app::LeftoverSweep sweep = app::sweepLeftoverOutputs(tvxtest::scaledMs(20000));
        QVERIFY(sweep.finished);
        for (const QString &file : written)
            QTRY_VERIFY2(!QFile::exists(file), qPrintable(file));
        QVERIFY(QFile::exists(users));
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kFrozenFlag) == 0)
        return runOnTheFrozenDisk(argc, argv);
    QCoreApplication application(argc, argv);
    ChildProcessesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_childprocesses.moc"
