// Single instance: a lock file decides who listens; later starts send one JSON line each, and
// the answer each gets means that its file will be in the list. The intake is one state under the
// inbox's lock: the listening thread takes a file only while that state allows it, and the ends
// of the program change it without waiting for any other thread.
#include "system/SingleInstanceService.h"

#include "system/SingleInstanceListener.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QFileInfo>

namespace {

// A thread that answers at once: only a listening thread held by the disk makes a call wait.
constexpr int kCallBoundMs = 2000;
constexpr int kSlowThreadLookMs = 100;

} // namespace

SingleInstanceService::SingleInstanceService(const QString &scope, QObject *parent)
    : QObject(parent), m_endpoint(scope), m_sender(m_endpoint)
{
}

SingleInstanceService::~SingleInstanceService()
{
    releaseEndpoint();
}

bool SingleInstanceService::isListening() const
{
    return m_listener && m_listener->isListening(QDeadlineTimer(kCallBoundMs));
}

qint64 SingleInstanceService::lockAgeMs() const
{
    const QFileInfo lock(m_endpoint.lockFilePath());
    if (lock.filePath().isEmpty() || !lock.exists())
        return -1;
    return qMax<qint64>(0, lock.lastModified().msecsTo(QDateTime::currentDateTime()));
}

QString SingleInstanceService::startWaitingFor() const
{
    return m_listener ? m_listener->waitingFor() : QString();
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
    {
        // A thread held for an end that did not come (a test's) is let go to end.
        QMutexLocker lock(&m_inboxMutex);
        m_stopReading = false;
        m_readingChanged.wakeAll();
    }
    m_listenerThread.quit();
    m_listenerThread.wait();
    {
        // The thread's last turn, which told the inbox it reads no more, came before this.
        QMutexLocker lock(&m_inboxMutex);
        m_listenerDispatcher = nullptr;
    }
    m_listener = nullptr;
}

// The listener lets go of the endpoint and the lock as its thread ends.
void SingleInstanceService::releaseEndpoint()
{
    stopListener();
}

SingleInstanceService::Start SingleInstanceService::startPrimaryWithin(int boundMs)
{
    const QDeadlineTimer deadline(qMax(0, boundMs));
    {
        QMutexLocker lock(&m_inboxMutex);
        if (m_intake == Intake::Refusing)
            return Start::NotListening;
    }

    if (!m_listener) {
        SingleInstanceListenEndpoint endpoint;
        endpoint.lockFile = m_endpoint.lockFilePath();
        if (endpoint.lockFile.isEmpty())
            return Start::NotListening;
        endpoint.abstract = m_endpoint.usesAbstractEndpoint();
        endpoint.serverName = m_endpoint.serverName();
        endpoint.socketPath = m_endpoint.socketFilePath();
        endpoint.endpointFile = m_endpoint.endpointFilePath();
        SingleInstanceListener::Calls calls;
        calls.take = [this](const QString &url) { return take(url); };
        calls.turn = [this](QAbstractEventDispatcher *dispatcher) { listenerTurn(dispatcher); };
        m_listener = new SingleInstanceListener(std::move(endpoint), m_peerTimeoutMs, m_listenCheckMs,
                                                std::move(calls));
        m_listener->moveToThread(&m_listenerThread);
        connect(&m_listenerThread, &QThread::finished, m_listener, &QObject::deleteLater);
        m_listenerThread.setObjectName(QStringLiteral("SingleInstance"));
        m_listenerThread.start();
    }

    SingleInstanceListener::Answer answer = m_listener->listen(deadline);
    // Only a thread held by the disk for the whole bound is left to answer later: one that is
    // merely slow (not in a call of the disk, or just begun one) would otherwise make a start a
    // second program on a busy machine.
    const QDeadlineTimer slowThread(kSlowThreadBoundMs);
    const auto heldByTheDisk = [this, boundMs] {
        qint64 waitedMs = 0;
        return !m_listener->waitingFor(&waitedMs).isEmpty() && waitedMs >= boundMs;
    };
    while (answer == SingleInstanceListener::Answer::None && !heldByTheDisk() && !slowThread.hasExpired())
        answer = m_listener->awaitLastCall(QDeadlineTimer(kSlowThreadLookMs));
    switch (answer) {
    case SingleInstanceListener::Answer::Yes:
        // A message of ours still unanswered went to a primary that is gone.
        m_sender.forgetUnanswered();
        return Start::Listening;
    case SingleInstanceListener::Answer::No:
        return Start::NotListening;
    case SingleInstanceListener::Answer::None:
        break;
    }
    return Start::NoAnswer;
}

SingleInstanceService::HandOff SingleInstanceService::handOff(const QString &mediaFileUrl, int timeoutMs)
{
    return m_sender.send(mediaFileUrl, timeoutMs);
}

bool SingleInstanceService::take(const QString &mediaFileUrl)
{
    // Asked outside the lock: the check looks at the display's connection, and a program whose
    // display is gone tells the start so, which then runs as the program once this one has ended.
    const bool canShow = !m_canShow || m_canShow();
    {
        QMutexLocker lock(&m_inboxMutex);
        if (!canShow)
            m_intake = Intake::Refusing;
        if (m_intake == Intake::Refusing)
            return false;
        if (!mediaFileUrl.isEmpty())
            m_unlisted << mediaFileUrl;
        m_unannounced << mediaFileUrl;
    }
    queueDelivery();
    return true;
}

// One wake-up stands for all that come before this thread has passed the inbox on.
void SingleInstanceService::queueDelivery()
{
    {
        QMutexLocker lock(&m_inboxMutex);
        if (m_deliveryQueued)
            return;
        m_deliveryQueued = true;
    }
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void SingleInstanceService::setAnnouncementsHeld(bool held)
{
    {
        QMutexLocker lock(&m_inboxMutex);
        if (m_intake == Intake::Refusing)
            return;
        m_intake = held ? Intake::Holding : Intake::Announcing;
    }
    if (!held)
        queueDelivery();
}

void SingleInstanceService::setAddToList(AddToList addToList)
{
    m_addToList = std::move(addToList);
    if (m_addToList)
        deliver();
}

QStringList SingleInstanceService::passToList()
{
    QStringList toList;
    {
        QMutexLocker lock(&m_inboxMutex);
        if (m_addToList)
            toList = m_unlisted;
    }
    if (toList.isEmpty())
        return toList;
    // The files leave the inbox only once the list has them (handed to its writer, or owed to
    // its last write while their names wait for a worker's word): an end meanwhile finds them in
    // one place or the other.
    m_addToList(toList);
    QMutexLocker lock(&m_inboxMutex);
    m_unlisted.erase(m_unlisted.begin(), m_unlisted.begin() + qMin(toList.size(), m_unlisted.size()));
    return toList;
}

void SingleInstanceService::deliver()
{
    {
        QMutexLocker lock(&m_inboxMutex);
        m_deliveryQueued = false;
    }
    passToList();

    // A local event loop (a download while the account is settled) runs this before the page
    // exists to act on it: the announcements wait until the page is there.
    QStringList urls;
    {
        QMutexLocker lock(&m_inboxMutex);
        if (m_intake != Intake::Announcing)
            return;
        urls.swap(m_unannounced);
        // With no list of its own to fill, the page's answer to the announcement lists the file.
        if (!m_addToList)
            m_unlisted.clear();
    }
    for (const QString &url : qAsConst(urls)) {
        emit activationRequested();
        if (!url.isEmpty())
            emit mediaOpenRequested(url);
    }
}

QStringList SingleInstanceService::stopTakingHandOffs()
{
    {
        QMutexLocker lock(&m_inboxMutex);
        m_intake = Intake::Refusing;
        m_unannounced.clear();
    }
    QStringList urls = passToList();
    QMutexLocker lock(&m_inboxMutex);
    urls += m_unlisted;
    m_unlisted.clear();
    return urls;
}

QStringList SingleInstanceService::refuseHandOffsNow()
{
    QMutexLocker lock(&m_inboxMutex);
    m_intake = Intake::Refusing;
    // Left in place: a delivery under way on the service's thread takes its files out of the
    // inbox only after the list has them.
    return m_unlisted;
}

// Qt reads a socket into its own buffer in the turn that finds it readable, before the message
// reaches take(): a thread stopped between two turns has answered all it read.
void SingleInstanceService::listenerTurn(QAbstractEventDispatcher *dispatcher)
{
    QMutexLocker lock(&m_inboxMutex);
    m_listenerDispatcher = dispatcher;
    if (!dispatcher)
        m_readingChanged.wakeAll(); // the thread ends: it reads nothing more
    if (!dispatcher || !m_stopReading)
        return;
    m_readingStopped = true;
    m_readingChanged.wakeAll();
    while (m_stopReading)
        m_readingChanged.wait(&m_inboxMutex);
    m_readingStopped = false;
}

bool SingleInstanceService::stopReadingForTheEnd(const QDeadlineTimer &deadline)
{
    QMutexLocker lock(&m_inboxMutex);
    m_intake = Intake::Refusing;
    m_stopReading = true;
    // A thread asleep until its next message is woken: it stops before it reads one.
    if (m_listenerDispatcher)
        m_listenerDispatcher->wakeUp();
    while (m_listenerDispatcher && !m_readingStopped) {
        if (!m_readingChanged.wait(&m_inboxMutex, deadline))
            return false;
    }
    return true;
}
