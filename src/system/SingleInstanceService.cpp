// Single instance: a lock file decides who listens; later starts send one JSON line each, and
// the answer each gets means that its file will be in the list.
#include "system/SingleInstanceService.h"

#include "system/SingleInstanceListener.h"

#include <QFile>
#include <QLockFile>

namespace {

constexpr int kStaleLockTimeMs = 60000;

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

void SingleInstanceService::releaseEndpoint()
{
    stopListener();
    // Deleting the lock object unlocks and removes the lock file.
    if (m_lockFile && m_lockFile->isLocked() && m_endpoint.usesAbstractEndpoint())
        QFile::remove(m_endpoint.endpointFilePath());
    delete m_lockFile;
    m_lockFile = nullptr;
}

bool SingleInstanceService::startPrimary()
{
    if (isListening())
        return true;
    if (m_stopped)
        return false;

    if (!m_lockFile) {
        const QString lockPath = m_endpoint.lockFilePath();
        if (lockPath.isEmpty())
            return false;
        m_lockFile = new QLockFile(lockPath);
        m_lockFile->setStaleLockTime(kStaleLockTimeMs);
    }
    if (!m_lockFile->isLocked() && !m_lockFile->tryLock(0))
        return false;

    if (!m_listener) {
        SingleInstanceListenEndpoint endpoint;
        endpoint.abstract = m_endpoint.usesAbstractEndpoint();
        endpoint.serverName = m_endpoint.serverName();
        endpoint.socketPath = m_endpoint.socketFilePath();
        endpoint.endpointFile = m_endpoint.endpointFilePath();
        m_listener = new SingleInstanceListener(std::move(endpoint), m_peerTimeoutMs, m_listenCheckMs,
                                                [this](const QString &url) { queueAnnouncement(url); });
        m_listener->moveToThread(&m_listenerThread);
        connect(&m_listenerThread, &QThread::finished, m_listener, &QObject::deleteLater);
        m_listenerThread.setObjectName(QStringLiteral("SingleInstance"));
        m_listenerThread.start();
    }

    if (!m_listener->listen()) {
        m_lockFile->unlock();
        return false;
    }
    // A message of ours still unanswered went to a primary that is gone.
    m_sender.forgetUnanswered();
    return true;
}

SingleInstanceService::HandOff SingleInstanceService::handOff(const QString &mediaFileUrl, int timeoutMs)
{
    return m_sender.send(mediaFileUrl, timeoutMs);
}

void SingleInstanceService::processMessage(const QByteArray &line)
{
    QString url;
    if (singleinstancewire::parseMessage(line, &url))
        announce(url);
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

void SingleInstanceService::setAnnouncementsHeld(bool held)
{
    m_held = held;
    if (!held)
        QMetaObject::invokeMethod(this, "deliverAnnouncements", Qt::QueuedConnection);
}

void SingleInstanceService::deliverAnnouncements()
{
    // A local event loop (a download while the account is settled) runs this before the page
    // exists to act on it: what waits stays in the inbox, answered, until the page is there.
    if (m_held || m_stopped)
        return;
    QStringList urls;
    {
        QMutexLocker lock(&m_inboxMutex);
        urls.swap(m_inbox);
    }
    for (const QString &url : qAsConst(urls))
        announce(url);
}

QStringList SingleInstanceService::stopTakingHandOffs()
{
    m_stopped = true;
    // Once this returns, the listening thread has answered its last "accepted": whatever it
    // took is in the inbox.
    if (m_listener)
        m_listener->refuseFromNow();
    QStringList urls;
    {
        QMutexLocker lock(&m_inboxMutex);
        urls.swap(m_inbox);
    }
    urls.removeAll(QString());
    return urls;
}

int SingleInstanceService::refuseHandOffsNow()
{
    if (m_listener)
        m_listener->refuseFromNow();
    QMutexLocker lock(&m_inboxMutex);
    return int(m_inbox.size() - m_inbox.count(QString()));
}

void SingleInstanceService::announce(const QString &mediaFileUrl)
{
    emit activationRequested();
    if (!mediaFileUrl.isEmpty())
        emit mediaOpenRequested(mediaFileUrl);
}
