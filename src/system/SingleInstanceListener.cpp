// The listening thread: accepts later starts, reads their lines, answers each at once and hands
// what it took to the service's inbox. Peers are bounded in number, time and size.
#include "system/SingleInstanceListener.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "platform/LocalSocketEndpoint.h"
#include "system/SingleInstanceEndpoint.h"
#include "system/SingleInstanceWire.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

namespace {

const char kPayloadBufferProperty[] = "ipcPayloadBuffer";

// A lock file whose process has gone is taken over; one of a running process never is.
constexpr int kStaleLockTimeMs = 60000;

} // namespace

SingleInstanceListener::SingleInstanceListener(SingleInstanceListenEndpoint endpoint, int peerTimeoutMs,
                                               int listenCheckMs, Calls calls)
    : m_endpoint(std::move(endpoint)), m_calls(std::move(calls)), m_peerTimeoutMs(peerTimeoutMs),
      m_listenCheckMs(listenCheckMs)
{
}

SingleInstanceListener::~SingleInstanceListener()
{
    m_calls.turn(nullptr);
    // A start whose line is half read, or not answered yet, learns that it was not taken and
    // does not count on this program; bytes never read end its connection with a reset.
    // A peer that hangs up meanwhile is told nothing more: the write below may notice that at
    // once, and the list of peers must not change under this loop.
    const QList<QPointer<QLocalSocket>> peers = m_peers;
    for (const QPointer<QLocalSocket> &socket : peers) {
        if (socket)
            socket->disconnect(this);
    }
    for (const QPointer<QLocalSocket> &socket : peers) {
        if (socket && socket->state() == QLocalSocket::ConnectedState) {
            socket->write(singleinstancewire::kRefused);
            socket->flush();
        }
    }
    // The endpoint goes while the lock still makes it this program's: once the lock is given up,
    // the next start listens at the same names, and a socket file Qt removes on the server's
    // close (its child, closed after this body) would then be that program's.
    if (m_server)
        m_server->close();
    if (m_lock && m_lock->isLocked() && m_endpoint.abstract)
        QFile::remove(m_endpoint.endpointFile);
    delete m_lock; // unlocks and removes the lock file
}

void SingleInstanceListener::setListenCheckIntervalMs(int ms)
{
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        m_requestedListenCheckMs = ms;
    }
    ask("applyListenCheckInterval", QDeadlineTimer(QDeadlineTimer::Forever));
}

void SingleInstanceListener::runForTests(const std::function<void(QObject *)> &f)
{
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        m_testCall = f;
    }
    ask("runTestCall", QDeadlineTimer(QDeadlineTimer::Forever));
}

SingleInstanceListener::Answer SingleInstanceListener::ask(const char *method, const QDeadlineTimer &deadline)
{
    quint64 call = 0;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        call = ++m_asked;
    }
    QMetaObject::invokeMethod(this, method, Qt::QueuedConnection);
    return awaitAnswer(call, deadline);
}

SingleInstanceListener::Answer SingleInstanceListener::awaitLastCall(const QDeadlineTimer &deadline)
{
    quint64 call = 0;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        call = m_asked;
    }
    return awaitAnswer(call, deadline);
}

SingleInstanceListener::Answer SingleInstanceListener::awaitAnswer(quint64 call,
                                                                   const QDeadlineTimer &deadline)
{
    std::unique_lock<std::mutex> lock(m_callMutex);
    if (m_givenUp == call)
        m_givenUp = call - 1; // its asker waits again
    while (m_answers < call) {
        const qint64 leftNs = deadline.remainingTimeNSecs();
        if (leftNs < 0) {
            m_answered.wait(lock);
        } else if (leftNs == 0 ||
                   (m_answered.wait_for(lock, std::chrono::nanoseconds(leftNs)) == std::cv_status::timeout &&
                    m_answers < call)) {
            m_givenUp = call;
            return Answer::None;
        }
    }
    return m_answer ? Answer::Yes : Answer::No;
}

bool SingleInstanceListener::answer(bool value)
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_answer = value;
    ++m_answers;
    m_answered.notify_all();
    return m_answers > m_givenUp;
}

QString SingleInstanceListener::waitingFor(qint64 *forMs) const
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    if (forMs)
        *forMs = m_waitingFor.isEmpty() ? 0 : m_waitingSince.elapsed();
    return m_waitingFor;
}

void SingleInstanceListener::setWaitingFor(const QString &what)
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_waitingFor = what;
    m_waitingSince.start();
}

void SingleInstanceListener::reportListening()
{
    answer(m_server && m_server->isListening());
}

void SingleInstanceListener::applyListenCheckInterval()
{
    int ms = 0;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        ms = m_requestedListenCheckMs;
    }
    m_listenCheckMs = ms;
    if (m_listenCheck)
        m_listenCheck->setInterval(ms);
    answer(true);
}

void SingleInstanceListener::runTestCall()
{
    std::function<void(QObject *)> call;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        call.swap(m_testCall);
    }
    if (call)
        call(this);
    answer(true);
}

void SingleInstanceListener::listenNow()
{
    if (m_server && m_server->isListening()) {
        listenDone(true);
        return;
    }
    // The lock comes first: while its sync waits for the disk, nothing is read, and an end of
    // the program meanwhile finds no reading to stop.
    if (!m_lock) {
        m_lock = new QLockFile(m_endpoint.lockFile);
        m_lock->setStaleLockTime(kStaleLockTimeMs);
    }
    if (!m_lock->isLocked()) {
        setWaitingFor(QStringLiteral("the lock file ") + m_endpoint.lockFile);
        const bool locked = m_lock->tryLock(0);
        setWaitingFor(QString());
        if (!locked) {
            listenDone(false);
            return;
        }
    }

    if (!m_server) {
        // Sockets are read when their notifiers fire, after the dispatcher's wake-up: a turn
        // that begins reads nothing before the service has had its say.
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        connect(
            dispatcher, &QAbstractEventDispatcher::awake, this,
            [this, dispatcher] { m_calls.turn(dispatcher); }, Qt::DirectConnection);
        m_calls.turn(dispatcher);
        m_server = new QLocalServer(this);
#ifndef Q_OS_WIN
        // The folder is private already; the socket is made private too before it has its name.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
#endif
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceListener::onNewConnection);
    }

    if (!listenOnEndpoint()) {
        m_lock->unlock();
        listenDone(false);
        return;
    }
    if (!m_listenCheck) {
        // Qt closes a local server for good when an accept fails (no descriptors left, say):
        // the lock is still ours, so the endpoint is brought back.
        m_listenCheck = new QTimer(this);
        m_listenCheck->setInterval(m_listenCheckMs);
        connect(m_listenCheck, &QTimer::timeout, this, &SingleInstanceListener::checkListening);
    }
    m_listenCheck->start();
    listenDone(true);
}

// The start has gone on without the answer when the disk held it: what became of it is told here.
void SingleInstanceListener::listenDone(bool listening)
{
    if (answer(listening))
        return;
    if (listening)
        TVX_LOG_INFO << "[SingleInstance] the lock and the endpoint answered late: listening now, later "
                        "starts hand their files over";
    else
        TVX_LOG_WARN << "[SingleInstance] the lock and the endpoint answered late, and not ours: this "
                        "program takes no later start's file";
}

bool SingleInstanceListener::listenOnEndpoint()
{
    if (m_endpoint.abstract) {
        const QByteArray name = SingleInstanceEndpoint::randomAbstractName(m_endpoint.serverName);
        const qintptr descriptor = platform::listenAbstractLocalSocket(name);
        if (descriptor < 0 || !m_server->listen(descriptor)) {
            platform::closeLocalSocket(descriptor);
            return false;
        }
        setWaitingFor(QStringLiteral("the endpoint file ") + m_endpoint.endpointFile);
        const bool published = app::writeFileAtomically(m_endpoint.endpointFile, name + '\n',
                                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        setWaitingFor(QString());
        if (!published) {
            m_server->close();
            return false;
        }
        return true;
    }

    const QString &path = m_endpoint.socketPath;
    if (path.isEmpty())
        return false;
    setWaitingFor(QStringLiteral("the socket file ") + path);
    bool listening = listenOnSocketFile(path);
    if (!listening) {
        // We hold the lock, so whatever sits at the name was left behind by a dead instance.
        QLocalServer::removeServer(path);
        listening = listenOnSocketFile(path);
    }
    setWaitingFor(QString());
    return listening;
}

bool SingleInstanceListener::listenOnSocketFile(const QString &path)
{
#ifdef Q_OS_WIN
    return m_server->listen(path);
#else
    // Qt's own listen queues 50 connections: too few for a burst of starts.
    const qintptr descriptor = platform::listenLocalSocketFile(path);
    if (descriptor < 0)
        return false;
    if (!m_server->listen(descriptor)) {
        platform::closeLocalSocket(descriptor);
        return false;
    }
    return true;
#endif
}

// Runs only while the lock is ours: the timer starts once listening, and the lock is given up
// only after this thread has stopped.
void SingleInstanceListener::checkListening()
{
    if (!m_server || m_server->isListening())
        return;
    const bool listening = listenOnEndpoint();
    if (listening || !m_relistenLogged) {
        TVX_LOG_WARN << "[SingleInstance] endpoint had stopped; listening again:" << listening;
        m_relistenLogged = !listening;
    }
}

void SingleInstanceListener::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            continue;
        // The private folder keeps other users out; an abstract endpoint has no folder, so
        // the peer's identity is what counts.
        if (!platform::localPeerIsCurrentUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_peers.removeAll(nullptr);
        while (m_peers.size() >= singleinstancewire::kMaxPeers)
            takeLastWordsAndDrop(m_peers.first());
        m_peers.append(socket);

        // Qt's own buffer stays near our cap, so a flooding peer never makes us hold more
        // than about twice the cap before it is dropped.
        socket->setReadBufferSize(singleinstancewire::kMaxPayloadBytes);
        auto *deadline = new QTimer(socket);
        deadline->setObjectName(QStringLiteral("peerDeadline"));
        deadline->setSingleShot(true);
        deadline->setInterval(m_peerTimeoutMs);
        connect(deadline, &QTimer::timeout, this, [this, socket]() { takeLastWordsAndDrop(socket); });
        deadline->start();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket]() { m_peers.removeAll(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { receiveFrom(socket); });
        if (socket->bytesAvailable() > 0)
            receiveFrom(socket);
    }
}

// A peer makes room, or has been silent for long, while its message may wait unread in the
// socket: a busy program reads it late, not never. Only what it has sent by now is taken.
void SingleInstanceListener::takeLastWordsAndDrop(QLocalSocket *socket)
{
    if (socket && socket->state() == QLocalSocket::ConnectedState)
        socket->waitForReadyRead(0); // its readyRead hands what came to receiveFrom
    dropPeer(socket);
}

void SingleInstanceListener::dropPeer(QLocalSocket *socket)
{
    m_peers.removeAll(socket);
    if (!socket)
        return;
    socket->setProperty(kPayloadBufferProperty, QByteArray());
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstanceListener::receiveFrom(QLocalSocket *socket)
{
    QByteArray buffer = socket->property(kPayloadBufferProperty).toByteArray();
    buffer.append(socket->readAll());

    bool completeLine = false;
    int lineEnd = buffer.indexOf('\n');
    while (lineEnd >= 0) {
        if (lineEnd > singleinstancewire::kMaxPayloadBytes)
            break;
        completeLine = true;
        QString url;
        // The file is the service's before the start hears that it was taken.
        if (singleinstancewire::parseMessage(buffer.left(lineEnd), &url))
            socket->write(m_calls.take(url) ? singleinstancewire::kAccepted : singleinstancewire::kRefused);
        buffer.remove(0, lineEnd + 1);
        lineEnd = buffer.indexOf('\n');
    }
    // The sender waits for the answer, not for what the messages start here.
    socket->flush();

    const bool overLong = lineEnd > singleinstancewire::kMaxPayloadBytes ||
                          (lineEnd < 0 && buffer.size() > singleinstancewire::kMaxPayloadBytes);
    if (overLong) {
        dropPeer(socket);
        return;
    }
    socket->setProperty(kPayloadBufferProperty, buffer);
    if (completeLine) {
        if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("peerDeadline")))
            deadline->start();
    }
}
