// Keeps the program to one running instance and carries a later start's file to the first.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class QDeadlineTimer;
class QLocalSocket;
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

    explicit SingleInstanceService(const QString &scope = QStringLiteral("main"), QObject *parent = nullptr);
    ~SingleInstanceService() override;

    QString serverName() const;
    QString lockFilePath() const;
    // Where the primary listens: the socket file's path, or "@" and the name in the abstract
    // namespace (used where the runtime folder is too deep for a socket file); empty when
    // no such endpoint is known.
    QString endpointAddress() const;

    bool startPrimary();
    bool notifyPrimary(const QString &mediaFileUrl, int timeoutMs) const;
    bool isListening() const;

    void processMessage(const QByteArray &line);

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
    friend class SingleInstanceListener;

    static bool parseMessage(const QByteArray &line, QString *mediaFileUrl);
    void announce(const QString &mediaFileUrl);
    void queueAnnouncement(const QString &mediaFileUrl);
    Q_INVOKABLE void deliverAnnouncements();
    static bool waitForAcknowledgement(QLocalSocket &socket, const QDeadlineTimer &deadline);
    void stopListener();

    QString socketFilePath() const;
    QString endpointFilePath() const;
    bool usesAbstractEndpoint() const;
    QByteArray publishedAbstractName() const;

    QString m_scope;
    QLockFile *m_lockFile = nullptr;
    // Reads and answers later starts while the GUI thread is busy: it lives on m_listenerThread.
    SingleInstanceListener *m_listener = nullptr;
    QThread m_listenerThread;
    // What the listening thread took, in order, until this thread announces it.
    QMutex m_inboxMutex;
    QStringList m_inbox;
    // A hand-off written but not answered yet, and the file it carries.
    mutable std::unique_ptr<QLocalSocket> m_unanswered;
    mutable QString m_unansweredUrl;
    int m_peerTimeoutMs = kDefaultPeerTimeoutMs;
    int m_listenCheckMs = kDefaultListenCheckMs;
};
