// Single instance: a lock file decides who listens; later starts send one JSON line each.
#include "system/SingleInstanceService.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/Log.h"
#include "platform/LocalSocketEndpoint.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

const char kPayloadBufferProperty[] = "ipcPayloadBuffer";
// The running program's answer to each message it took.
const char kAcknowledgement[] = "{\"action\":\"accepted\"}\n";
constexpr int kMaxAnswerBytes = 256;
constexpr int kStaleLockTimeMs = 60000;
constexpr int kAbstractNameBytes = 16;

QString normalizeScopeKey(const QString &scope)
{
    const QString key = scope.trimmed().toLower();
    return key.isEmpty() ? QStringLiteral("main") : key;
}

// Nobody can bind a name first that nobody can predict.
QByteArray randomAbstractName(const QString &serverName)
{
    QByteArray random(kAbstractNameBytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()),
                                          kAbstractNameBytes / static_cast<int>(sizeof(quint32)));
    return serverName.toUtf8() + '.' + random.toHex();
}

// Where the primary listens, worked out once on the GUI thread.
struct ListenEndpoint
{
    bool abstract = false;
    QString serverName;
    QString socketPath;
    QString endpointFile;
};

} // namespace

// The server and its peers live on a thread of their own: a start is read and answered at once,
// however long the GUI thread takes over what an earlier start asked for. What a start asks
// for reaches the service's own thread through its inbox, in the order the messages came.
class SingleInstanceListener : public QObject
{
    Q_OBJECT
public:
    SingleInstanceListener(SingleInstanceService *service, ListenEndpoint endpoint, int peerTimeoutMs,
                           int listenCheckMs)
        : m_service(service), m_endpoint(std::move(endpoint)), m_peerTimeoutMs(peerTimeoutMs),
          m_listenCheckMs(listenCheckMs)
    {
    }

    // These run on the service's thread and wait for this thread's answer.
    bool listen() { return ask("listenNow"); }
    bool isListening() { return ask("reportListening"); }
    void setListenCheckIntervalMs(int ms)
    {
        {
            std::lock_guard<std::mutex> lock(m_callMutex);
            m_requestedListenCheckMs = ms;
        }
        ask("applyListenCheckInterval");
    }
    void runForTests(const std::function<void(QObject *)> &f)
    {
        {
            std::lock_guard<std::mutex> lock(m_callMutex);
            m_testCall = f;
        }
        ask("runTestCall");
    }

private:
    bool ask(const char *method);
    void answer(bool value);
    Q_INVOKABLE void listenNow();
    Q_INVOKABLE void reportListening() { answer(m_server && m_server->isListening()); }
    Q_INVOKABLE void applyListenCheckInterval();
    Q_INVOKABLE void runTestCall();

    void onNewConnection();
    void receiveFrom(QLocalSocket *socket);
    void takeLastWordsAndDrop(QLocalSocket *socket);
    void dropPeer(QLocalSocket *socket);
    bool listenOnEndpoint();
    bool listenOnSocketFile(const QString &path);
    void checkListening();

    SingleInstanceService *m_service; // only its inbox is used from this thread
    const ListenEndpoint m_endpoint;
    QLocalServer *m_server = nullptr;
    QTimer *m_listenCheck = nullptr;
    QList<QPointer<QLocalSocket>> m_peers; // in order of arrival
    const int m_peerTimeoutMs;
    int m_listenCheckMs;
    bool m_relistenLogged = false;

    // A call from the service's thread and its answer pass under this lock: Qt's own hand-over
    // of a call between threads is one the thread sanitizer cannot see.
    std::mutex m_callMutex;
    std::condition_variable m_answered;
    bool m_hasAnswer = false;
    bool m_answer = false;
    int m_requestedListenCheckMs = 0;
    std::function<void(QObject *)> m_testCall;
};

bool SingleInstanceListener::ask(const char *method)
{
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        m_hasAnswer = false;
    }
    QMetaObject::invokeMethod(this, method, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_callMutex);
    m_answered.wait(lock, [this]() { return m_hasAnswer; });
    return m_answer;
}

void SingleInstanceListener::answer(bool value)
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_answer = value;
    m_hasAnswer = true;
    m_answered.notify_all();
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

SingleInstanceService::SingleInstanceService(const QString &scope, QObject *parent)
    : QObject(parent), m_scope(normalizeScopeKey(scope))
{
}

SingleInstanceService::~SingleInstanceService()
{
    stopListener();
    // Deleting the lock object unlocks and removes the lock file.
    if (m_lockFile && m_lockFile->isLocked() && usesAbstractEndpoint())
        QFile::remove(endpointFilePath());
    delete m_lockFile;
    m_lockFile = nullptr;
}

QString SingleInstanceService::serverName() const
{
    const QString identity = QStringLiteral("%1|%2|%3")
                                 .arg(QCoreApplication::organizationName().trimmed(),
                                      QCoreApplication::applicationName().trimmed(), m_scope);
    const QByteArray digest =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().toLower();
    QString name = QStringLiteral("Tavrixo.single_instance.%1").arg(QString::fromLatin1(digest.left(16)));
#ifndef Q_OS_WIN
    // A runtime folder may be shared after all (a fallback, a misconfigured session): the user
    // id keeps one user's instance from answering another user's start.
    name += QLatin1Char('.') + QString::number(static_cast<qulonglong>(::getuid()));
#endif
    return name;
}

// Lock file and socket live in the user's private runtime folder: nobody else can plant a
// lock there that stops the start, or a listener that hears which file the user opens.
QString SingleInstanceService::lockFilePath() const
{
    const QString dir = app::runtimeDirPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(serverName() + QStringLiteral(".lock"));
}

QString SingleInstanceService::socketFilePath() const
{
#ifdef Q_OS_WIN
    return serverName(); // a named pipe
#else
    const QString dir = app::runtimeDirPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(serverName());
#endif
}

QString SingleInstanceService::endpointFilePath() const
{
    const QString dir = app::runtimeDirPath();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(serverName() + QStringLiteral(".endpoint"));
}

bool SingleInstanceService::usesAbstractEndpoint() const
{
    return platform::abstractLocalSocketsAvailable() && !platform::localSocketPathFits(socketFilePath());
}

// The abstract name is random per listen and published only inside the private folder.
QByteArray SingleInstanceService::publishedAbstractName() const
{
    QFile file(endpointFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(1024).trimmed();
}

QString SingleInstanceService::endpointAddress() const
{
    if (usesAbstractEndpoint()) {
        const QByteArray name = publishedAbstractName();
        return name.isEmpty() ? QString() : QLatin1Char('@') + QString::fromUtf8(name);
    }
    return socketFilePath();
}

bool SingleInstanceService::isListening() const
{
    return m_listener && m_listener->isListening();
}

void SingleInstanceService::setListenCheckIntervalMs(int ms)
{
    m_listenCheckMs = ms;
    if (m_listener)
        m_listener->setListenCheckIntervalMs(ms);
}

void SingleInstanceService::runOnListenerForTests(const std::function<void(QObject *)> &f)
{
    if (m_listener)
        m_listener->runForTests(f);
}

// The listener goes with its thread, before the lock that made it the primary's is given up.
void SingleInstanceService::stopListener()
{
    if (!m_listener)
        return;
    m_listenerThread.quit();
    m_listenerThread.wait();
    m_listener = nullptr;
}

bool SingleInstanceService::startPrimary()
{
    if (isListening())
        return true;

    if (!m_lockFile) {
        const QString lockPath = lockFilePath();
        if (lockPath.isEmpty())
            return false;
        m_lockFile = new QLockFile(lockPath);
        m_lockFile->setStaleLockTime(kStaleLockTimeMs);
    }
    if (!m_lockFile->isLocked() && !m_lockFile->tryLock(0))
        return false;

    if (!m_listener) {
        ListenEndpoint endpoint;
        endpoint.abstract = usesAbstractEndpoint();
        endpoint.serverName = serverName();
        endpoint.socketPath = socketFilePath();
        endpoint.endpointFile = endpointFilePath();
        m_listener = new SingleInstanceListener(this, std::move(endpoint), m_peerTimeoutMs, m_listenCheckMs);
        m_listener->moveToThread(&m_listenerThread);
        connect(&m_listenerThread, &QThread::finished, m_listener, &QObject::deleteLater);
        m_listenerThread.setObjectName(QStringLiteral("SingleInstance"));
        m_listenerThread.start();
    }

    if (!m_listener->listen()) {
        m_lockFile->unlock();
        return false;
    }
    return true;
}

void SingleInstanceListener::listenNow()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
#ifndef Q_OS_WIN
        // The folder is private already; the socket is made private too before it has its name.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
#endif
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceListener::onNewConnection);
    }

    if (!listenOnEndpoint()) {
        answer(false);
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
    answer(true);
}

bool SingleInstanceListener::listenOnEndpoint()
{
    if (m_endpoint.abstract) {
        const QByteArray name = randomAbstractName(m_endpoint.serverName);
        const qintptr descriptor = platform::listenAbstractLocalSocket(name);
        if (descriptor < 0 || !m_server->listen(descriptor)) {
            platform::closeLocalSocket(descriptor);
            return false;
        }
        if (!app::writeFileAtomically(m_endpoint.endpointFile, name + '\n',
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            m_server->close();
            return false;
        }
        return true;
    }

    const QString &path = m_endpoint.socketPath;
    if (path.isEmpty())
        return false;
    if (!listenOnSocketFile(path)) {
        // We hold the lock, so whatever sits at the name was left behind by a dead instance.
        QLocalServer::removeServer(path);
        if (!listenOnSocketFile(path))
            return false;
    }
    return true;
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

bool SingleInstanceService::notifyPrimary(const QString &mediaFileUrl, int timeoutMs) const
{
    const QString url = mediaFileUrl.trimmed();
    // A call may take the connection's time and the write's: what the connection leaves of
    // both is the time the answer may take.
    const QDeadlineTimer callDeadline(2 * qint64(timeoutMs));
    // A message written and not yet answered waits in the running program's queue: a program
    // busy with a burst of starts answers it late. Waiting for that answer again, rather than
    // sending the message anew, keeps the burst from piling copies onto a program already slow.
    if (m_unanswered && m_unansweredUrl == url) {
        if (waitForAcknowledgement(*m_unanswered, callDeadline)) {
            m_unanswered.reset();
            return true;
        }
        if (m_unanswered->state() == QLocalSocket::ConnectedState)
            return false;
    }
    m_unanswered.reset();

    auto socket = std::make_unique<QLocalSocket>();
    if (usesAbstractEndpoint()) {
        const QByteArray name = publishedAbstractName();
        const qintptr descriptor = name.isEmpty() ? -1 : platform::connectAbstractLocalSocket(name);
        if (descriptor < 0)
            return false;
        if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            platform::closeLocalSocket(descriptor);
            return false;
        }
    } else {
        const QString path = socketFilePath();
        if (path.isEmpty())
            return false;
        socket->connectToServer(path, QIODevice::ReadWrite);
        if (!socket->waitForConnected(timeoutMs))
            return false;
    }
    // A listener of another user must never learn which file we open.
    if (!platform::localPeerIsCurrentUser(socket->socketDescriptor())) {
        socket->abort();
        return false;
    }

    QJsonObject message;
    message.insert(QStringLiteral("action"), QStringLiteral("activate"));
    if (!url.isEmpty())
        message.insert(QStringLiteral("mediaFileUrl"), url);
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\n');

    const qint64 written = socket->write(bytes);
    if (written <= 0) {
        socket->disconnectFromServer();
        return false;
    }
    // Bytes the socket took may yet be dropped unread, so only the running program's answer
    // counts.
    if (waitForAcknowledgement(*socket, callDeadline)) {
        socket->disconnectFromServer();
        return true;
    }
    if (socket->state() == QLocalSocket::ConnectedState) {
        m_unanswered = std::move(socket);
        m_unansweredUrl = url;
    }
    return false;
}

// The answer stays in the socket's buffer until it is whole, so a later call can finish it.
bool SingleInstanceService::waitForAcknowledgement(QLocalSocket &socket, const QDeadlineTimer &deadline)
{
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxAnswerBytes)
            return false;
        if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(0, deadline.remainingTime()))))
            break;
    }
    return socket.canReadLine() && socket.readLine(kMaxAnswerBytes) == kAcknowledgement;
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
        while (m_peers.size() >= SingleInstanceService::kMaxPeers)
            takeLastWordsAndDrop(m_peers.first());
        m_peers.append(socket);

        // Qt's own buffer stays near our cap, so a flooding peer never makes us hold more
        // than about twice the cap before it is dropped.
        socket->setReadBufferSize(SingleInstanceService::kMaxPayloadBytes);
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
    QStringList taken; // the file of each message, empty for none
    int lineEnd = buffer.indexOf('\n');
    while (lineEnd >= 0) {
        if (lineEnd > SingleInstanceService::kMaxPayloadBytes)
            break;
        completeLine = true;
        QString url;
        if (SingleInstanceService::parseMessage(buffer.left(lineEnd), &url)) {
            taken << url;
            socket->write(kAcknowledgement);
        }
        buffer.remove(0, lineEnd + 1);
        lineEnd = buffer.indexOf('\n');
    }
    // The sender waits for the answer, not for what the messages start here.
    if (!taken.isEmpty())
        socket->flush();
    for (const QString &url : qAsConst(taken))
        m_service->queueAnnouncement(url);

    const bool overLong = lineEnd > SingleInstanceService::kMaxPayloadBytes ||
                          (lineEnd < 0 && buffer.size() > SingleInstanceService::kMaxPayloadBytes);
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

void SingleInstanceService::processMessage(const QByteArray &line)
{
    QString url;
    if (parseMessage(line, &url))
        announce(url);
}

bool SingleInstanceService::parseMessage(const QByteArray &line, QString *mediaFileUrl)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return false;
    const QJsonObject message = document.object();
    if (message.value(QStringLiteral("action")).toString() != QLatin1String("activate"))
        return false;
    *mediaFileUrl = message.value(QStringLiteral("mediaFileUrl")).toString().trimmed();
    return true;
}

// Runs on the listening thread.
void SingleInstanceService::queueAnnouncement(const QString &mediaFileUrl)
{
    bool wake = false;
    {
        QMutexLocker lock(&m_inboxMutex);
        wake = m_inbox.isEmpty();
        m_inbox << mediaFileUrl;
    }
    // One wake-up stands for all that come before this thread empties the inbox.
    if (wake)
        QMetaObject::invokeMethod(this, "deliverAnnouncements", Qt::QueuedConnection);
}

void SingleInstanceService::deliverAnnouncements()
{
    QStringList urls;
    {
        QMutexLocker lock(&m_inboxMutex);
        urls.swap(m_inbox);
    }
    for (const QString &url : qAsConst(urls))
        announce(url);
}

void SingleInstanceService::announce(const QString &mediaFileUrl)
{
    emit activationRequested();
    if (!mediaFileUrl.isEmpty())
        emit mediaOpenRequested(mediaFileUrl);
}

#include "SingleInstanceService.moc"
