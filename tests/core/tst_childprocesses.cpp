// The abrupt end of the recorded children and files: what is recorded goes, what only looks like
// it (the final name, another job's temporary, a released record's file, a neighbour folder)
// stays, the child is gone, not a zombie, and nothing starts through a record afterwards. The end
// is for good, so it runs in a child process: this program started again.
#include "TestSupport.h"
#include "core/ChildProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

const char kChildFlag[] = "--child";
constexpr int kStartedAfterTheEnd = 5;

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
};

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(argc, argv);
    QCoreApplication application(argc, argv);
    ChildProcessesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_childprocesses.moc"
