// The real program's quit and its end without teardown, against a disk that holds every sync, a
// second quit signal, a display that goes, a start that fails for want of TLS and later starts
// that come meanwhile. The window goes the moment the user quits; the quit ends within its bound
// whatever the disk does; every later start runs as the program or finds its file in the list;
// two programs never write the list over each other's last state; no child outlives the program,
// and the lock and endpoint are free after it.
#include "AppProcess.h"
#include "OwnDisplay.h"
#include "StoredAccount.h"
#include "TestSupport.h"
#include "WebApiTestServer.h"
#include "XWindows.h"
#include "core/AppPaths.h"
#include "platform/LocalSocketEndpoint.h"
#include "player/PlaylistModel.h"
#include "system/SingleInstanceService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <thread>

namespace {

QString folderOf(const QString &name)
{
    return tvxtest::scratchPath(name + QStringLiteral("/.keep")).section(QLatin1Char('/'), 0, -2);
}

QStringList clipsIn(const QString &folder, const QStringList &names)
{
    QStringList files;
    for (const QString &name : names)
        files << folder + QLatin1Char('/') + name + QStringLiteral(".mp4");
    return tvxtest::hardLinksToCopyOf(tvxtest::fixtures::smallMp4(), files);
}

// A disk that holds every sync and rename in the program's data folder while it is stuck: the
// program's calls wait in the preloaded shim, and a process that ends meanwhile never makes them.
class StuckDisk
{
public:
    // heldFolder: the folder whose calls are held, the program's data folder unless named.
    explicit StuckDisk(const QString &folder, const QString &heldFolder = QString())
        : m_flag(folder + QStringLiteral("/disk-stuck")), m_log(folder + QStringLiteral("/held.log")),
          m_heldFolder(heldFolder.isEmpty()
                           ? QFileInfo(app::appDataFilePath(QStringLiteral("playlist.ini"))).absolutePath()
                           : heldFolder)
    {
        QFile::remove(m_flag);
        QFile::remove(m_log);
    }
    ~StuckDisk() { release(); }
    void addTo(QProcessEnvironment &env) const
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
        env.insert(QStringLiteral("TVX_SHIM_HOLD_DIR"), m_heldFolder);
        env.insert(QStringLiteral("TVX_SHIM_HOLD_WHILE"), m_flag);
        env.insert(QStringLiteral("TVX_SHIM_HELD_LOG"), m_log);
    }
    bool stick() { return !tvxtest::writeFile(m_flag, "stuck").isEmpty(); }
    void release() { QFile::remove(m_flag); }
    bool stuck() const { return QFile::exists(m_flag); }
    // The calls of that process the disk has held so far; with onMainThread, those its main
    // (GUI) thread made.
    int held(qint64 pid, bool onMainThread = false) const
    {
        return tvxtest::heldCallCount(m_log, pid, onMainThread);
    }
    QString heldCalls() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QString m_flag;
    QString m_log;
    QString m_heldFolder;
};

// The environment of a start on the runner's own display.
QProcessEnvironment runnerDisplay()
{
    return QProcessEnvironment::systemEnvironment();
}

bool alive(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// The processes a fake program wrote to pidFile (one a line) that are still alive, each killed
// now.
QStringList stillRunning(const QString &pidFile)
{
    QStringList left;
    QFile pids(pidFile);
    if (!pids.open(QIODevice::ReadOnly))
        return left;
    for (const QByteArray &line : pids.readAll().split('\n')) {
        const qint64 child = line.trimmed().toLongLong();
        if (child > 0 && alive(child)) {
            left << QString::number(child);
            ::kill(static_cast<pid_t>(child), SIGKILL);
        }
    }
    return left;
}

// No process holds the lock or listens: a new primary takes both at once.
bool endpointFree()
{
    SingleInstanceService probe(QStringLiteral("main"));
    const bool free = probe.startPrimary();
    probe.releaseEndpoint();
    return free;
}

QString playing(const QString &file)
{
    return QStringLiteral("loadfile result: 0 path: ") + file;
}

const QString kRunsAsProgram = QStringLiteral("[Startup][Context] singleInstanceService");

} // namespace

class QuitEndTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
        QVERIFY(QFileInfo::exists(QStringLiteral(TVX_PRELOAD_SHIM)));
    }

    // A hand-off changes the list, the disk sticks on that write, the user quits, and a start
    // comes during the quit; then the disk stays stuck, comes back, a second signal comes or the
    // display goes. The quitting program keeps the endpoint while its last write may still land,
    // and no write of it lands after it has let go: the start runs as the program once it has
    // gone, and the list then holds the quitting program's last state if its disk took it, its
    // earlier one if not, and the start's file either way.
    void quitOnAStuckDisk_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("lastWriteLands");
        QTest::newRow("the disk stays stuck") << QStringLiteral("nothing") << false;
        QTest::newRow("the disk comes back during the quit") << QStringLiteral("release") << true;
        QTest::newRow("a second signal") << QStringLiteral("signal") << false;
        QTest::newRow("the display goes") << QStringLiteral("display") << false;
    }
    void quitOnAStuckDisk()
    {
        QFETCH(QString, then);
        QFETCH(bool, lastWriteLands);
        const QString folder = folderOf(QStringLiteral("stuck/%1").arg(then));
        const QStringList files =
            clipsIn(folder, {QStringLiteral("first"), QStringLiteral("handed"), QStringLiteral("later")});
        QCOMPARE(files.size(), 3);
        const QString &first = files.at(0);
        const QString &handed = files.at(1);
        const QString &later = files.at(2);
        QFile::remove(PlaylistModel::savedListPath());

        tvxtest::OwnDisplay display;
        QVERIFY2(!display.start().isEmpty(), "Xvfb did not start");
        StuckDisk disk(folder);
        QProcessEnvironment env = display.environment();
        disk.addTo(env);
        tvxtest::AppProcess program;
        QVERIFY(program.start({first}, env));
        QVERIFY2(program.waitForLog(playing(first), 90000), qPrintable(program.logTail()));
        QVERIFY(
            tvxtest::waitUntil([&] { return PlaylistModel().sourcePaths() == QStringList{first}; }, 30000));

        QVERIFY(disk.stick());
        tvxtest::AppProcess handOver;
        QVERIFY(handOver.start({handed}, runnerDisplay()));
        QVERIFY(handOver.waitForExit(60000));
        QCOMPARE(handOver.exitCode(), 0);
        // The list's writer is held on that change.
        const qint64 pid = program.processId();
        QVERIFY(tvxtest::waitUntil([&] { return disk.held(pid) > 0; }, 30000));

        QVERIFY(tvxtest::waitUntil([&] { return tvxtest::shownWindowsOf(display.name(), pid) > 0; }, 30000));
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QVERIFY(program.signal(SIGTERM));
        QVERIFY2(tvxtest::waitUntil([&] { return tvxtest::shownWindowsOf(display.name(), pid) == 0; }, 30000),
                 qPrintable(program.logTail()));
        QVERIFY2(disk.stuck() && program.running(), "the window went only once the disk had answered");
        qInfo("signal to window gone: %lld ms", sinceSignal.elapsed());

        QProcessEnvironment laterEnv = runnerDisplay();
        disk.addTo(laterEnv);
        tvxtest::AppProcess start;
        QVERIFY(start.start({later}, laterEnv));
        QVERIFY2(start.waitForLog(QStringLiteral("the running program is quitting"), 60000),
                 qPrintable(start.logTail()));
        if (then == QLatin1String("release"))
            disk.release();
        else if (then == QLatin1String("signal"))
            QVERIFY(program.signal(SIGTERM));
        else if (then == QLatin1String("display"))
            QVERIFY(display.stop(SIGKILL));

        // The limit only catches a hang: the quit's own bounds are far below it.
        QVERIFY2(program.waitForExit(90000), qPrintable(program.logTail()));
        qInfo("signal to process gone: %lld ms", sinceSignal.elapsed());
        QVERIFY2(!program.crashed() && program.exitCode() == 0, qPrintable(program.logTail()));
        QCOMPARE(disk.stuck(), !lastWriteLands);
        // Only once the quitting program is gone may the disk answer the start.
        disk.release();
        QVERIFY2(start.waitForLog(playing(later), 90000), qPrintable(start.logTail() + program.logTail()));
        QVERIFY(start.log().contains(kRunsAsProgram));
        QVERIFY(start.signal(SIGTERM) && start.waitForExit(60000) && start.exitCode() == 0);

        const QStringList saved = PlaylistModel().sourcePaths();
        QStringList expected{first};
        if (lastWriteLands)
            expected << handed;
        expected << later;
        QCOMPARE(saved, expected);
        QVERIFY(endpointFree());
    }

    // The list's last write fails (its file's place is taken by a folder): the quit says that it
    // failed, not that it outlived its bound, and ends the orderly way.
    void aFailedLastWriteIsToldAsAFailure()
    {
        const QString folder = folderOf(QStringLiteral("failed write"));
        const QStringList files = clipsIn(folder, {QStringLiteral("first"), QStringLiteral("handed")});
        QCOMPARE(files.size(), 2);
        const QString listPath = PlaylistModel::savedListPath();
        QFile::remove(listPath);
        const auto restore = qScopeGuard([&listPath] { QDir(listPath).removeRecursively(); });

        tvxtest::OwnDisplay display;
        QVERIFY2(!display.start().isEmpty(), "Xvfb did not start");
        tvxtest::AppProcess program;
        QVERIFY(program.start({files.at(0)}, display.environment()));
        QVERIFY2(program.waitForLog(playing(files.at(0)), 90000), qPrintable(program.logTail()));
        QVERIFY(tvxtest::waitUntil([&] { return PlaylistModel().sourcePaths() == files.mid(0, 1); }, 30000));

        QVERIFY(QFile::remove(listPath) && QDir().mkpath(listPath));
        tvxtest::AppProcess handOver;
        QVERIFY(handOver.start({files.at(1)}, runnerDisplay()));
        QVERIFY(handOver.waitForExit(60000));
        QCOMPARE(handOver.exitCode(), 0);
        QVERIFY2(program.waitForLog(QStringLiteral("[Playlist] could not write"), 60000),
                 qPrintable(program.logTail()));

        QVERIFY(program.signal(SIGTERM));
        QVERIFY2(program.waitForExit(90000), qPrintable(program.logTail()));
        QVERIFY2(!program.crashed() && program.exitCode() == 0, qPrintable(program.logTail()));
        const QString log = program.log();
        QVERIFY2(log.contains(QStringLiteral("[Shutdown][Quit] the list's last write failed")),
                 qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("within the quit's bound")) &&
                     !log.contains(QStringLiteral("ending the child processes")),
                 qPrintable(log));
        QVERIFY(endpointFree());
    }

    // Work nobody needs once the quit has begun is held when it comes: the listing beside a film
    // on a share whose listings hang (the film plays without what lies beside it), or the ffmpeg
    // programs' warm-ups (a loaded machine starts them late). The quit ends the orderly way,
    // within its bound: the listing still held (nobody will use what it reads), the warm-ups
    // stopped, their children gone with the program.
    void aQuitDoesNotWaitForWorkNobodyNeeds_data()
    {
        QTest::addColumn<bool>("listing"); // or the warm-ups
        QTest::newRow("a listing beside the film") << true;
        QTest::newRow("the ffmpeg programs' warm-ups") << false;
    }
    void aQuitDoesNotWaitForWorkNobodyNeeds()
    {
        QFETCH(bool, listing);
        const QString folder =
            folderOf(QStringLiteral("held at the quit/%1").arg(listing ? "listing" : "warm-ups"));
        const QString share = folder + QStringLiteral("/share");
        QVERIFY(QDir().mkpath(share));
        const QStringList files = clipsIn(share, {QStringLiteral("film")});
        QCOMPARE(files.size(), 1);
        const QString flag = folder + QStringLiteral("/share-gone");
        const QString heldLog = folder + QStringLiteral("/held.log");
        QFile::remove(heldLog);
        const auto shareBack = qScopeGuard([&flag] { QFile::remove(flag); });
        const QString warmupPids = folder + QStringLiteral("/warm-up-pids");
        QFile::remove(warmupPids);

        tvxtest::OwnDisplay display;
        QVERIFY2(!display.start().isEmpty(), "Xvfb did not start");
        QProcessEnvironment env = display.environment();
        if (listing) {
            QVERIFY(!tvxtest::writeFile(flag, "gone").isEmpty());
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
            env.insert(QStringLiteral("TVX_SHIM_HOLD_LIST_DIR"), share);
            env.insert(QStringLiteral("TVX_SHIM_HOLD_WHILE"), flag);
            env.insert(QStringLiteral("TVX_SHIM_HELD_LOG"), heldLog);
        } else {
            // A warm-up asks each program for its version and nothing else: those runs hang, every
            // other run is the real program's.
            const QString bin = folder + QStringLiteral("/bin");
            for (const QString &name : {QStringLiteral("ffprobe"), QStringLiteral("ffmpeg")}) {
                const QString real = QStandardPaths::findExecutable(name);
                QVERIFY2(!real.isEmpty(), qPrintable(name));
                QVERIFY(!tvxtest::writeScript(
                             bin + QLatin1Char('/') + name,
                             QStringLiteral("#!/bin/sh\nif [ \"$1\" = -version ]; then echo $$ >> "
                                            "'%1'; exec sleep 1000; fi\nexec '%2' \"$@\"\n")
                                 .arg(warmupPids, real))
                             .isEmpty());
            }
            env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        }
        tvxtest::AppProcess program;
        QVERIFY(program.start({files.at(0)}, env));
        QVERIFY2(program.waitForLog(playing(files.at(0)), 90000), qPrintable(program.logTail()));
        if (listing) {
            const QByteArray opendir = QByteArray::number(program.processId()) + " opendir " + share.toUtf8();
            QVERIFY(tvxtest::waitUntil(
                [&] {
                    QFile held(heldLog);
                    return held.open(QIODevice::ReadOnly) && held.readAll().contains(opendir);
                },
                30000));
        } else {
            QVERIFY2(tvxtest::waitUntil([&] { return QFile(warmupPids).size() > 0; }, 90000),
                     qPrintable(program.logTail()));
        }

        // How the quit went shows in the program's log from the signal on, longer than a failure's
        // message keeps.
        const int beforeTheQuit = program.log().size();
        const auto tellTheQuit = qScopeGuard([&program, beforeTheQuit] {
            if (QTest::currentTestFailed())
                qInfo("the program's log from the quit signal on:\n%s",
                      qPrintable(program.log().mid(beforeTheQuit)));
        });
        QVERIFY(program.signal(SIGTERM));
        QVERIFY2(program.waitForExit(90000), qPrintable(program.logTail()));
        QVERIFY2(!program.crashed() && program.exitCode() == 0, qPrintable(program.logTail()));
        if (listing)
            QVERIFY2(QFile::exists(flag), "the listing was let go before the program ended");
        const QString log = program.log();
        QVERIFY2(!log.contains(QStringLiteral("the quit outlived its bound")) &&
                     !log.contains(QStringLiteral("ending the child processes")),
                 qPrintable(program.logTail()));
        const QStringList left = stillRunning(warmupPids);
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("still running: ") + left.join(QLatin1Char(' '))));
        QVERIFY(endpointFree());
    }

    // The program waits on the disk (a stalled network home) when the quit signal comes: from
    // that moment later starts are refused, and the quit's bound runs. The process is gone within
    // the bound while the disk still holds its write; the start refused meanwhile runs as the
    // program once it has gone, its file listed.
    void signalWhileTheGuiThreadWaitsOnTheDisk_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalWhileTheGuiThreadWaitsOnTheDisk()
    {
        QFETCH(int, signalNumber);
        const QString folder = folderOf(QStringLiteral("gui thread on the disk/%1").arg(signalNumber));
        const QStringList files = clipsIn(folder, {QStringLiteral("later")});
        QCOMPARE(files.size(), 1);
        const QString &later = files.first();
        QFile::remove(PlaylistModel::savedListPath());
        // A first start: the program registers itself as the default player, and the
        // registration's file ("registry.ini") waits for the disk on a worker the quit waits for
        // within its bound. (The GUI thread itself never waits on the disk.)
        QFile::remove(app::appDataFilePath(QStringLiteral("sensors_state.ini")));

        tvxtest::OwnDisplay display;
        QVERIFY2(!display.start().isEmpty(), "Xvfb did not start");
        StuckDisk disk(folder);
        QVERIFY(disk.stick());
        QProcessEnvironment env = display.environment();
        disk.addTo(env);
        tvxtest::AppProcess program;
        QVERIFY(program.start({}, env));
        const qint64 pid = program.processId();
        QVERIFY2(tvxtest::waitUntil([&] { return disk.held(pid) > 0; }, 90000),
                 qPrintable(disk.heldCalls() + program.logTail()));

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QVERIFY(program.signal(signalNumber));
        QProcessEnvironment laterEnv = runnerDisplay();
        disk.addTo(laterEnv);
        tvxtest::AppProcess start;
        QVERIFY(start.start({later}, laterEnv));
        QVERIFY2(tvxtest::waitUntil(
                     [&] {
                         return !start.running() ||
                                start.log().contains(QStringLiteral("the running program is quitting"));
                     },
                     90000),
                 qPrintable(start.logTail() + program.logTail()));
        QVERIFY2(start.running(), qPrintable(QStringLiteral("told its file was taken: ") + start.logTail()));

        // The limit only catches a hang: the quit's own bounds are far below it.
        QVERIFY2(program.waitForExit(90000), qPrintable(program.logTail()));
        const qint64 goneAfterMs = sinceSignal.elapsed();
        QVERIFY2(disk.stuck() && disk.held(pid) > 0,
                 qPrintable(QStringLiteral("the disk let the program go: ") + disk.heldCalls()));
        QVERIFY2(!program.crashed() && program.exitCode() == 0, qPrintable(program.logTail()));
        QVERIFY(program.log().contains(QStringLiteral("the quit outlived its bound")));
        qInfo("signal to process gone: %lld ms", goneAfterMs);

        disk.release();
        QVERIFY2(start.waitForLog(playing(later), 90000), qPrintable(start.logTail()));
        QVERIFY(start.log().contains(kRunsAsProgram));
        QVERIFY(start.signal(SIGTERM) && start.waitForExit(60000) && start.exitCode() == 0);
        QCOMPARE(PlaylistModel().sourcePaths(), files);
        QVERIFY(endpointFree());
    }

    // A second quit signal while the quit waits for a probe that hangs (a file on a stalled
    // share): the program ends at once the bounded way, its children killed and waited for, the
    // list kept, the lock and endpoint free.
    void secondSignalEndsTheQuit_data()
    {
        QTest::addColumn<int>("firstSignal");
        QTest::addColumn<int>("secondSignal");
        QTest::addColumn<int>("apartMs");
        QTest::newRow("SIGTERM twice, 10 ms apart") << int(SIGTERM) << int(SIGTERM) << 10;
        QTest::newRow("SIGTERM twice, 1 s apart") << int(SIGTERM) << int(SIGTERM) << 1000;
        QTest::newRow("Ctrl+C twice") << int(SIGINT) << int(SIGINT) << 300;
        QTest::newRow("SIGHUP, then SIGTERM") << int(SIGHUP) << int(SIGTERM) << 1000;
    }
    void secondSignalEndsTheQuit()
    {
        QFETCH(int, firstSignal);
        QFETCH(int, secondSignal);
        QFETCH(int, apartMs);
        const QString folder = folderOf(QStringLiteral("signals/%1").arg(QTest::currentDataTag()));
        const QStringList files = clipsIn(folder, {QStringLiteral("clip")});
        QCOMPARE(files.size(), 1);
        QFile::remove(PlaylistModel::savedListPath());
        const QString pidFile = folder + QStringLiteral("/probe-pids");
        QFile::remove(pidFile);
        const QString bin = folder + QStringLiteral("/bin");
        QVERIFY(!tvxtest::writeScript(
                     bin + QStringLiteral("/ffprobe"),
                     QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec sleep 1000\n").arg(pidFile))
                     .isEmpty());
        QProcessEnvironment env = runnerDisplay();
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));

        tvxtest::AppProcess program;
        QVERIFY(program.start({files.first()}, env));
        QVERIFY2(program.waitForLog(playing(files.first()), 90000), qPrintable(program.logTail()));
        QVERIFY(tvxtest::waitUntil([&] { return QFile(pidFile).size() > 0; }, 90000));

        QVERIFY(program.signal(firstSignal));
        std::this_thread::sleep_for(std::chrono::milliseconds(apartMs));
        QVERIFY(program.signal(secondSignal));
        QVERIFY2(program.waitForExit(60000), qPrintable(program.logTail()));
        QVERIFY2(!program.crashed() && program.exitCode() == 0,
                 qPrintable(QStringLiteral("exit code %1\n").arg(program.exitCode()) + program.logTail()));
        // The program waited for its children: each is gone the moment it is, not only later.
        const QStringList left = stillRunning(pidFile);
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("still running: ") + left.join(QLatin1Char(' '))));
        QCOMPARE(PlaylistModel().sourcePaths(), files);
        QVERIFY(endpointFree());
    }

    // The runtime folder's disk holds the lock file's sync (and, where the folder is too deep for a
    // socket file, the published endpoint's sync and rename): the start says what it waits for
    // and runs as the program; once the disk answers it listens, and a later start hands its file
    // over to it.
    void startWithTheRuntimeFolderStuck_data()
    {
        QTest::addColumn<bool>("deep");
        QTest::newRow("socket file") << false;
        QTest::newRow("abstract endpoint") << true;
    }
    void startWithTheRuntimeFolderStuck()
    {
        QFETCH(bool, deep);
        const QString folder = folderOf(QStringLiteral("runtime stuck %1").arg(deep));
        const QStringList files = clipsIn(folder, {QStringLiteral("first"), QStringLiteral("later")});
        QCOMPARE(files.size(), 2);
        QFile::remove(PlaylistModel::savedListPath());
        // Each row makes the folder it is about: the runner's own runtime folder lies under the
        // machine's temporary folder, which may be short or deep.
        const QTemporaryDir shortFolder(QStringLiteral("/tmp/tvx-XXXXXX"));
        QVERIFY(shortFolder.isValid());
        const QString runtime =
            deep ? folder + QStringLiteral("/") + QString(110, QLatin1Char('r')) : shortFolder.path();
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const auto restore = qScopeGuard([savedRuntime] { qputenv("XDG_RUNTIME_DIR", savedRuntime); });
        QCOMPARE(platform::localSocketPathFits(runtime + QLatin1Char('/') +
                                               SingleInstanceService(QStringLiteral("main")).serverName()),
                 !deep);

        StuckDisk disk(folder, runtime);
        QVERIFY(disk.stick());
        QProcessEnvironment env = runnerDisplay();
        disk.addTo(env);
        tvxtest::AppProcess program;
        QElapsedTimer sinceStart;
        sinceStart.start();
        QVERIFY(program.start({files.at(0)}, env));
        QVERIFY2(program.waitForLog(kRunsAsProgram, 90000), qPrintable(program.logTail() + disk.heldCalls()));
        qInfo("the window came %lld ms after the start, the disk holding the runtime folder",
              sinceStart.elapsed());
        QVERIFY2(program.waitForLog(playing(files.at(0)), 90000), qPrintable(program.logTail()));
        QVERIFY2(program.log().contains(QStringLiteral("[Startup][SingleInstance] the disk did not answer")),
                 qPrintable(program.log()));
        QVERIFY(disk.held(program.processId()) > 0);
        QCOMPARE(disk.held(program.processId(), true), 0);

        disk.release();
        QVERIFY2(program.waitForLog(QStringLiteral("answered late: listening now"), 60000),
                 qPrintable(program.logTail()));
        tvxtest::AppProcess later;
        QVERIFY(later.start({files.at(1)}, runnerDisplay()));
        QVERIFY(later.waitForExit(60000));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY2(program.waitForLog(playing(files.at(1)), 90000), qPrintable(program.logTail()));
        QVERIFY(program.signal(SIGTERM));
        QVERIFY2(program.waitForExit(60000), qPrintable(program.logTail()));
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(PlaylistModel().sourcePaths(), files);
        QVERIFY(endpointFree());
    }

    // The stored account is settled before the window, its token check blocking the GUI thread
    // (the account server does not answer): a second signal ends the program there, before any
    // window, with a file a start handed over meanwhile in the list.
    void secondSignalBeforeTheWindow()
    {
        const QString folder = folderOf(QStringLiteral("signals before the window"));
        const QStringList files = clipsIn(folder, {QStringLiteral("handed")});
        QCOMPARE(files.size(), 1);
        QFile::remove(PlaylistModel::savedListPath());
        tvxtest::WebApiTestServer server(QStringLiteral("quitend-webapi signals"));
        QVERIFY(server.start());
        QVERIFY(holdTokenCheck(server));
        const auto restore = qScopeGuard([] { tvxtest::forgetStoredAccount(); });

        tvxtest::AppProcess program;
        QVERIFY2(heldBeforeTheWindow(program, server, runnerDisplay(), files.first()),
                 qPrintable(program.logTail()));

        // Two of one kind sent at once may reach the program as one: a logout sends both kinds.
        QVERIFY(program.signal(SIGTERM));
        QVERIFY(program.signal(SIGHUP));
        QVERIFY2(program.waitForExit(60000), qPrintable(program.logTail()));
        QVERIFY2(!program.crashed() && program.exitCode() == 0, qPrintable(program.log()));
        QVERIFY2(!program.log().contains(QStringLiteral("[Startup][Context]")), qPrintable(program.log()));
        QCOMPARE(PlaylistModel().sourcePaths(), files);
        QVERIFY(endpointFree());
    }

    // The display goes while the GUI thread is held in the token check, so Qt cannot notice it
    // yet: a start that comes then is refused from that moment, and runs as the program once the
    // old one has ended, showing its file; the file taken before is in the list.
    void startAfterTheDisplayWentRunsAsTheProgram()
    {
        const QString folder = folderOf(QStringLiteral("display went"));
        const QStringList files = clipsIn(folder, {QStringLiteral("taken"), QStringLiteral("later")});
        QCOMPARE(files.size(), 2);
        QFile::remove(PlaylistModel::savedListPath());
        tvxtest::WebApiTestServer server(QStringLiteral("quitend-webapi display"));
        QVERIFY(server.start());
        QVERIFY(holdTokenCheck(server));
        const auto restore = qScopeGuard([] { tvxtest::forgetStoredAccount(); });

        tvxtest::OwnDisplay display;
        QVERIFY2(!display.start().isEmpty(), "Xvfb did not start");
        tvxtest::AppProcess program;
        QVERIFY2(heldBeforeTheWindow(program, server, display.environment(), files.at(0)),
                 qPrintable(program.logTail()));

        QVERIFY(display.stop(SIGKILL));
        // The account no longer holds the start that becomes the program.
        tvxtest::forgetStoredAccount();
        tvxtest::AppProcess later;
        QVERIFY(later.start({files.at(1)}, runnerDisplay()));
        QVERIFY2(later.waitForLog(playing(files.at(1)), 90000),
                 qPrintable(later.logTail() + program.logTail()));
        QVERIFY(later.log().contains(kRunsAsProgram));
        QVERIFY2(program.waitForExit(60000) && !program.crashed(), qPrintable(program.logTail()));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(later.signal(SIGTERM) && later.waitForExit(60000) && later.exitCode() == 0);
        QCOMPARE(PlaylistModel().sourcePaths(), files);
    }

    // No TLS runtime: the start fails after it became the running program. A start that comes
    // while its failure box waits for the user is not told that a failing program took its file:
    // it runs as the program, and its file is in the list.
    void startDuringAFailedStartRunsAsTheProgram()
    {
        const QString folder = folderOf(QStringLiteral("no tls"));
        const QStringList files = clipsIn(folder, {QStringLiteral("later")});
        QCOMPARE(files.size(), 1);
        QFile::remove(PlaylistModel::savedListPath());
        QProcessEnvironment env = runnerDisplay();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
        env.insert(QStringLiteral("TVX_SHIM_NO_TLS"), QStringLiteral("1"));
        tvxtest::AppProcess failing;
        QVERIFY(failing.start({}, env));
        QVERIFY2(failing.waitForLog(QStringLiteral("[Startup][SSL] TLS initialization failed"), 60000),
                 qPrintable(failing.logTail()));

        tvxtest::AppProcess later;
        QVERIFY(later.start({files.first()}, runnerDisplay()));
        QVERIFY2(tvxtest::waitUntil(
                     [&] { return !later.running() || later.log().contains(playing(files.first())); }, 90000),
                 qPrintable(later.logTail()));
        if (later.running())
            QVERIFY(later.signal(SIGTERM) && later.waitForExit(60000));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY2(PlaylistModel().sourcePaths().contains(files.first()),
                 qPrintable(QStringLiteral("told: ") + later.logTail()));
        QVERIFY(failing.signal(SIGTERM) && failing.waitForExit(60000));
        QCOMPARE(failing.exitCode(), -2 & 0xff);
    }

private:
    // The stored account's token check is read and never answered; the program waits for it
    // far longer than the test does.
    static bool holdTokenCheck(tvxtest::WebApiTestServer &server)
    {
        if (tvxtest::storeAccountServedBy(server, QJsonObject{{"body", "not a picture"}}).isEmpty())
            return false;
        server.setPathRule(QStringLiteral("/api/v4/checktoken"),
                           QJsonObject{{"mode", "silent"}, {"hold_s", 600}});
        tvxtest::writeConfigOverride({{"webapi/app_host", server.host()},
                                      {"webapi/app_host_backup", server.host()},
                                      {"webapi/ca_file", server.caFile()},
                                      {"user_pay/blocking_call_timeout_ms", QStringLiteral("600000")}});
        return true;
    }
    static int tokenChecks(const tvxtest::WebApiTestServer &server)
    {
        int n = 0;
        for (const QJsonObject &request : server.requests())
            n += request.value("path").toString() == QLatin1String("/api/v4/checktoken") ? 1 : 0;
        return n;
    }
    // The program starts and settles that account, its GUI thread held in the check before any
    // window; a start meanwhile hands a file over and is told it was taken.
    static bool heldBeforeTheWindow(tvxtest::AppProcess &program, const tvxtest::WebApiTestServer &server,
                                    const QProcessEnvironment &env, const QString &handed)
    {
        tvxtest::AppProcess handOver;
        return program.start({}, env) && tvxtest::waitUntil([&] { return tokenChecks(server) > 0; }, 60000) &&
               handOver.start({handed}, runnerDisplay()) && handOver.waitForExit(60000) &&
               handOver.exitCode() == 0;
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QuitEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitend.moc"
