// The running program's side of the hand-off: the server and its peers, on a thread of their own,
// so that a later start is read and answered at once however long the GUI thread takes over what
// an earlier one asked for. Only SingleInstanceService uses it.
#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

class QAbstractEventDispatcher;
class QLocalServer;
class QLockFile;
class QLocalSocket;
class QTimer;

// Where the primary listens, worked out once on the service's thread.
struct SingleInstanceListenEndpoint
{
    bool abstract = false;
    QString serverName;
    QString socketPath;
    QString endpointFile;
    QString lockFile;
};

class SingleInstanceListener : public QObject
{
    Q_OBJECT
public:
    // What the listening thread calls the service back with, on that thread.
    struct Calls
    {
        // For every message read, in order, before its answer is written: true when the file is
        // the service's now (the answer is "accepted"), false when nothing is taken any more (the
        // answer is "refused").
        std::function<bool(const QString &mediaFileUrl)> take;
        // At each turn of the thread's event loop, before it reads anything more, with the
        // thread's dispatcher; with null once the thread reads nothing more (its listener's end).
        std::function<void(QAbstractEventDispatcher *dispatcher)> turn;
    };
    SingleInstanceListener(SingleInstanceListenEndpoint endpoint, int peerTimeoutMs, int listenCheckMs,
                           Calls calls);
    // Runs on the listening thread as it ends: every peer still connected is told that nothing
    // more is taken, and the server's queue goes with the server; then the endpoint and the lock
    // go, in that order.
    ~SingleInstanceListener() override;

    // What the listening thread said to a call of the service's thread, or None when it did not
    // answer by the call's deadline (it goes on with the call all the same).
    enum class Answer { No, Yes, None };

    // These run on the service's thread and return once the listening thread has done them, or
    // once their deadline has passed.
    // Takes the lock, then listens: the lock file's sync and the published endpoint's wait for
    // the disk, which may not answer. An answer that comes after the deadline is logged.
    Answer listen(const QDeadlineTimer &deadline) { return ask("listenNow", deadline); }
    bool isListening(const QDeadlineTimer &deadline)
    {
        return ask("reportListening", deadline) == Answer::Yes;
    }
    // Waits again, until the deadline, for the answer to the last call that was given up on.
    Answer awaitLastCall(const QDeadlineTimer &deadline);
    // What the listening thread waits on the disk for, at this moment ("the lock file ..."),
    // empty when it waits for none; *forMs gets how long it has waited for it. Any thread.
    QString waitingFor(qint64 *forMs = nullptr) const;
    void setListenCheckIntervalMs(int ms);
    void runForTests(const std::function<void(QObject *)> &f);

private:
    Answer ask(const char *method, const QDeadlineTimer &deadline);
    Answer awaitAnswer(quint64 call, const QDeadlineTimer &deadline);
    // True when the call's asker was still waiting for it.
    bool answer(bool value);
    void setWaitingFor(const QString &what);
    void listenDone(bool listening);
    Q_INVOKABLE void listenNow();
    Q_INVOKABLE void reportListening();
    Q_INVOKABLE void applyListenCheckInterval();
    Q_INVOKABLE void runTestCall();

    void onNewConnection();
    void receiveFrom(QLocalSocket *socket);
    void takeLastWordsAndDrop(QLocalSocket *socket);
    void dropPeer(QLocalSocket *socket);
    bool listenOnEndpoint();
    bool listenOnSocketFile(const QString &path);
    void checkListening();

    const SingleInstanceListenEndpoint m_endpoint;
    const Calls m_calls;
    QLocalServer *m_server = nullptr;
    QTimer *m_listenCheck = nullptr;
    QLockFile *m_lock = nullptr;           // made at the first listenNow
    QList<QPointer<QLocalSocket>> m_peers; // in order of arrival
    const int m_peerTimeoutMs;
    int m_listenCheckMs;
    bool m_relistenLogged = false;

    // A call from the service's thread and its answer pass under this lock: Qt's own hand-over
    // of a call between threads is one the thread sanitizer cannot see. Calls are answered in
    // the order they were made, and only the service's thread makes them: the answer to call n
    // is the one given when m_answers reaches n.
    mutable std::mutex m_callMutex;
    std::condition_variable m_answered;
    quint64 m_asked = 0;
    quint64 m_answers = 0;
    quint64 m_givenUp = 0; // the latest call whose asker stopped waiting
    bool m_answer = false;
    QString m_waitingFor;
    QElapsedTimer m_waitingSince;
    int m_requestedListenCheckMs = 0;
    std::function<void(QObject *)> m_testCall;
};
