// The child-process runner against small shell scripts: what it keeps of standard error, how a
// stop reaches the child, a run without a time limit, the record of the running child and the
// descriptors it holds; and that no child outlives a program killed while it starts children.
#include "TestSupport.h"
#include "core/ChildProcesses.h"
#include "ffmpeg/BoundedProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using ffmpeg::BoundedRunOptions;
using ffmpeg::BoundedRunResult;

namespace {

const char kStartingFlag[] = "--keep-starting";
constexpr int kStartingThreads = 4;

// The killed program: a group of its own, and runs that start a child and stop it at once from
// several threads, so that a kill finds a child between its fork and its exec most of the time.
int keepStartingChildren(int argc, char **argv)
{
    ::setpgid(0, 0);
    QCoreApplication application(argc, argv);
    std::vector<std::thread> threads;
    for (int t = 0; t < kStartingThreads; ++t) {
        threads.emplace_back([t] {
            for (int run = 0;; ++run) {
                BoundedRunOptions options;
                options.timeoutMs = 1 + (run + t) % 4;
                options.startTimeoutMs = 60000;
                options.pollMs = 1;
                ffmpeg::runBoundedProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, options);
            }
        });
    }
    std::fputs("starting\n", stdout);
    std::fflush(stdout);
    for (std::thread &thread : threads)
        thread.join();
    return 0;
}

// The processes of the group and what keeps each (its /proc stat line and where it waits); a
// zombie holds nothing and is left to whoever adopted it.
QStringList processesOfGroup(qint64 group)
{
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = statFile.readAll().trimmed();
        // pid (comm) state ppid pgrp ...: the name may hold blanks and brackets.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3 || fields.at(2).toLongLong() != group || fields.at(0) == "Z")
            continue;
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(entry));
        const QByteArray waitsIn = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray("?");
        const QByteArray head = stat.left(stat.lastIndexOf(')') + 1) + ' ' + fields.mid(0, 3).join(' ');
        found << QStringLiteral("%1 (state ppid pgrp) wchan=%2")
                     .arg(QString::fromLatin1(head), QString::fromLatin1(waitsIn));
    }
    return found;
}

void killGroup(qint64 group)
{
    ::kill(static_cast<pid_t>(-group), SIGKILL);
}

} // namespace

class BoundedProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void stderrCapKeepsTheChosenEnd_data()
    {
        QTest::addColumn<bool>("keepTail");
        QTest::addColumn<QByteArray>("expected");
        // 3000 bytes of noise, then the reason: only the tail still holds the reason.
        QTest::newRow("head") << false << QByteArray(100, 'n');
        QTest::newRow("tail") << true << QByteArray(90, 'n') + "the reason";
    }

    void stderrCapKeepsTheChosenEnd()
    {
        QFETCH(bool, keepTail);
        QFETCH(QByteArray, expected);
        const QString script = tvxtest::writeScript(
            tvxtest::scratchPath(QStringLiteral("noisy.sh")),
            QStringLiteral("head -c 3000 /dev/zero | tr '\\0' n >&2\nprintf 'the reason' >&2\nexit 3\n"));
        BoundedRunOptions options;
        options.maxStderrBytes = 100;
        options.keepStderrTail = keepTail;
        const BoundedRunResult run = ffmpeg::runBoundedProcess(script, {}, options);
        QVERIFY(run.finished());
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.standardError, expected);
    }

    // A job that writes a file is asked to stop before it is killed, so it can close its output;
    // without a terminate grace the kill comes at once.
    void stopAsksBeforeItKills_data()
    {
        QTest::addColumn<int>("terminateGraceMs");
        QTest::addColumn<bool>("sawTheRequest");
        QTest::newRow("terminate first") << 2000 << true;
        QTest::newRow("kill at once") << 0 << false;
    }

    void stopAsksBeforeItKills()
    {
        QFETCH(int, terminateGraceMs);
        QFETCH(bool, sawTheRequest);
        const QString folder = tvxtest::scratchPath(QStringLiteral("stop/%1/x").arg(terminateGraceMs))
                                   .section(QLatin1Char('/'), 0, -2);
        const QString marker = folder + QStringLiteral("/closed");
        const QString ready = folder + QStringLiteral("/ready");
        const QString script = tvxtest::writeScript(
            folder + QStringLiteral("/job.sh"),
            QStringLiteral("trap 'echo closed > \"%1\"; exit 0' TERM\necho progress\ntouch \"%2\"\n"
                           "while :; do sleep 0.05; done\n")
                .arg(marker, ready));
        int started = 0;
        QByteArray output;
        BoundedRunOptions options;
        options.timeoutMs = -1;
        options.terminateGraceMs = terminateGraceMs;
        options.onStarted = [&] { ++started; };
        options.onStdout = [&](const QByteArray &chunk) { output += chunk; };
        options.cancelRequested = [&] { return QFileInfo::exists(ready); };
        const BoundedRunResult run = ffmpeg::runBoundedProcess(script, {}, options);
        QCOMPARE(int(run.end), int(BoundedRunResult::End::Cancelled));
        QCOMPARE(started, 1);
        QCOMPARE(output, QByteArray("progress\n"));
        QCOMPARE(QFileInfo::exists(marker), sawTheRequest);
    }

    void cancelBeforeTheStartRunsNothing()
    {
        int started = 0;
        BoundedRunOptions options;
        options.onStarted = [&] { ++started; };
        options.cancelRequested = [] { return true; };
        const BoundedRunResult run = ffmpeg::runBoundedProcess(QStringLiteral("/bin/true"), {}, options);
        QCOMPARE(int(run.end), int(BoundedRunResult::End::Cancelled));
        QCOMPARE(started, 0);
    }

    // A negative limit is none: the run outlives many poll steps and ends on its own.
    void negativeTimeoutMeansNoLimit()
    {
        BoundedRunOptions options;
        options.timeoutMs = -1;
        options.pollMs = 5;
        const BoundedRunResult run = ffmpeg::runBoundedProcess(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3")}, options);
        QVERIFY(run.succeeded());
    }

    // An end of the program that skips the teardown kills what is recorded: the child is recorded
    // while it runs, and forgotten once it has been waited for, however the run ends.
    void theRunningChildIsRecordedUntilItEnds_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("recordedWhileRunning");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("finished") << QStringLiteral("/bin/sh") << QStringLiteral("sleep 0.2") << 30000
                                  << false << int(BoundedRunResult::End::Finished) << 1 << QByteArray();
        QTest::newRow("timed out") << QStringLiteral("/bin/sh") << QStringLiteral("exec sleep 600") << 1000
                                   << false << int(BoundedRunResult::End::TimedOut) << 1 << QByteArray();
        QTest::newRow("cancelled") << QStringLiteral("/bin/sh") << QStringLiteral("exec sleep 600") << 30000
                                   << true << int(BoundedRunResult::End::Cancelled) << 1 << QByteArray();
        QTest::newRow("not started") << tvxtest::scratchPath(QStringLiteral("no-such-program")) << QString()
                                     << 30000 << false << int(BoundedRunResult::End::NotStarted) << -1
                                     << QByteArray();
        // A bare name is looked for in PATH; a file that cannot be run is a start that failed.
        QTest::newRow("name on PATH") << QStringLiteral("sh") << QStringLiteral("sleep 0.2") << 30000 << false
                                      << int(BoundedRunResult::End::Finished) << 1 << QByteArray();
        QTest::newRow("not runnable")
            << tvxtest::writeFile(tvxtest::scratchPath(QStringLiteral("plain.sh")), "#!/bin/sh\nexit 0\n")
            << QString() << 30000 << false << int(BoundedRunResult::End::NotStarted) << -1 << QByteArray();
        // The program's socket and file, open without close-on-exec, stay with the program: the
        // child holds its standard three and the listing's own descriptor.
        QTest::newRow("only the standard descriptors")
            << QStringLiteral("/bin/sh") << QStringLiteral("ls /proc/self/fd") << 30000 << false
            << int(BoundedRunResult::End::Finished) << 1 << QByteArray("0\n1\n2\n3\n");
    }
    void theRunningChildIsRecordedUntilItEnds()
    {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(int, timeoutMs);
        QFETCH(bool, cancel);
        QFETCH(int, end);
        QFETCH(int, recordedWhileRunning);
        QFETCH(QByteArray, output);
        // What a library opens without close-on-exec while the program runs.
        int sockets[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
        const int file =
            ::open(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), O_RDONLY);
        QVERIFY(file >= 0);
        const auto closeThem = qScopeGuard([&] {
            ::close(sockets[0]);
            ::close(sockets[1]);
            ::close(file);
        });
        QCOMPARE(app::recordedChildProcessCount(), 0);
        int recorded = -1;
        BoundedRunOptions options;
        options.timeoutMs = timeoutMs;
        options.onStarted = [&] { recorded = app::recordedChildProcessCount(); };
        options.cancelRequested = [&] { return cancel && recorded >= 0; };
        const BoundedRunResult run =
            ffmpeg::runBoundedProcess(program, {QStringLiteral("-c"), script}, options);
        QCOMPARE(int(run.end), end);
        QCOMPARE(run.standardOutput, output);
        QCOMPARE(recorded, recordedWhileRunning);
        QCOMPARE(app::recordedChildProcessCount(), 0);
    }

    // A user kills a hung player, the system kills a program: a child caught between its fork and
    // its exec must not wait for the killed program. A copy that did would hold every descriptor
    // the program had (the single-instance lock among them) for good.
    void noChildOutlivesAKilledProgram()
    {
        constexpr int kRounds = 40;
        QStringList survivors;
        int roundsWithSurvivors = 0;
        for (int round = 0; round < kRounds; ++round) {
            QProcess program;
            program.setProcessChannelMode(QProcess::SeparateChannels);
            program.setStandardErrorFile(QProcess::nullDevice());
            program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStartingFlag)});
            QVERIFY(program.waitForStarted(tvxtest::scaledMs(5000)));
            const qint64 group = program.processId();
            QVERIFY(tvxtest::waitUntil([&] { return program.canReadLine() || program.waitForReadyRead(10); },
                                       30000));
            // Varied moments after all threads have begun: a kill lands in a different step of
            // some start each round.
            std::this_thread::sleep_for(std::chrono::microseconds(round * 997 % 30000));
            ::kill(static_cast<pid_t>(group), SIGKILL);
            QVERIFY(program.waitForFinished(tvxtest::scaledMs(5000)));
            // A child that is still to go goes within moments; one that waits for the killed
            // program waits for ever.
            QStringList left;
            tvxtest::waitUntil(
                [&] {
                    left = processesOfGroup(group);
                    return left.isEmpty();
                },
                250);
            if (!left.isEmpty()) {
                ++roundsWithSurvivors;
                survivors << QStringLiteral("round %1:").arg(round) << left;
                killGroup(group);
                QVERIFY(tvxtest::waitUntil([&] { return processesOfGroup(group).isEmpty(); }, 5000));
            }
        }
        QVERIFY2(survivors.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds left a child of the killed "
                                                                "program running:\n%3")
                                                     .arg(roundsWithSurvivors)
                                                     .arg(kRounds)
                                                     .arg(survivors.join(QLatin1Char('\n')))));
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kStartingFlag) == 0)
        return keepStartingChildren(argc, argv);
    QCoreApplication application(argc, argv);
    BoundedProcessTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_boundedprocess.moc"
