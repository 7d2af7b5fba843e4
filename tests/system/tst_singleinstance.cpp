// Single instance: naming, the lock, the listening server and the JSON-line protocol.
#include "TestSupport.h"
#include "platform/LocalSocketClient.h"
#include "platform/LocalSocketEndpoint.h"
#include "system/SingleInstanceService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// For tests whose peers must stay connected however slowly this machine runs them.
constexpr int kPatientPeerTimeoutMs = 10 * 60 * 1000;
// What a start or a wait here expects comes at once on an idle machine; a machine busy enough
// to give this process a few slices a second takes seconds. Only a hang meets this limit.
constexpr int kHangMs = 60000;

bool eventually(const std::function<bool()> &pred)
{
    return tvxtest::waitUntil(pred, kHangMs);
}

// Every signal of one service, in order, as "activate" and "open:<url>".
class EventLog : public QObject
{
public:
    explicit EventLog(SingleInstanceService *service)
    {
        connect(service, &SingleInstanceService::activationRequested, this,
                [this]() { events << QStringLiteral("activate"); });
        connect(service, &SingleInstanceService::mediaOpenRequested, this,
                [this](const QString &url) { events << QStringLiteral("open:") + url; });
    }
    QStringList events;
};

QString runtimeDir()
{
    return QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
}

// Deep runtime folders (a deep build tree) put the endpoint in the abstract namespace.
bool usesAbstractEndpoint(const SingleInstanceService &service)
{
    return !platform::localSocketPathFits(runtimeDir() + QLatin1Char('/') + service.serverName());
}

// The abstract name a listening primary published in its private folder.
QByteArray abstractEndpointName(const SingleInstanceService &service)
{
    const QString address = service.endpointAddress();
    return address.startsWith(QLatin1Char('@')) ? address.mid(1).toUtf8() : QByteArray();
}

bool connectRawClient(const SingleInstanceService &service, QLocalSocket &client)
{
    if (usesAbstractEndpoint(service)) {
        platform::LocalSocketClient raw = platform::LocalSocketClient::connectTo(
            platform::LocalSocketAddress::abstractName(abstractEndpointName(service)), QDeadlineTimer(2000));
        return raw.isValid() && client.setSocketDescriptor(raw.release());
    }
    client.connectToServer(service.endpointAddress());
    return client.waitForConnected(tvxtest::scaledMs(kHangMs));
}

// Points XDG_RUNTIME_DIR at a fresh private folder until the returned guard goes.
auto useRuntimeDir(const QString &dir)
{
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    return qScopeGuard([saved]() { qputenv("XDG_RUNTIME_DIR", saved); });
}

// Runs this thread's events from the start of the thread until it has finished.
void runUntilFinished(QThread &thread)
{
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
}

// A second start is another process: the sender runs on a thread of its own, so that the
// primary (this thread) reads the message and answers it while the sender waits.
bool handOver(SingleInstanceService &sender, const QString &url, int timeoutMs = kHangMs)
{
    timeoutMs = tvxtest::scaledMs(timeoutMs);
    bool taken = false;
    std::unique_ptr<QThread> thread(QThread::create([&]() { taken = sender.notifyPrimary(url, timeoutMs); }));
    runUntilFinished(*thread);
    return taken;
}

// Runs f on the primary's listening thread, where its server and peers live, and returns what
// f returned.
template <typename F> auto onListenerThread(SingleInstanceService &service, F f)
{
    decltype(f(static_cast<QObject *>(nullptr))) result{};
    service.runOnListenerForTests([&](QObject *listener) { result = f(listener); });
    return result;
}

// Two hand-offs of one start, as its retries make them: the first while the primary is too busy
// to read, the second while it runs. What each returned, and the primary's signals (on this
// thread) after the first.
struct TwoCalls
{
    bool first = true;
    bool second = false;
    QStringList eventsAfterFirst;
};
TwoCalls busyThenRunning(SingleInstanceService &primary, SingleInstanceService &sender,
                         const QString &firstUrl, const QString &secondUrl, const QStringList &events)
{
    TwoCalls calls;
    QSemaphore firstDone;
    // The primary's listening thread is held until the first call has given up.
    QSemaphore held;
    std::unique_ptr<QThread> holder(QThread::create([&]() {
        primary.runOnListenerForTests([&](QObject *) {
            held.release();
            firstDone.acquire();
        });
    }));
    holder->start();
    held.acquire();
    const int secondTimeoutMs = tvxtest::scaledMs(kHangMs);
    std::unique_ptr<QThread> thread(QThread::create([&]() {
        calls.first = sender.notifyPrimary(firstUrl, 100);
        firstDone.release(2);
        calls.second = sender.notifyPrimary(secondUrl, secondTimeoutMs);
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    firstDone.acquire();
    calls.eventsAfterFirst = events;
    loop.exec();
    holder->wait();
    return calls;
}

// What the primary holds of its first peer's unfinished line; null while it has no peer.
QByteArray unfinishedLineOfFirstPeer(SingleInstanceService &service)
{
    return onListenerThread(service, [](QObject *listener) {
        const auto sockets = listener->findChildren<QLocalSocket *>();
        return sockets.isEmpty() ? QByteArray() : sockets.first()->property("ipcPayloadBuffer").toByteArray();
    });
}

bool hasPeer(SingleInstanceService &service)
{
    return onListenerThread(
        service, [](QObject *listener) { return !listener->findChildren<QLocalSocket *>().isEmpty(); });
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tvxtest::initTestProcess(); }

    void serverNameIsIdentityHashAndUser()
    {
        SingleInstanceService service(QStringLiteral("  MAIN "));
        const QByteArray digest =
            QCryptographicHash::hash("Kestrane|Tavrixo|main", QCryptographicHash::Sha1).toHex();
        const QString expected = QStringLiteral("Tavrixo.single_instance.%1.%2")
                                     .arg(QString::fromLatin1(digest.left(16)))
                                     .arg(::getuid());
        QCOMPARE(service.serverName(), expected);
        QCOMPARE(SingleInstanceService(QString()).serverName(), expected);
        QVERIFY(SingleInstanceService(QStringLiteral("beta")).serverName() != expected);
        QCOMPARE(service.lockFilePath(), QDir(runtimeDir()).filePath(expected + QStringLiteral(".lock")));

        // Computed at every use: another application name is another instance.
        QCoreApplication::setApplicationName(QStringLiteral("Other"));
        QVERIFY(service.serverName() != expected);
        QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
    }

    void secondServiceHandsOverToFirst()
    {
        SingleInstanceService first;
        QVERIFY(!first.notifyPrimary(QStringLiteral("file:///nobody/listens.mp4"), 200));
        QVERIFY(first.startPrimary());
        QVERIFY(first.startPrimary()); // already primary
        QVERIFY(QFileInfo::exists(first.lockFilePath()));

        EventLog log(&first);
        SingleInstanceService second;
        QVERIFY(!second.startPrimary());
        QVERIFY(handOver(second, QStringLiteral("  file:///home/u/a%20b.mp4 ")));
        QVERIFY(handOver(second, QStringLiteral("   ")));
        QVERIFY(eventually([&]() { return log.events.size() == 3; }));
        QCOMPARE(log.events,
                 (QStringList{QStringLiteral("activate"), QStringLiteral("open:file:///home/u/a%20b.mp4"),
                              QStringLiteral("activate")}));
    }

    // Bytes a socket took are not a hand-off: a running program too busy to read yet has not
    // taken the file. The start counts it only once answered, and while it waits for that
    // answer it never sends the file a second time.
    void handOffCountsOnlyOnceAnswered()
    {
        SingleInstanceService first(QStringLiteral("answer"));
        QVERIFY(first.startPrimary());
        EventLog log(&first);

        SingleInstanceService second(QStringLiteral("answer"));
        const QString busy = QStringLiteral("file:///busy.mp4");
        TwoCalls calls = busyThenRunning(first, second, busy, busy, log.events);
        QVERIFY(!calls.first);
        QVERIFY(calls.eventsAfterFirst.isEmpty());
        QVERIFY(calls.second);
        // Answered first, announced on this thread's next turn.
        QVERIFY(eventually([&]() { return log.events.size() == 2; }));
        QCOMPARE(log.events, (QStringList{"activate", "open:file:///busy.mp4"}));
        // The answers came after the files were handed on: nothing of them is still queued.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(log.events.size(), 2);

        // Another file is a message of its own; the unanswered one still arrives.
        log.events.clear();
        calls = busyThenRunning(first, second, QStringLiteral("file:///later.mp4"),
                                QStringLiteral("file:///other.mp4"), log.events);
        QVERIFY(!calls.first);
        QVERIFY(calls.second);
        QVERIFY(eventually([&]() { return log.events.size() == 4; }));
        QCOMPARE(log.events,
                 (QStringList{"activate", "open:file:///later.mp4", "activate", "open:file:///other.mp4"}));
    }

    // The program's own thread may be busy for seconds with a file handed over earlier, or not
    // run its events yet at all: later starts are answered at once all the same, and what they
    // asked for arrives, in order, once that thread runs again.
    void busyProgramStillAnswersAtOnce()
    {
        SingleInstanceService first(QStringLiteral("busy"));
        QVERIFY(first.startPrimary());
        EventLog log(&first);

        SingleInstanceService second(QStringLiteral("busy"));
        const QStringList urls{QStringLiteral("file:///one.mp4"), QStringLiteral("file:///two.mp4"),
                               QStringLiteral("file:///three.mp4")};
        QList<bool> taken;
        const int timeoutMs = tvxtest::scaledMs(kHangMs);
        std::unique_ptr<QThread> thread(QThread::create([&]() {
            for (const QString &url : urls)
                taken << second.notifyPrimary(url, timeoutMs);
        }));
        thread->start();
        // This thread runs no events until the starts are through.
        QVERIFY(thread->wait(static_cast<unsigned long>(tvxtest::scaledMs(3 * kHangMs))));
        QCOMPARE(taken, (QList<bool>{true, true, true}));
        QVERIFY(log.events.isEmpty());

        QStringList expected;
        for (const QString &url : urls)
            expected << QStringLiteral("activate") << QStringLiteral("open:") + url;
        QVERIFY(eventually([&]() { return log.events.size() == expected.size(); }));
        QCOMPARE(log.events, expected);
    }

    void endpointIsPrivateToTheUser()
    {
        SingleInstanceService service;
        if (usesAbstractEndpoint(service))
            QSKIP("no socket file in a temporary folder this deep (otherUsersAreRefused covers it)");
        QVERIFY(service.startPrimary());
        const QFileInfo socketFile(service.endpointAddress());
        QVERIFY(socketFile.exists());
        QCOMPARE(socketFile.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    void exitReleasesLockAndNextStartIsPrimary()
    {
        QString lockPath;
        {
            SingleInstanceService service;
            QVERIFY(service.startPrimary());
            lockPath = service.lockFilePath();
            QVERIFY(QFileInfo::exists(lockPath));
        }
        QVERIFY(!QFileInfo::exists(lockPath));
        SingleInstanceService next;
        QVERIFY(next.startPrimary());
    }

    // Once the lock is gone the next start may take it and listen at the same names at once:
    // whatever the ending program removes of its endpoint must go while the lock is still its
    // own, or it removes the next program's endpoint and later starts no longer reach it.
    void endingProgramRemovesItsEndpointBeforeTheLock_data()
    {
        QTest::addColumn<bool>("deep");
        QTest::newRow("socket file") << false;
        QTest::newRow("abstract endpoint") << true;
    }
    void endingProgramRemovesItsEndpointBeforeTheLock()
    {
        QFETCH(bool, deep);
        // A short private folder of its own: the socket file must fit for the first row.
        char shortDir[] = "/tmp/tvx-si-XXXXXX";
        QVERIFY(::mkdtemp(shortDir));
        const QString folder = QFile::decodeName(shortDir);
        const auto removeFolder = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        const QString dir = deep ? folder + QLatin1Char('/') + QString(100, QLatin1Char('d')) : folder;
        auto restore = useRuntimeDir(dir);

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QString lockName;
        QString endpointName;
        {
            SingleInstanceService service(QStringLiteral("ending"));
            QVERIFY(service.startPrimary());
            QCOMPARE(usesAbstractEndpoint(service), deep);
            lockName = QFileInfo(service.lockFilePath()).fileName();
            endpointName = service.serverName() + (deep ? QStringLiteral(".endpoint") : QString());
            QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir).constData(),
                                        IN_DELETE | IN_MOVED_FROM) >= 0);
        }
        QStringList removed;
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof(buffer))) > 0;) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0)
                    removed << QFile::decodeName(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        QCOMPARE(removed, (QStringList{endpointName, lockName}));
    }

    void leftoversOfDeadInstanceAreTakenOver()
    {
        SingleInstanceService service;
        // A lock written by a process that has exited, and a socket file nobody listens on.
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        QVERIFY(gone.waitForStarted(tvxtest::scaledMs(10000)));
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished(tvxtest::scaledMs(10000)));
        tvxtest::writeFile(service.lockFilePath(), QByteArray::number(deadPid) + "\ntavrixo\n" +
                                                       QSysInfo::machineHostName().toUtf8() + "\n");
        tvxtest::writeFile(QDir(runtimeDir()).filePath(service.serverName()), "stale");

        QVERIFY(service.startPrimary());
        SingleInstanceService second;
        EventLog log(&service);
        QVERIFY(handOver(second, QString()));
        QVERIFY(eventually([&]() { return log.events.size() == 1; }));
    }

    // A start whose listening thread is slow to come to the lock (a machine busy with a burst of
    // starts) waits for it: only a thread that the disk has held for the whole bound lets a start
    // run without its endpoint. Here the lock is the running program's, and the start learns it.
    void aSlowListeningThreadIsWaitedFor()
    {
        SingleInstanceService primary;
        QVERIFY(primary.startPrimary());
        SingleInstanceService later;
        QVERIFY(!later.startPrimary()); // its listening thread runs from now on

        std::mutex mutex;
        std::condition_variable changed;
        bool busy = false;
        bool freed = false;
        std::thread occupier([&] {
            later.runOnListenerForTests([&](QObject *) {
                std::unique_lock<std::mutex> lock(mutex);
                busy = true;
                changed.notify_all();
                changed.wait(lock, [&] { return freed; });
            });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return busy; });
        }
        // The thread stays busy well past the start's bound, then goes on to the lock.
        constexpr int kBoundMs = 50;
        std::thread freeing([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kBoundMs * 10));
            std::lock_guard<std::mutex> lock(mutex);
            freed = true;
            changed.notify_all();
        });
        const SingleInstanceService::Start start = later.startPrimaryWithin(kBoundMs);
        freeing.join();
        occupier.join();
        QCOMPARE(int(start), int(SingleInstanceService::Start::NotListening));
        QVERIFY(later.startWaitingFor().isEmpty());
        QVERIFY(handOver(later, QString()));
    }

    void listenFailureReleasesLockUntilRetried()
    {
        SingleInstanceService service(QStringLiteral("blocked"));
        // A folder that is not a removable socket file sits where the endpoint (or, for an
        // abstract endpoint, its published name) must go.
        const QString blocked =
            QDir(runtimeDir())
                .filePath(service.serverName() +
                          (usesAbstractEndpoint(service) ? QStringLiteral(".endpoint") : QString()));
        tvxtest::writeFile(blocked + QStringLiteral("/keep"), "x");

        QVERIFY(!service.startPrimary());
        QVERIFY(!QFileInfo::exists(service.lockFilePath()));
        SingleInstanceService other(QStringLiteral("blocked"));
        QVERIFY(!other.notifyPrimary(QString(), 200));

        QDir(blocked).removeRecursively();
        QVERIFY(service.startPrimary());
        QVERIFY(handOver(other, QString()));
    }

    void deepRuntimeFolderStillHandsOver()
    {
        // Too deep for a socket file: the endpoint must still work, and the lock stays there.
        const QString deep = tvxtest::scratchPath(QStringLiteral("deep/") + QString(90, QLatin1Char('d')));
        auto restore = useRuntimeDir(deep);

        SingleInstanceService first(QStringLiteral("deep"));
        QVERIFY(first.startPrimary());
        QVERIFY(first.lockFilePath().startsWith(deep));
        QVERIFY(QFileInfo::exists(first.lockFilePath()));
        EventLog log(&first);

        SingleInstanceService second(QStringLiteral("deep"));
        QVERIFY(!second.startPrimary());
        QVERIFY(handOver(second, QStringLiteral("file:///deep.mp4")));
        QVERIFY(eventually([&]() { return log.events.size() == 2; }));
        QCOMPARE(log.events, (QStringList{"activate", "open:file:///deep.mp4"}));
        // Only the lock and the published random name, both in the private folder.
        QCOMPARE(QDir(deep).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{first.serverName() + ".endpoint", QFileInfo(first.lockFilePath()).fileName()}));
        const QByteArray name = abstractEndpointName(first);
        QVERIFY(name.size() >= first.serverName().size() + 33);
        QVERIFY(name != abstractEndpointName(SingleInstanceService(QStringLiteral("other"))));
    }

    void otherUsersAreRefused()
    {
        if (::getuid() != 0)
            QSKIP("needs root to act as another user");
        const QString deep = tvxtest::scratchPath(QStringLiteral("deep2/") + QString(90, QLatin1Char('e')));
        auto restore = useRuntimeDir(deep);

        SingleInstanceService service(QStringLiteral("users"));
        QVERIFY(service.startPrimary());
        EventLog log(&service);
        QVERIFY(usesAbstractEndpoint(service));
        const QByteArray address =
            platform::LocalSocketAddress::abstractName(abstractEndpointName(service)).socketAddress();
        QVERIFY(!address.isEmpty());
        const QByteArray message = "{\"action\":\"activate\",\"mediaFileUrl\":\"file:///intruder.mp4\"}\n";

        const pid_t child = ::fork();
        if (child == 0) {
            // Only system calls from here on: this is a copy of a threaded process.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(address.constData()),
                                    socklen_t(address.size())) != 0)
                ::_exit(3);
            // The listening thread may have refused the connection already: the write then fails.
            const ssize_t sent =
                ::send(static_cast<int>(fd), message.constData(), size_t(message.size()), MSG_NOSIGNAL);
            const bool refused = sent < 0 && (errno == EPIPE || errno == ECONNRESET);
            ::_exit(sent == message.size() || refused ? 0 : 4);
        }
        QVERIFY(child > 0);
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        SingleInstanceService own(QStringLiteral("users"));
        QVERIFY(handOver(own, QStringLiteral("file:///own.mp4")));
        QVERIFY(eventually([&]() { return log.events.contains(QStringLiteral("open:file:///own.mp4")); }));
        QCOMPARE(log.events, (QStringList{"activate", "open:file:///own.mp4"}));
    }

    void listenerOfAnotherUserIsNotTrusted()
    {
        if (::getuid() != 0)
            QSKIP("needs root to act as another user");
        const QString deep = tvxtest::scratchPath(QStringLiteral("deep3/") + QString(90, QLatin1Char('f')));
        auto restore = useRuntimeDir(deep);

        // The published name cannot be read by another user; should it leak all the same, a
        // listener of another user at that name still hears nothing.
        SingleInstanceService client(QStringLiteral("impostor"));
        QVERIFY(usesAbstractEndpoint(client));
        const QByteArray endpoint = "tvx-impostor-" + QByteArray::number(::getpid());
        tvxtest::writeFile(QDir(deep).filePath(client.serverName() + ".endpoint"), endpoint + "\n");
        int ready[2];
        int release[2];
        QCOMPARE(::pipe(ready), 0);
        QCOMPARE(::pipe(release), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // Another user squats the endpoint and would read whatever is sent to it.
            ::close(ready[0]);
            ::close(release[1]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            if (platform::listenAbstractLocalSocket(endpoint) < 0)
                ::_exit(3);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(4);
            char sink;
            while (::read(release[0], &sink, 1) > 0) {
            }
            ::_exit(0);
        }
        QVERIFY(child > 0);
        ::close(ready[1]);
        ::close(release[0]);
        char byte = 0;
        const bool listening = ::read(ready[0], &byte, 1) == 1;
        const bool handedOver = listening && client.notifyPrimary(QStringLiteral("file:///secret.mp4"), 1200);
        ::close(release[1]);
        ::close(ready[0]);
        int status = -1;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(listening);
        QVERIFY(!handedOver);
    }

    void plantedLockAndNameInSharedFolderDoNotStopStart()
    {
        // Another user can write the shared temporary folder and bind any abstract name; what
        // was planted where earlier builds looked (a lock of a living process, the name derived
        // from the folder) must not matter.
        SingleInstanceService service(QStringLiteral("planted"));
        const QString oldLock = QDir(QDir::tempPath()).filePath(service.serverName() + ".lock");
        tvxtest::writeFile(oldLock, QByteArray::number(QCoreApplication::applicationPid()) +
                                        "\ntst_singleinstance\n" + QSysInfo::machineHostName().toUtf8() +
                                        "\n");
        const QByteArray oldName =
            service.serverName().toUtf8() + '.' +
            QCryptographicHash::hash(QDir::tempPath().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        const qintptr squatter = platform::listenAbstractLocalSocket(oldName);
        QVERIFY(squatter >= 0);
        auto closeSquatter = qScopeGuard([squatter]() { platform::closeLocalSocket(squatter); });

        QVERIFY(service.startPrimary());
        QVERIFY(service.lockFilePath().startsWith(runtimeDir() + QLatin1Char('/')));
        EventLog log(&service);
        SingleInstanceService second(QStringLiteral("planted"));
        QVERIFY(handOver(second, QStringLiteral("file:///p.mp4")));
        QVERIFY(eventually([&]() { return log.events.size() == 2; }));
    }

    void runtimeFolderOfAnotherUserIsRefused()
    {
        if (::getuid() != 0)
            QSKIP("needs root to plant another user's folder");
        const QString planted = tvxtest::scratchPath(QStringLiteral("rt-planted"));
        auto restore = useRuntimeDir(planted);
        QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
        SingleInstanceService service(QStringLiteral("refused"));
        QVERIFY(!service.lockFilePath().startsWith(planted));
        QVERIFY(service.startPrimary());
        QVERIFY(QFileInfo(service.lockFilePath()).dir().absolutePath() != planted);
    }

    void silentPeerIsDroppedAndStoppedServerListensAgain()
    {
        SingleInstanceService service(QStringLiteral("watch"));
        service.setPeerTimeoutMs(150);
        service.setListenCheckIntervalMs(50);
        QVERIFY(service.startPrimary());
        EventLog log(&service);

        QLocalSocket silent;
        QVERIFY(connectRawClient(service, silent));
        silent.write("{\"action\":");
        // A machine slow enough lets the peer's time run out before these bytes are out: the
        // write then fails, and the peer is dropped all the same.
        silent.waitForBytesWritten(tvxtest::scaledMs(kHangMs));
        QVERIFY(eventually([&]() { return silent.state() == QLocalSocket::UnconnectedState; }));

        // Qt's server closes for good when an accept fails; the service listens again. The check
        // is held off while the closed server is looked at, or it could listen again first.
        service.setListenCheckIntervalMs(24 * 60 * 60 * 1000);
        QVERIFY(onListenerThread(service, [](QObject *listener) {
            auto *server = listener->findChild<QLocalServer *>();
            if (server)
                server->close();
            return server != nullptr;
        }));
        QVERIFY(!service.isListening());
        service.setListenCheckIntervalMs(50);
        QVERIFY(eventually([&]() { return service.isListening(); }));
        SingleInstanceService sender(QStringLiteral("watch"));
        QVERIFY(handOver(sender, QStringLiteral("file:///back.mp4")));
        QVERIFY(eventually([&]() { return log.events.size() == 2; }));
        QCOMPARE(log.events, (QStringList{"activate", "open:file:///back.mp4"}));
    }

    void thousandsOfIdlePeersDoNotStopTheEndpoint()
    {
        // The server side runs at a common descriptor limit; the peers are held by another
        // process that raises its own limit.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        auto restoreLimit = qScopeGuard([saved]() { ::setrlimit(RLIMIT_NOFILE, &saved); });

        SingleInstanceService service(QStringLiteral("flood"));
        QVERIFY(service.startPrimary());
        EventLog log(&service);

        const char *script = R"PY(
import resource, socket, sys
address, count = sys.argv[1], int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
want = count + 64
if soft < want:
    try:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, max(hard, want)))
    except (ValueError, OSError):
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
target = '\0' + address[1:] if address.startswith('@') else address
held, failed = [], 0
for _ in range(count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(target)
        held.append(s)
    except OSError:
        failed += 1
        s.close()
print(len(held), failed, flush=True)
sys.stdin.read()
)PY";
        QProcess peers;
        peers.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peers.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script),
                                                service.endpointAddress(), QStringLiteral("2000")});
        QVERIFY(peers.waitForStarted(tvxtest::scaledMs(10000)));
        auto stopPeers = qScopeGuard([&peers]() {
            peers.closeWriteChannel();
            if (!peers.waitForFinished(tvxtest::scaledMs(5000)))
                peers.kill();
        });
        QVERIFY(tvxtest::waitUntil([&]() { return peers.canReadLine(); }, 120000));
        const QByteArray report = peers.readLine().trimmed();
        qInfo() << "held and failed connections:" << report;
        QCOMPARE(report.split(' ').value(1), QByteArray("0"));

        // Still listening while the idle peers are held, and a real start gets through.
        QVERIFY(service.isListening());
        // Dropped peers are aborted at once but deleted later, so the cap is checked on the
        // connections still open; the accept queue can hold a few more until it drains.
        const auto openPeers = [&service]() {
            return onListenerThread(service, [](QObject *listener) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                const auto sockets = listener->findChildren<QLocalSocket *>();
                return std::count_if(sockets.begin(), sockets.end(), [](const QLocalSocket *socket) {
                    return socket->state() != QLocalSocket::UnconnectedState;
                });
            });
        };
        QVERIFY(eventually([&]() { return openPeers() <= SingleInstanceService::kMaxPeers; }));
        SingleInstanceService sender(QStringLiteral("flood"));
        QVERIFY(handOver(sender, QStringLiteral("file:///through.mp4")));
        QVERIFY(eventually([&]() { return log.events.size() == 2; }));
        QCOMPARE(log.events, (QStringList{"activate", "open:file:///through.mp4"}));
    }

    void protocol_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("peerDropped");

        const QByteArray a = "{\"action\":\"activate\",\"mediaFileUrl\":\"file:///a.mp4\"}\n";
        const QByteArray b = "{\"action\":\"activate\"}\n";
        QTest::newRow("two messages in one write")
            << QList<QByteArray>{a + b} << QStringList{"activate", "open:file:///a.mp4", "activate"} << false;
        QTest::newRow("one message in two writes") << QList<QByteArray>{a.left(20), a.mid(20)}
                                                   << QStringList{"activate", "open:file:///a.mp4"} << false;
        QTest::newRow("bad JSON, then a good line")
            << QList<QByteArray>{"{\"action\":\"activ\n[1,2]\n\"activate\"\n" + b} << QStringList{"activate"}
            << false;
        QTest::newRow("unknown action")
            << QList<QByteArray>{"{\"action\":\"quit\",\"mediaFileUrl\":\"x\"}\n"} << QStringList{} << false;
        QTest::newRow("capital Activate")
            << QList<QByteArray>{"{\"action\":\"Activate\"}\n"} << QStringList{} << false;
        QTest::newRow("missing action")
            << QList<QByteArray>{"{\"mediaFileUrl\":\"file:///a.mp4\"}\n"} << QStringList{} << false;
        QTest::newRow("blank mediaFileUrl, blanks and CRLF around the line")
            << QList<QByteArray>{"  {\"action\":\"activate\",\"mediaFileUrl\":\"   \"}\r\n\n"}
            << QStringList{"activate"} << false;
        QTest::newRow("mediaFileUrl not a string")
            << QList<QByteArray>{"{\"action\":\"activate\",\"mediaFileUrl\":5}\n"} << QStringList{"activate"}
            << false;

        const QByteArray huge(SingleInstanceService::kMaxPayloadBytes + 10, 'x');
        QTest::newRow("over-long line with its line feed drops the peer")
            << QList<QByteArray>{b + huge + "\n" + a} << QStringList{"activate"} << true;
        QTest::newRow("over-long unterminated line drops the peer")
            << QList<QByteArray>{huge.left(40000), huge.mid(40000)} << QStringList{} << true;
    }

    void protocol()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, expected);
        QFETCH(bool, peerDropped);

        SingleInstanceService service(QStringLiteral("protocol"));
        // A busy machine may take seconds between the writes: the peer is not dropped as silent.
        service.setPeerTimeoutMs(kPatientPeerTimeoutMs);
        QVERIFY(service.startPrimary());
        EventLog log(&service);

        QLocalSocket client;
        QVERIFY(connectRawClient(service, client));
        QVERIFY(eventually([&]() { return hasPeer(service); }));

        QByteArray sent;
        for (const QByteArray &chunk : writes) {
            client.write(chunk);
            QVERIFY(client.waitForBytesWritten(tvxtest::scaledMs(kHangMs)));
            sent += chunk;
            // Let the server read this chunk on its own before the next one goes out.
            if (!peerDropped && &chunk != &writes.last()) {
                const QByteArray pending = sent.mid(sent.lastIndexOf('\n') + 1);
                QVERIFY(eventually([&]() { return unfinishedLineOfFirstPeer(service) == pending; }));
            }
        }

        if (peerDropped) {
            QVERIFY(eventually([&]() { return client.state() == QLocalSocket::UnconnectedState; }));
        } else {
            // A last message on the same connection marks the end of what the server has read.
            client.write("\n{\"action\":\"activate\",\"mediaFileUrl\":\"end\"}\n");
            QVERIFY(client.waitForBytesWritten(tvxtest::scaledMs(kHangMs)));
            QVERIFY(eventually([&]() { return log.events.endsWith(QStringLiteral("open:end")); }));
            log.events.removeLast();
            log.events.removeLast();
        }
        QCOMPARE(log.events, expected);

        // The service keeps answering new peers.
        SingleInstanceService sender(QStringLiteral("protocol"));
        QVERIFY(handOver(sender, QStringLiteral("file:///after.mp4")));
        QVERIFY(eventually([&]() { return log.events.endsWith(QStringLiteral("open:file:///after.mp4")); }));
    }

    // While the program is not ready to act (its page is not there yet), a start is answered and
    // its file waits; it is announced once the program is ready.
    void heldAnnouncementsWaitUntilReleased()
    {
        SingleInstanceService first(QStringLiteral("held"));
        QVERIFY(first.startPrimary());
        first.setAnnouncementsHeld(true);
        EventLog log(&first);

        SingleInstanceService second(QStringLiteral("held"));
        QVERIFY(handOver(second, QStringLiteral("file:///early.mp4")));
        // Local event loops run meanwhile (the account's download at start-up); the file was
        // handed on before the start was answered, so running them would announce it.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(log.events.isEmpty());

        first.setAnnouncementsHeld(false);
        QVERIFY(eventually([&]() { return log.events.size() == 2; }));
        QCOMPARE(log.events, (QStringList{"activate", "open:file:///early.mp4"}));
    }

    // A quitting program takes what it answered into its last save and refuses every later start,
    // which becomes the primary itself as soon as the quitting one lets the endpoint go.
    void quittingProgramRefusesThenLetsGo()
    {
        SingleInstanceService first(QStringLiteral("quit"));
        // The half-read start below must still be connected when the endpoint goes.
        first.setPeerTimeoutMs(kPatientPeerTimeoutMs);
        QVERIFY(first.startPrimary());
        first.setAnnouncementsHeld(true);
        EventLog log(&first);

        SingleInstanceService second(QStringLiteral("quit"));
        QVERIFY(handOver(second, QStringLiteral("file:///taken.mp4")));
        QVERIFY(handOver(second, QString()));
        QCOMPARE(first.stopTakingHandOffs(), QStringList{QStringLiteral("file:///taken.mp4")});

        SingleInstanceService::HandOff outcome = SingleInstanceService::HandOff::Delivered;
        const int timeoutMs = tvxtest::scaledMs(kHangMs);
        std::unique_ptr<QThread> thread(QThread::create(
            [&]() { outcome = second.handOff(QStringLiteral("file:///late.mp4"), timeoutMs); }));
        runUntilFinished(*thread);
        QCOMPARE(outcome, SingleInstanceService::HandOff::Refused);
        QVERIFY(!second.startPrimary());

        // A start whose line is only half read when the endpoint goes is told so too.
        QLocalSocket halfway;
        QVERIFY(connectRawClient(first, halfway));
        halfway.write("{\"action\":");
        QVERIFY(halfway.waitForBytesWritten(tvxtest::scaledMs(kHangMs)));
        QVERIFY(eventually([&]() {
            return onListenerThread(first, [](QObject *listener) {
                const auto sockets = listener->findChildren<QLocalSocket *>();
                return std::any_of(sockets.cbegin(), sockets.cend(), [](const QLocalSocket *socket) {
                    return socket->property("ipcPayloadBuffer").toByteArray() == "{\"action\":";
                });
            });
        }));

        first.setAnnouncementsHeld(false);
        first.releaseEndpoint();
        QVERIFY(!QFileInfo::exists(first.lockFilePath()));
        QVERIFY(halfway.waitForReadyRead(tvxtest::scaledMs(kHangMs)) || halfway.bytesAvailable() > 0);
        QCOMPARE(halfway.readLine(), QByteArray("{\"action\":\"refused\"}\n"));
        QVERIFY(second.startPrimary());
        QCoreApplication::processEvents();
        QVERIFY(log.events.isEmpty());
    }

    void processMessageWithoutServer()
    {
        QString url;
        QVERIFY(singleinstancewire::parseMessage(
            "{\"action\":\"activate\",\"mediaFileUrl\":\" file:///x.mp4 \",\"extra\":1}", &url));
        QCOMPARE(url, QStringLiteral("file:///x.mp4"));
        QVERIFY(!singleinstancewire::parseMessage("   ", &url));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
