// Files handed to the running program by later starts of it, as a desktop hands them over:
// what is no medium stays out of the list, and a burst of starts all arrives.
#include "AppProcess.h"
#include "OwnDisplay.h"
#include "StoredAccount.h"
#include "TestSupport.h"
#include "WebApiTestServer.h"
#include "core/AppPaths.h"
#include "platform/LocalSocketEndpoint.h"
#include "player/PlaylistModel.h"
#include "system/SingleInstanceService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QMutex>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folderOf(const QString &name)
{
    return tvxtest::scratchPath(name + QStringLiteral("/.keep")).section(QLatin1Char('/'), 0, -2);
}

// A running program that has played a file: its player is loaded, as the user's is.
bool startPlaying(tvxtest::AppProcess &program, const QString &file)
{
    QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));
    return program.start({file}) &&
           program.waitForLog(QStringLiteral("loadfile result: 0 path: ") + file, 90000);
}

bool quit(tvxtest::AppProcess &program)
{
    return program.signal(SIGTERM) && program.waitForExit(60000) && !program.crashed();
}

// Hard links to one clip, one a start, named for the start.
QStringList clipsIn(const QString &folder, int count)
{
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << folder + QStringLiteral("/clip %1.mp4").arg(i, 3, 10, QLatin1Char('0'));
    return tvxtest::hardLinksToCopyOf(tvxtest::fixtures::smallMp4(), files);
}

// Later starts of the program, each with its file; their logs go to files beside them.
class Starts
{
public:
    explicit Starts(const QString &folder) : m_folder(folder) {}
    ~Starts()
    {
        for (auto &start : m_starts) {
            if (start->state() != QProcess::NotRunning) {
                start->kill();
                start->waitForFinished(tvxtest::scaledMs(5000));
            }
        }
    }
    void launch(const QString &file)
    {
        auto start = std::make_unique<QProcess>();
        start->setStandardOutputFile(QProcess::nullDevice());
        start->setStandardErrorFile(logPath(int(m_starts.size())));
        start->start(tvxtest::appExecutable(), {file});
        m_starts.push_back(std::move(start));
        m_files << file;
    }
    // A start that became the running program itself runs on; every other one ends.
    bool settled(int i) const
    {
        const QProcess &start = *m_starts.at(std::size_t(i));
        return start.state() == QProcess::NotRunning || runsAsProgram(i);
    }
    bool runsAsProgram(int i) const
    {
        QFile log(logPath(i));
        return m_starts.at(std::size_t(i))->state() != QProcess::NotRunning &&
               log.open(QIODevice::ReadOnly) &&
               log.readAll().contains("[Startup][Context] singleInstanceService");
    }
    bool allSettled() const { return unsettled().isEmpty(); }
    // What each start that neither ended nor runs as the program last said (a hung one).
    QString unsettled() const
    {
        QString text;
        for (int i = 0; i < count(); ++i) {
            if (settled(i))
                continue;
            QFile log(logPath(i));
            text += QStringLiteral("start %1 still runs; its log ends:\n").arg(i);
            if (log.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(log.readAll().right(1500)) + QLatin1Char('\n');
        }
        return text;
    }
    // Waits for every start to settle, within a bound that only catches a hang and ends before
    // the test function's own limit, so that a hung start is named.
    bool waitUntilAllSettled() const
    {
        return tvxtest::waitUntil([this] { return allSettled(); },
                                  int(tvxtest::testFunctionLimitMs() / (2 * tvxtest::hangFactor())));
    }
    // Ends the starts that run as the program the way a user's quit does.
    bool quitRunning()
    {
        for (auto &start : m_starts) {
            if (start->state() != QProcess::NotRunning)
                ::kill(static_cast<pid_t>(start->processId()), SIGTERM);
        }
        for (auto &start : m_starts) {
            if (start->state() != QProcess::NotRunning && !start->waitForFinished(tvxtest::scaledMs(60000)))
                return false;
        }
        return true;
    }
    int count() const { return int(m_starts.size()); }
    const QProcess &at(int i) const { return *m_starts.at(std::size_t(i)); }
    QString file(int i) const { return m_files.at(i); }
    QString logPath(int i) const { return m_folder + QStringLiteral("/start %1.log").arg(i); }

private:
    QString m_folder;
    std::vector<std::unique_ptr<QProcess>> m_starts;
    QStringList m_files;
};

// Every start that reported success has its file in the saved list; a start that failed has
// its reason.
QStringList lostOrFailed(const Starts &starts)
{
    const QStringList listed = PlaylistModel().sourcePaths();
    QStringList problems;
    for (int i = 0; i < starts.count(); ++i) {
        const QProcess &start = starts.at(i);
        if (start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0)
            problems << QStringLiteral("start %1 ended with %2").arg(i).arg(start.exitCode());
        else if (!listed.contains(starts.file(i)))
            problems << QStringLiteral("start %1 exited 0, its file is not in the list").arg(i);
    }
    return problems;
}

// A running program of an earlier release, on the one-way wire: it holds the lock, listens where
// the program does, reads each connection's lines and never writes a byte; it closes a
// connection dropAfterMs after it came (never when negative) or when the peer does.
class OneWayReceiver
{
public:
    OneWayReceiver(const SingleInstanceService &names, int dropAfterMs)
        : m_lock(names.lockFilePath()), m_socketPath(QFileInfo(names.lockFilePath()).absolutePath() +
                                                     QLatin1Char('/') + names.serverName()),
          m_endpointFile(m_socketPath + QStringLiteral(".endpoint")), m_dropAfterMs(dropAfterMs)
    {
    }
    ~OneWayReceiver()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        platform::closeLocalSocket(m_listening);
        if (!m_abstract)
            QFile::remove(m_socketPath);
        QFile::remove(m_endpointFile);
    }
    bool start()
    {
        if (!m_lock.tryLock(0))
            return false;
        m_abstract = !platform::localSocketPathFits(m_socketPath);
        if (m_abstract) {
            const QByteArray name = "tvx-oneway-" + QByteArray::number(QCoreApplication::applicationPid());
            m_listening = platform::listenAbstractLocalSocket(name);
            QFile published(m_endpointFile);
            if (!published.open(QIODevice::WriteOnly) || published.write(name + '\n') < 0)
                return false;
        } else {
            QFile::remove(m_socketPath);
            m_listening = platform::listenLocalSocketFile(m_socketPath);
        }
        if (m_listening < 0)
            return false;
        m_thread = std::thread([this]() { run(); });
        return true;
    }
    QList<QByteArray> lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Connections closed (by the peer or dropped): every line of a closed one has been read.
    int closedPeers() const
    {
        QMutexLocker lock(&m_mutex);
        return m_closedPeers;
    }

private:
    struct Peer
    {
        int fd;
        std::chrono::steady_clock::time_point came;
        QByteArray buffer;
    };
    void run()
    {
        std::vector<Peer> peers;
        while (!m_stop) {
            std::vector<pollfd> polled{{int(m_listening), POLLIN, 0}};
            for (const Peer &peer : peers)
                polled.push_back({peer.fd, POLLIN, 0});
            ::poll(polled.data(), polled.size(), 20);
            if (polled.front().revents & POLLIN) {
                const int fd = ::accept(int(m_listening), nullptr, nullptr);
                if (fd >= 0)
                    peers.push_back({fd, std::chrono::steady_clock::now(), QByteArray()});
            }
            for (std::size_t i = 0; i < peers.size();) {
                Peer &peer = peers[i];
                bool closed = false;
                if (i + 1 < polled.size() && (polled[i + 1].revents & (POLLIN | POLLHUP))) {
                    char chunk[4096];
                    const ssize_t n = ::recv(peer.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
                    if (n > 0)
                        peer.buffer.append(chunk, int(n));
                    closed = n == 0;
                }
                for (int end = peer.buffer.indexOf('\n'); end >= 0; end = peer.buffer.indexOf('\n')) {
                    QMutexLocker lock(&m_mutex);
                    m_lines << peer.buffer.left(end);
                    peer.buffer.remove(0, end + 1);
                }
                const bool due = m_dropAfterMs >= 0 && std::chrono::steady_clock::now() - peer.came >=
                                                           std::chrono::milliseconds(m_dropAfterMs);
                if (closed || due) {
                    {
                        QMutexLocker lock(&m_mutex);
                        ++m_closedPeers;
                    }
                    ::close(peer.fd);
                    peers.erase(peers.begin() + std::ptrdiff_t(i));
                    polled.erase(polled.begin() + std::ptrdiff_t(i) + 1);
                } else {
                    ++i;
                }
            }
        }
        for (const Peer &peer : peers)
            ::close(peer.fd);
    }

    QLockFile m_lock;
    QString m_socketPath;
    QString m_endpointFile;
    const int m_dropAfterMs;
    bool m_abstract = false;
    qintptr m_listening = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable QMutex m_mutex;
    QList<QByteArray> m_lines;
    int m_closedPeers = 0;
};
} // namespace

class HandOffTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }

    // mpv's load of a FIFO never ends: handed over, it is refused and the list keeps what it
    // had; the next file handed over still plays.
    void fifoHandedOverIsRefused()
    {
        const QString folder = folderOf(QStringLiteral("fifo"));
        const QString first = folder + QStringLiteral("/first.mp4");
        const QString next = folder + QStringLiteral("/next.mp4");
        const QString pipe = folder + QStringLiteral("/pipe.mp4");
        for (const QString &path : {first, next}) {
            QFile::remove(path);
            QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), path));
        }
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        tvxtest::AppProcess program;
        QVERIFY2(startPlaying(program, first), qPrintable(program.logTail()));
        tvxtest::AppProcess fifoStart;
        QVERIFY(fifoStart.start({pipe}));
        QVERIFY(fifoStart.waitForExit(60000));
        QCOMPARE(fifoStart.exitCode(), 0);
        const QString refused = QStringLiteral("[MediaPlayerPage] not opened %1 reason special")
                                    .arg(QUrl::fromLocalFile(pipe).toString());
        QVERIFY2(program.waitForLog(refused, 60000), qPrintable(program.logTail()));

        tvxtest::AppProcess nextStart;
        QVERIFY(nextStart.start({next}));
        QVERIFY(nextStart.waitForExit(60000));
        QCOMPARE(nextStart.exitCode(), 0);
        QVERIFY2(program.waitForLog(QStringLiteral("loadfile result: 0 path: ") + next, 60000),
                 qPrintable(program.logTail()));
        QVERIFY2(!program.log().contains(QStringLiteral("path: ") + pipe), qPrintable(program.logTail()));
        QVERIFY(quit(program));
        QCOMPARE(PlaylistModel().sourcePaths(), (QStringList{first, next}));
    }

    // A file manager opens each selected file with a start of its own, all at once: every start
    // hands its file over and ends, none takes a busy program for an unreachable one, and every
    // file is in the list.
    void burstOfStartsAllArrives()
    {
        constexpr int kStarts = 120;
        constexpr int kAtOnce = 60;
        const QString folder = folderOf(QStringLiteral("burst"));
        const QString clip = tvxtest::fixtures::smallMp4();
        const QStringList files = clipsIn(folder, kStarts);
        QCOMPARE(files.size(), kStarts);

        tvxtest::AppProcess program;
        QVERIFY2(startPlaying(program, clip), qPrintable(program.logTail()));

        std::vector<std::unique_ptr<QProcess>> starts;
        int next = 0;
        int running = 0;
        QStringList failures;
        const auto launch = [&]() {
            auto start = std::make_unique<QProcess>();
            start->setStandardOutputFile(QProcess::nullDevice());
            start->setStandardErrorFile(folder + QStringLiteral("/start %1.log").arg(next));
            start->start(tvxtest::appExecutable(), {files.at(next)});
            ++next;
            ++running;
            starts.push_back(std::move(start));
        };
        while (next < kAtOnce)
            launch();
        // The deadline only ends a start that hangs (on the failure box): what counts is how
        // each ended.
        const bool allEnded = tvxtest::waitUntil(
            [&]() {
                for (std::size_t i = 0; i < starts.size(); ++i) {
                    QProcess &start = *starts.at(i);
                    if (start.property("counted").toBool() || start.state() != QProcess::NotRunning)
                        continue;
                    start.setProperty("counted", true);
                    --running;
                    if (start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0)
                        failures << QStringLiteral("start %1 ended with %2").arg(i).arg(start.exitCode());
                    if (next < kStarts)
                        launch();
                }
                return next == kStarts && running == 0;
            },
            600000);
        qInfo() << "starts ended:" << next - running << "of" << kStarts;
        for (auto &start : starts) {
            if (start->state() != QProcess::NotRunning) {
                failures << QStringLiteral("a start still ran: ") + start->arguments().value(0);
                start->kill();
                start->waitForFinished(tvxtest::scaledMs(5000));
            }
        }
        QVERIFY2(allEnded && failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));

        QVERIFY(quit(program));
        const QStringList listed = PlaylistModel().sourcePaths();
        QStringList missing;
        for (const QString &file : files) {
            if (!listed.contains(file))
                missing << file;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 of %2 files missing, e.g. %3")
                                                   .arg(missing.size())
                                                   .arg(kStarts)
                                                   .arg(missing.value(0))));
    }

    // Starts that come while the running program quits: those told that their file was taken
    // find it in the list, and the rest run as the program themselves once it has let go.
    void startsAroundAQuitAllArrive_data()
    {
        QTest::addColumn<int>("quitAfter");
        QTest::newRow("quit after the 5th start") << 5;
        QTest::newRow("quit after the 15th start") << 15;
        QTest::newRow("quit after the 30th start") << 30;
    }
    void startsAroundAQuitAllArrive()
    {
        QFETCH(int, quitAfter);
        constexpr int kStarts = 40;
        const QString folder = folderOf(QStringLiteral("quit %1").arg(quitAfter));
        const QStringList files = clipsIn(folder, kStarts);
        QCOMPARE(files.size(), kStarts);

        tvxtest::AppProcess program;
        QVERIFY2(startPlaying(program, tvxtest::fixtures::smallMp4()), qPrintable(program.logTail()));
        Starts starts(folder);
        for (int i = 0; i < kStarts; ++i) {
            starts.launch(files.at(i));
            if (i + 1 == quitAfter)
                QVERIFY(program.signal(SIGTERM));
            QTest::qWait(50);
        }
        QVERIFY2(program.waitForExit(60000) && !program.crashed(), qPrintable(program.logTail()));
        // The deadline only ends a start that hangs (on the failure box).
        QVERIFY2(starts.waitUntilAllSettled(), qPrintable(starts.unsettled()));
        int running = 0;
        for (int i = 0; i < starts.count(); ++i)
            running += starts.runsAsProgram(i) ? 1 : 0;
        qInfo() << "starts running as the program after the quit:" << running << "; taken at the quit:"
                << program.logValue(QStringLiteral("files handed over before the quit:"));
        QVERIFY(starts.quitRunning());
        const QStringList problems = lostOrFailed(starts);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Starts that come while the program still settles the stored account, its picture slow to
    // come: the page is not there yet, and the files wait for it, or for the quit.
    void startsDuringTheAccountCheckArrive_data()
    {
        QTest::addColumn<bool>("quitBeforeThePage");
        QTest::newRow("the page opens them") << false;
        QTest::newRow("quit before the page") << true;
    }
    void startsDuringTheAccountCheckArrive()
    {
        QFETCH(bool, quitBeforeThePage);
        const QString folder = folderOf(QStringLiteral("account %1").arg(quitBeforeThePage));
        const QStringList files = clipsIn(folder, 2);
        QCOMPARE(files.size(), 2);

        tvxtest::WebApiTestServer server(QStringLiteral("handoff-webapi %1").arg(quitBeforeThePage));
        QVERIFY(server.start());
        QVERIFY(
            !tvxtest::storeAccountServedBy(server, QJsonObject{{"delay_ms", 4000}, {"body", "not a picture"}})
                 .isEmpty());
        const auto restore = qScopeGuard([] { tvxtest::forgetStoredAccount(); });

        QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));
        tvxtest::AppProcess program;
        QVERIFY(program.start());
        QVERIFY2(tvxtest::waitUntil([&]() { return tvxtest::avatarRequests(server) > 0; }, 30000),
                 qPrintable(program.logTail()));
        Starts starts(folder);
        for (const QString &file : files) {
            starts.launch(file);
            QVERIFY(tvxtest::waitUntil([&]() { return starts.settled(starts.count() - 1); }, 60000));
        }
        QVERIFY2(!program.log().contains(QStringLiteral("[Startup][Context]")),
                 qPrintable(program.logTail()));
        if (!quitBeforeThePage) {
            for (const QString &file : files)
                QVERIFY2(program.waitForLog(QStringLiteral("[MainWindow] mediaOpenRequested ") +
                                                QUrl::fromLocalFile(file).toString(),
                                            60000),
                         qPrintable(program.logTail()));
        }
        QVERIFY2(quit(program), qPrintable(program.logTail()));
        const QStringList problems = lostOrFailed(starts);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A running program of an earlier release reads each line and answers nothing, and may drop
    // a silent peer after 3 s: a start hands its file over once and ends as handed over.
    void earlierReleaseOnTheOtherSide_data()
    {
        QTest::addColumn<int>("dropAfterMs");
        QTest::newRow("keeps the connection") << -1;
        QTest::newRow("drops it after 3 s") << 3000;
    }
    void earlierReleaseOnTheOtherSide()
    {
        QFETCH(int, dropAfterMs);
        const QString folder = folderOf(QStringLiteral("earlier %1").arg(dropAfterMs));
        const QStringList files = clipsIn(folder, 1);
        QCOMPARE(files.size(), 1);
        OneWayReceiver receiver(SingleInstanceService(QStringLiteral("main")), dropAfterMs);
        QVERIFY(receiver.start());

        tvxtest::AppProcess start;
        QVERIFY(start.start({files.first()}));
        QVERIFY2(start.waitForExit(60000), qPrintable(start.logTail()));
        QCOMPARE(start.exitCode(), 0);
        QVERIFY2(start.log().contains(QStringLiteral("[Startup][SingleInstance] Existing process activated")),
                 qPrintable(start.logTail()));
        // The receiver's thread may read the line only after the start has ended.
        QVERIFY(tvxtest::waitUntil([&]() { return !receiver.lines().isEmpty(); }, 60000));
        // Once the start's connection is closed, nothing more of it can come.
        QVERIFY(tvxtest::waitUntil([&]() { return receiver.closedPeers() >= 1; }, 60000));
        const QList<QByteArray> lines = receiver.lines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(),
                 singleinstancewire::encodeMessage(QUrl::fromLocalFile(files.first()).toString()).trimmed());
    }

    // The inbox is held (the stored account's picture does not come) when three starts hand their
    // files over, and then the display goes: each was told its file was taken, so each is in the
    // list on the disk although the page never opened it.
    void heldFilesOutliveTheDisplay()
    {
        const QString folder = folderOf(QStringLiteral("held display"));
        const QStringList files = clipsIn(folder, 3);
        QCOMPARE(files.size(), 3);
        tvxtest::WebApiTestServer server(QStringLiteral("handoff-webapi held display"));
        QVERIFY(server.start());
        QVERIFY(!tvxtest::storeAccountServedBy(server,
                                               QJsonObject{{"delay_ms", 60000}, {"body", "not a picture"}})
                     .isEmpty());
        const auto restore = qScopeGuard([] { tvxtest::forgetStoredAccount(); });
        QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));

        tvxtest::OwnDisplay display;
        QVERIFY2(!display.start().isEmpty(), "Xvfb did not start");
        tvxtest::AppProcess program;
        QVERIFY(program.start({}, display.environment()));
        QVERIFY2(tvxtest::waitUntil([&]() { return tvxtest::avatarRequests(server) > 0; }, 30000),
                 qPrintable(program.logTail()));
        Starts starts(folder);
        for (const QString &file : files) {
            starts.launch(file);
            QTest::qWait(200);
        }
        QVERIFY2(starts.waitUntilAllSettled(), qPrintable(starts.unsettled()));
        // What this case is about: the page was not there when the files came.
        QVERIFY2(!program.log().contains(QStringLiteral("[Startup][Context]")),
                 qPrintable(program.logTail()));

        QVERIFY(display.stop(SIGKILL));
        QVERIFY2(program.waitForExit(30000) && !program.crashed(), qPrintable(program.logTail()));
        QCOMPARE(program.exitCode(), 0); // the end of a lost display
        const QStringList problems = lostOrFailed(starts);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n')) + program.logTail()));
    }

    // A logout: the desktop sends SIGTERM and the display goes at about the same moment, while
    // starts keep coming. The program ends within a bound and lets the lock go, and every start
    // told that its file was taken finds it in the list.
    void quitAndLostDisplayTogether_data()
    {
        QTest::addColumn<int>("displayAfterQuitMs");
        QTest::newRow("display 20 ms before the quit") << -20;
        QTest::newRow("display with the quit") << 0;
        QTest::newRow("display 20 ms after the quit") << 20;
        QTest::newRow("display 150 ms after the quit") << 150;
    }
    void quitAndLostDisplayTogether()
    {
        QFETCH(int, displayAfterQuitMs);
        constexpr int kStarts = 12;
        constexpr int kQuitAfter = 6;
        const QString folder = folderOf(QStringLiteral("logout %1").arg(displayAfterQuitMs));
        const QStringList files = clipsIn(folder, kStarts);
        QCOMPARE(files.size(), kStarts);

        tvxtest::OwnDisplay display;
        QVERIFY2(!display.start().isEmpty(), "Xvfb did not start");
        QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));
        tvxtest::AppProcess program;
        const QString playing = tvxtest::fixtures::smallMp4();
        QVERIFY(program.start({playing}, display.environment()));
        QVERIFY2(program.waitForLog(QStringLiteral("loadfile result: 0 path: ") + playing, 90000),
                 qPrintable(program.logTail()));

        // The starts show their windows, if they become the program, on the display that stays.
        Starts starts(folder);
        for (int i = 0; i < kStarts; ++i) {
            starts.launch(files.at(i));
            if (i + 1 == kQuitAfter) {
                if (displayAfterQuitMs < 0) {
                    QVERIFY(display.signal(SIGKILL));
                    std::this_thread::sleep_for(std::chrono::milliseconds(-displayAfterQuitMs));
                    QVERIFY(program.signal(SIGTERM));
                } else {
                    QVERIFY(program.signal(SIGTERM));
                    std::this_thread::sleep_for(std::chrono::milliseconds(displayAfterQuitMs));
                    QVERIFY(display.signal(SIGKILL));
                }
            }
            QTest::qWait(40);
        }
        // The limit only catches a hang.
        QVERIFY2(program.waitForExit(60000) && !program.crashed(), qPrintable(program.logTail()));
        QVERIFY2(program.exitCode() == 0,
                 qPrintable(QStringLiteral("exit code %1\n").arg(program.exitCode()) + program.logTail()));
        QVERIFY(display.wait());
        QVERIFY2(starts.waitUntilAllSettled(), qPrintable(starts.unsettled()));
        QVERIFY(starts.quitRunning());
        QLockFile lock(SingleInstanceService(QStringLiteral("main")).lockFilePath());
        QVERIFY(lock.tryLock(0));
        lock.unlock();
        const QStringList problems = lostOrFailed(starts);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n')) + program.logTail()));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    HandOffTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handoff.moc"
