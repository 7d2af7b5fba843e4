// The program's end meets the hand-off in every order: a later start's file taken, the page
// connected, the quit begun, the display lost (the end without teardown, on a thread other than
// the GUI thread) and the endpoint released. Whatever the order, and also all at once: nothing
// hangs, every start told that its file was taken finds it in the list on the disk, and the lock
// and endpoint are free afterwards.
#include "TestSupport.h"
#include "app/AbruptEnd.h"
#include "app/AbruptEndSaves.h"
#include "core/AppPaths.h"
#include "platform/LocalSocketClient.h"
#include "player/PlaylistModel.h"
#include "system/SingleInstanceService.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum Event { Taken, PageConnected, QuitBegun, DisplayLost, EndpointReleased, kEvents };

const char *const kEventNames[kEvents] = {"taken", "page", "quit", "display lost", "released"};

// Ends the whole test when one round takes longer than a hang could: a hang must not pass as a
// slow run, and must not wait for CTest's own limit either.
class Watchdog
{
public:
    Watchdog()
        : m_thread([this] {
              std::unique_lock<std::mutex> lock(m_mutex);
              while (!m_stopping) {
                  const quint64 round = m_round;
                  const bool moved = m_wake.wait_for(lock, std::chrono::milliseconds(m_limitMs),
                                                     [&] { return m_stopping || m_round != round; });
                  if (!moved && m_armed) {
                      std::fprintf(stderr, "FAIL: hang in round %s\n", m_label.constData());
                      std::fflush(stderr);
                      std::abort();
                  }
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void arm(const QByteArray &label)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_label = label;
        m_armed = true;
        ++m_round;
        m_wake.notify_all();
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        ++m_round;
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    const int m_limitMs = tvxtest::scaledMs(60000);
    quint64 m_round = 0;
    bool m_armed = false;
    bool m_stopping = false;
    QByteArray m_label;
    std::thread m_thread;
};

// Playable files that later starts hand over; the list's rules take them as they are.
QStringList makeFiles(const QString &folder, int count)
{
    QStringList urls;
    for (int i = 0; i < count; ++i) {
        const QString path = tvxtest::writeFile(folder + QStringLiteral("/clip %1.mp4").arg(i), "x");
        urls << QUrl::fromLocalFile(path).toString();
    }
    return urls;
}

QStringList savedPaths()
{
    return PlaylistModel().sourcePaths();
}

QStringList missingFrom(const QStringList &saved, const QStringList &acceptedUrls)
{
    QStringList missing;
    for (const QString &url : acceptedUrls) {
        if (!saved.contains(QUrl(url).toLocalFile()))
            missing << url;
    }
    return missing;
}

// No process holds the lock or listens: a new primary takes both at once.
bool endpointFree(const QString &scope)
{
    SingleInstanceService probe(scope);
    const bool free = probe.startPrimary();
    probe.releaseEndpoint();
    return free;
}

// One run of the program's side, as main wires it: the service holding its inbox until the page
// connects, the list filled as files are taken, and the end that runs no teardown.
class Program
{
public:
    explicit Program(const QString &scope) : service(scope), end(service) {}
    ~Program() { forgetList(); }

    bool start()
    {
        if (!service.startPrimary())
            return false;
        service.setAnnouncementsHeld(true);
        return true;
    }
    void makeList()
    {
        list = std::make_unique<PlaylistModel>();
        end.setList(list.get());
        service.setAddToList([this](const QStringList &files) { list->addHandedOverFiles(files); });
    }
    void forgetList()
    {
        service.setAddToList({});
        end.setList(nullptr);
        list.reset();
    }
    // The quit handler's part of the hand-off.
    void quit()
    {
        service.stopTakingHandOffs(); // into the list, which is there
        if (list)
            list->flushSaves();
        service.releaseEndpoint();
    }

    SingleInstanceService service;
    app::AbruptEndSaves end;
    std::unique_ptr<PlaylistModel> list;
};

// A later start on a thread of its own (it is another process): true when told its file was taken.
class LaterStart
{
public:
    LaterStart(const QString &scope, const QString &url)
        : m_sender(scope), m_thread([this, url] {
              m_taken =
                  m_sender.handOff(url, tvxtest::scaledMs(2000)) == SingleInstanceService::HandOff::Delivered;
          })
    {
    }
    ~LaterStart() { wait(); }
    bool wait()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_taken;
    }

private:
    SingleInstanceService m_sender;
    bool m_taken = false;
    std::thread m_thread;
};

// A program of its own that the test ends, as a lost display ends one: this test program started
// again with kEndChild and the scope. It takes hand-offs until a line on its input asks for the
// end, which then runs while later starts keep coming.
const char kEndChild[] = "--end-child";

int runEndChild(int argc, char **argv, const QString &scope)
{
    QCoreApplication application(argc, argv);
    tvxtest::initTestProcess();
    SingleInstanceService service(scope);
    if (!service.startPrimary())
        return 90;
    service.setAnnouncementsHeld(true);
    app::AbruptEndSaves saves(service);
    app::AbruptEnd end([] { return true; });
    end.setDebts(&saves);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof(line), stdin))
        return 91;
    end.endNow(0, QStringLiteral("[Shutdown] the test ends the program"));
    return 92;
}

} // namespace

class HandOffEndTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QFile::remove(PlaylistModel::savedListPath());
    }

    // Each of the 120 orders, once with the GUI thread's queue run between the events (the files
    // reach the list) and once without (they wait in the inbox when the end comes).
    void everyOrderKeepsEveryAcceptedFile()
    {
        Watchdog watchdog;
        std::array<int, kEvents> order{Taken, PageConnected, QuitBegun, DisplayLost, EndpointReleased};
        const QString folder = tvxtest::scratchPath(QStringLiteral("handoffend/orders"));
        const QStringList files = makeFiles(folder, 240);
        int round = 0;
        int acceptedRounds = 0;
        do {
            for (const bool runQueue : {false, true}) {
                const QString scope = QStringLiteral("handoffend-%1").arg(round);
                const QString url = files.at(round);
                QByteArray label = QByteArray::number(round) + (runQueue ? " queue:" : ":");
                for (const int event : order)
                    label += QByteArray(" ") + kEventNames[event];
                watchdog.arm(label);
                QFile::remove(PlaylistModel::savedListPath());

                bool accepted = false;
                bool endSaved = true;
                {
                    Program program(scope);
                    QVERIFY2(program.start(), label.constData());
                    program.makeList();
                    std::unique_ptr<LaterStart> start;
                    std::thread end;
                    for (const int event : order) {
                        switch (event) {
                        case Taken:
                            // Answered before the next event; the end runs on beside what follows it.
                            start = std::make_unique<LaterStart>(scope, url);
                            start->wait();
                            break;
                        case PageConnected:
                            program.service.setAnnouncementsHeld(false);
                            break;
                        case QuitBegun:
                            program.quit();
                            break;
                        case DisplayLost:
                            end =
                                std::thread([&] { endSaved = program.end.finish(tvxtest::scaledMs(5000)); });
                            break;
                        case EndpointReleased:
                            program.service.releaseEndpoint();
                            break;
                        }
                        if (runQueue)
                            QCoreApplication::processEvents();
                    }
                    accepted = start->wait();
                    end.join();
                    QCoreApplication::processEvents();
                }
                acceptedRounds += accepted ? 1 : 0;
                QVERIFY2(endSaved, label.constData());
                if (accepted) {
                    const QStringList missing = missingFrom(savedPaths(), {url});
                    QVERIFY2(missing.isEmpty(), label.constData());
                }
                QVERIFY2(endpointFree(scope), label.constData());
                watchdog.disarm();
                ++round;
            }
        } while (std::next_permutation(order.begin(), order.end()));
        QCOMPARE(round, 240);
        qInfo() << "rounds whose start was told its file was taken:" << acceptedRounds << "of" << round;
        QVERIFY(acceptedRounds > 0);
    }

    // The five at once, from their own threads, with several starts: the end and the quit race the
    // listening thread and each other.
    void allAtOnce()
    {
        Watchdog watchdog;
        const QString folder = tvxtest::scratchPath(QStringLiteral("handoffend/together"));
        constexpr int kRounds = 40;
        constexpr int kStarts = 4;
        const QStringList files = makeFiles(folder, kRounds * kStarts);
        for (int round = 0; round < kRounds; ++round) {
            const QString scope = QStringLiteral("handoffend-together-%1").arg(round);
            const QByteArray label = "together " + QByteArray::number(round);
            watchdog.arm(label);
            QFile::remove(PlaylistModel::savedListPath());
            QStringList accepted;
            bool endSaved = true;
            {
                Program program(scope);
                QVERIFY(program.start());
                program.makeList();
                std::vector<std::unique_ptr<LaterStart>> starts;
                for (int i = 0; i < kStarts; ++i)
                    starts.push_back(std::make_unique<LaterStart>(scope, files.at(round * kStarts + i)));
                // The first starts are under way when the rest begins; a round's delay moves the
                // moment against them.
                std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 8)));
                std::thread end([&] { endSaved = program.end.finish(tvxtest::scaledMs(5000)); });
                program.service.setAnnouncementsHeld(false);
                QCoreApplication::processEvents();
                if (round % 2 == 0)
                    program.quit();
                else
                    program.service.releaseEndpoint();
                for (int i = 0; i < kStarts; ++i) {
                    if (starts.at(std::size_t(i))->wait())
                        accepted << files.at(round * kStarts + i);
                }
                end.join();
                QCoreApplication::processEvents();
            }
            QVERIFY2(endSaved, label.constData());
            const QStringList missing = missingFrom(savedPaths(), accepted);
            QVERIFY2(missing.isEmpty(), qPrintable(label + ": " + missing.join(QLatin1Char(' '))));
            QVERIFY2(endpointFree(scope), label.constData());
            watchdog.disarm();
        }
    }

    // The display goes while the account is settled, before the list exists: what was taken is
    // written into the list on the disk, after what the list held already.
    void endBeforeTheListExists()
    {
        const QString folder = tvxtest::scratchPath(QStringLiteral("handoffend/early"));
        const QStringList files = makeFiles(folder, 3);
        QFile::remove(PlaylistModel::savedListPath());
        {
            PlaylistModel earlier;
            earlier.addFiles({files.at(0)}, true, true);
        }
        const QString scope = QStringLiteral("handoffend-early");
        Program program(scope);
        QVERIFY(program.start());
        QVERIFY(LaterStart(scope, files.at(1)).wait());
        QVERIFY(LaterStart(scope, files.at(2)).wait());
        QCoreApplication::processEvents();
        bool saved = false;
        std::thread end([&] { saved = program.end.finish(tvxtest::scaledMs(5000)); });
        end.join();
        QVERIFY(saved);
        // Refused from now on, as the end is not the program's last moment in this test.
        QVERIFY(!LaterStart(scope, files.at(0)).wait());
        QStringList expected;
        for (const QString &url : files)
            expected << QUrl(url).toLocalFile();
        QCOMPARE(savedPaths(), expected);
        program.service.releaseEndpoint();
        QVERIFY(endpointFree(scope));
    }

    // The process ends (_exit) while starts keep coming from several threads: a start whose
    // message was read when the process went would take the silence for "taken", so the end
    // lets the listening thread answer what it read and read no more. Every start told that its
    // file was taken finds it in the list on the disk.
    void endWhileTheListenerAnswers()
    {
        Watchdog watchdog;
        constexpr int kRounds = 20;
        constexpr int kSenders = 6;
        constexpr int kPerSender = 40;
        const QString folder = tvxtest::scratchPath(QStringLiteral("handoffend/exit"));
        const QStringList files = makeFiles(folder, kSenders * kPerSender);
        int taken = 0;
        for (int round = 0; round < kRounds; ++round) {
            const QString scope = QStringLiteral("handoffend-exit-%1").arg(round);
            const QByteArray label = "exit " + QByteArray::number(round);
            watchdog.arm(label);
            QFile::remove(PlaylistModel::savedListPath());
            QProcess program;
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kEndChild), scope});
            QVERIFY(program.waitForStarted(tvxtest::scaledMs(10000)));
            QVERIFY(
                tvxtest::waitUntil([&] { return program.readAllStandardOutput().contains("ready"); }, 30000));

            std::mutex mutex;
            QStringList accepted;
            std::atomic<int> answered{0};
            std::vector<std::thread> senders;
            for (int t = 0; t < kSenders; ++t) {
                senders.emplace_back([&, t] {
                    SingleInstanceService sender(scope);
                    for (int i = 0; i < kPerSender; ++i) {
                        const QString url = files.at(t * kPerSender + i);
                        const auto outcome = sender.handOff(url, tvxtest::scaledMs(2000));
                        if (outcome == SingleInstanceService::HandOff::Delivered) {
                            std::lock_guard<std::mutex> lock(mutex);
                            accepted << url;
                        }
                        ++answered;
                        if (outcome == SingleInstanceService::HandOff::Unreachable)
                            return; // the program has gone
                    }
                });
            }
            // The end comes while the starts are under way, a little later each round.
            QVERIFY(tvxtest::waitUntil([&] { return answered.load() >= 2 + round % 10; }, 30000));
            program.write("end\n");
            QVERIFY(program.waitForFinished(tvxtest::scaledMs(30000)));
            for (std::thread &sender : senders)
                sender.join();
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            const QStringList missing = missingFrom(savedPaths(), accepted);
            QVERIFY2(missing.isEmpty(), qPrintable(label + ": " + missing.join(QLatin1Char(' '))));
            taken += accepted.size();
            QVERIFY2(endpointFree(scope), label.constData());
            watchdog.disarm();
        }
        qInfo() << "starts told that their file was taken:" << taken;
    }

    // Peers that hang up just as the listening thread ends: it tells the rest that nothing was
    // taken and must not trip over those that went meanwhile.
    void peersHangingUpAsTheProgramEnds()
    {
        Watchdog watchdog;
        constexpr int kRounds = 30;
        constexpr int kPeers = 24;
        for (int round = 0; round < kRounds; ++round) {
            const QString scope = QStringLiteral("handoffend-peers-%1").arg(round);
            watchdog.arm("peers " + QByteArray::number(round));
            SingleInstanceService primary(scope);
            QVERIFY(primary.startPrimary());
            SingleInstanceService names(scope);
            std::vector<platform::LocalSocketClient> peers;
            for (int i = 0; i < kPeers; ++i) {
                platform::LocalSocketClient peer = platform::LocalSocketClient::connectTo(
                    names.endpointAddress().startsWith(QLatin1Char('@'))
                        ? platform::LocalSocketAddress::abstractName(names.endpointAddress().mid(1).toUtf8())
                        : platform::LocalSocketAddress::socketFile(names.endpointAddress()),
                    QDeadlineTimer(tvxtest::scaledMs(2000)));
                QVERIFY(peer.isValid());
                // Half a line: the peer waits for the rest of its message to be read.
                QVERIFY(peer.writeAll("{\"action\":", QDeadlineTimer(tvxtest::scaledMs(2000))));
                peers.push_back(std::move(peer));
            }
            // Every peer is known to the listening thread before the end.
            QVERIFY(tvxtest::waitUntil([&] {
                int known = 0;
                primary.runOnListenerForTests(
                    [&](QObject *listener) { known = listener->findChildren<QLocalSocket *>().size(); });
                return known >= kPeers;
            }));
            std::atomic<bool> go{false};
            std::thread hangUp([&] {
                while (!go.load())
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 10)));
                for (platform::LocalSocketClient &peer : peers)
                    peer.close();
            });
            go = true;
            primary.releaseEndpoint();
            hangUp.join();
            QVERIFY(endpointFree(scope));
            watchdog.disarm();
        }
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kEndChild) == 0)
        return runEndChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication application(argc, argv);
    HandOffEndTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_handoffend.moc"
