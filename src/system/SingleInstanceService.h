// Keeps the program to one running instance and carries a later start's file to the first.
#pragma once

#include "system/SingleInstanceEndpoint.h"
#include "system/SingleInstanceSender.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class QLockFile;
class SingleInstanceListener;

class SingleInstanceService : public QObject
{
    Q_OBJECT
public:
    // A partial line longer than this is never a message of ours: the peer is dropped.
    static constexpr int kMaxPayloadBytes = 64 * 1024;
    // Beyond this many open connections the oldest makes room (once what it sent is read), so
    // idle connections can never use up the descriptors.
    static constexpr int kMaxPeers = 32;
    // A real start sends its line at once; a peer silent for longer is dropped.
    static constexpr int kDefaultPeerTimeoutMs = 3000;
    // How often the primary makes sure it still listens.
    static constexpr int kDefaultListenCheckMs = 1000;

    using HandOff = SingleInstanceSender::Outcome;

    explicit SingleInstanceService(const QString &scope = QStringLiteral("main"), QObject *parent = nullptr);
    ~SingleInstanceService() override;

    QString serverName() const { return m_endpoint.serverName(); }
    QString lockFilePath() const { return m_endpoint.lockFilePath(); }
    // Where the primary listens: the socket file's path, or "@" and the name in the abstract
    // namespace (used where the runtime folder is too deep for a socket file); empty when
    // no such endpoint is known.
    QString endpointAddress() const { return m_endpoint.address(); }

    bool startPrimary();
    // A later start's hand-off of its file to the running program, and what became of it; a
    // message written and not answered yet is waited for again by the next call for its file.
    HandOff handOff(const QString &mediaFileUrl, int timeoutMs);
    bool notifyPrimary(const QString &mediaFileUrl, int timeoutMs)
    {
        return handOff(mediaFileUrl, timeoutMs) == HandOff::Delivered;
    }
    bool isListening() const;

    void processMessage(const QByteArray &line);

    // While held, what later starts hand over waits in the inbox (answered already) instead of
    // being announced: the program holds it until its page is there to act on it.
    void setAnnouncementsHeld(bool held);
    // The quit begins: every later message is refused, and what was taken and not announced yet
    // is returned, in order, for the caller to add before its last save. Nothing is announced
    // after this.
    QStringList stopTakingHandOffs();
    // The endpoint and the lock go, so that a later start runs as the primary itself.
    void releaseEndpoint();
    // For an end that runs no teardown (the display is gone): every later message is refused, so
    // that its start runs as the program once this process has ended. Any thread may call it;
    // returns how many files were taken and not announced yet.
    int refuseHandOffsNow();

    // Timing seams for tests; production keeps the defaults.
    void setPeerTimeoutMs(int ms) { m_peerTimeoutMs = ms; }
    void setListenCheckIntervalMs(int ms);
    // Seam for tests: runs f on the listening thread, with the object there that owns the server
    // and its peers, and returns once it has run; does nothing before the first startPrimary.
    void runOnListenerForTests(const std::function<void(QObject *listener)> &f);

signals:
    void activationRequested();
    void mediaOpenRequested(const QString &mediaFileUrl);

private:
    void announce(const QString &mediaFileUrl);
    void queueAnnouncement(const QString &mediaFileUrl);
    Q_INVOKABLE void deliverAnnouncements();
    void stopListener();

    const SingleInstanceEndpoint m_endpoint;
    SingleInstanceSender m_sender;
    QLockFile *m_lockFile = nullptr;
    // Reads and answers later starts while the GUI thread is busy: it lives on m_listenerThread.
    SingleInstanceListener *m_listener = nullptr;
    QThread m_listenerThread;
    // What the listening thread took, in order, until this thread announces it.
    QMutex m_inboxMutex;
    QStringList m_inbox;
    bool m_held = false;
    bool m_stopped = false;
    int m_peerTimeoutMs = kDefaultPeerTimeoutMs;
    int m_listenCheckMs = kDefaultListenCheckMs;
};
