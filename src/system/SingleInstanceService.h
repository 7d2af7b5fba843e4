// Keeps the program to one running instance and carries a later start's file to the first.
#pragma once

#include "system/SingleInstanceEndpoint.h"
#include "system/SingleInstanceSender.h"
#include "system/SingleInstanceWire.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>

class QAbstractEventDispatcher;
class SingleInstanceListener;

class SingleInstanceService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxPayloadBytes = singleinstancewire::kMaxPayloadBytes;
    static constexpr int kMaxPeers = singleinstancewire::kMaxPeers;
    static constexpr int kDefaultPeerTimeoutMs = singleinstancewire::kDefaultPeerTimeoutMs;
    static constexpr int kDefaultListenCheckMs = singleinstancewire::kDefaultListenCheckMs;

    using HandOff = SingleInstanceSender::Outcome;
    // Puts files that later starts handed over into the play list, on this object's thread (in
    // the program: app::HandOffIntoList).
    using AddToList = std::function<void(const QStringList &mediaFileUrls)>;

    explicit SingleInstanceService(const QString &scope = QStringLiteral("main"), QObject *parent = nullptr);
    ~SingleInstanceService() override;

    QString serverName() const { return m_endpoint.serverName(); }
    QString lockFilePath() const { return m_endpoint.lockFilePath(); }
    // Where the primary listens: the socket file's path, or "@" and the name in the abstract
    // namespace (used where the runtime folder is too deep for a socket file); empty when
    // no such endpoint is known.
    QString endpointAddress() const { return m_endpoint.address(); }

    // Asked on the listening thread before each file is taken: false when the program can no
    // longer show what it takes (its display is gone), which refuses from then on. Set before
    // the first startPrimary.
    void setIntakeCheck(std::function<bool()> canShow) { m_canShow = std::move(canShow); }

    // How long a start waits for the lock and the endpoint, which wait for the disk of the
    // runtime folder: a healthy one answers in milliseconds.
    static constexpr int kDefaultStartBoundMs = 2000;
    // How long a start waits for a listening thread that is merely slow, not in a call of the
    // disk: a machine busy with a burst of starts.
    static constexpr int kSlowThreadBoundMs = 30000;
    enum class Start {
        Listening,    // this process holds the lock and listens
        NotListening, // another process holds the lock, or the endpoint could not be set up
        NoAnswer,     // the disk held the lock or the endpoint for the whole bound: the listening
                      // thread goes on, and listens once it answers (startWaitingFor() says what
                      // it waits for); a thread merely slow is waited for longer
    };
    Start startPrimaryWithin(int boundMs);
    bool startPrimary() { return startPrimaryWithin(kDefaultStartBoundMs) == Start::Listening; }
    // What the lock and the endpoint wait on the disk for, right now; empty when nothing.
    QString startWaitingFor() const;
    // A later start's hand-off of its file to the running program, and what became of it; a
    // message written and not answered yet is waited for again by the next call for its file.
    HandOff handOff(const QString &mediaFileUrl, int timeoutMs);
    bool notifyPrimary(const QString &mediaFileUrl, int timeoutMs)
    {
        return handOff(mediaFileUrl, timeoutMs) == HandOff::Delivered;
    }
    bool isListening() const;
    // How long ago the lock was taken (its file written), in ms, as seen by a start that could
    // not take it; -1 when there is no lock file. A clock set back reads as taken just now.
    qint64 lockAgeMs() const;

    // While held, what later starts hand over is taken (answered already) and reaches the list,
    // but is not announced: the program holds that until its page is there to act on it.
    // Refusing, once begun, is never left.
    void setAnnouncementsHeld(bool held);
    // Where taken files go, in order, as soon as they are taken: the files taken so far go now.
    // An empty function stops it (the list is going).
    void setAddToList(AddToList addToList);
    // The quit begins: every later message is refused, and what was taken and had not reached the
    // list yet goes there now (through setAddToList's function) and is returned, in order; with
    // no such function set, the caller adds it before its last save. Nothing is announced after
    // this.
    QStringList stopTakingHandOffs();
    // The endpoint and the lock go, so that a later start runs as the primary itself.
    void releaseEndpoint();
    // For an end that runs no teardown (the display is gone): every later message is refused, so
    // that its start runs as the program once this process has ended; returns the files taken
    // and not in the list yet. Safe on any thread at any time, also while or after the endpoint
    // is released: it only changes the intake's state under the inbox's lock.
    QStringList refuseHandOffsNow();
    // The last step of such an end, right before the process goes: the listening thread answers
    // what it has read and then reads nothing more, so that no start is left with its message
    // read and unanswered (which it would take for "taken"; one never read is reset and sent
    // again). Waits until the deadline for that; true when the thread reads no more, or none
    // runs. Any thread; the thread is let go only by releaseEndpoint.
    bool stopReadingForTheEnd(const QDeadlineTimer &deadline);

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
    enum class Intake {
        Holding,    // taken files reach the list; their announcement waits for the page
        Announcing, // taken files reach the list and are announced
        Refusing,   // nothing more is taken (quit begun, or the display gone)
    };

    // Runs on the listening thread, before the start is answered.
    bool take(const QString &mediaFileUrl);
    // Runs on the listening thread at each turn of its loop (see SingleInstanceListener::Calls):
    // after stopReadingForTheEnd it stays here.
    void listenerTurn(QAbstractEventDispatcher *dispatcher);
    void queueDelivery();
    // Hands what waits for the list to it; returns what it handed.
    QStringList passToList();
    Q_INVOKABLE void deliver();
    void stopListener();

    const SingleInstanceEndpoint m_endpoint;
    SingleInstanceSender m_sender;
    // Who holds the lock (the listener's) is the program, and the one process that writes the
    // play list and the state files beside it. Invariant: a program lets go of it (releaseEndpoint)
    // only once the list's writer has taken its last change and that change is on the disk, or by
    // its end (the system lets go of the lock when the process is gone, and a write the system
    // still holds keeps the process there until it returns); a later start reads the list only
    // once it holds the lock. So two programs never write the list over each other's last state,
    // whatever the order of a quit, a disk that does not answer, a later start, a second quit
    // signal and a lost display.
    // Takes the lock, reads and answers later starts while the GUI thread is busy: it lives on
    // m_listenerThread.
    SingleInstanceListener *m_listener = nullptr;
    QThread m_listenerThread;
    AddToList m_addToList;           // this object's thread only
    std::function<bool()> m_canShow; // set before the listening thread starts

    // The intake's one state, and what was taken and not passed on yet, in order.
    mutable QMutex m_inboxMutex;
    Intake m_intake = Intake::Announcing;
    QStringList m_unlisted;    // files not in the list yet
    QStringList m_unannounced; // messages not announced yet (an empty file: activation only)
    bool m_deliveryQueued = false;
    // The listening thread's dispatcher while the thread runs, to wake it; whether it must stop
    // reading (an end is under way), and whether it has.
    QAbstractEventDispatcher *m_listenerDispatcher = nullptr;
    bool m_stopReading = false;
    bool m_readingStopped = false;
    QWaitCondition m_readingChanged;

    int m_peerTimeoutMs = kDefaultPeerTimeoutMs;
    int m_listenCheckMs = kDefaultListenCheckMs;
};
