// The application's one persistent play list: local media files, a current item and a playback mode.
#pragma once

#include "core/DeferredFileWriter.h"
#include "player/PlaylistFile.h"

#include <QAbstractListModel>
#include <QBasicTimer>
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

class PlaylistModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QUrl currentFileUrl READ currentFileUrl NOTIFY currentFileUrlChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentFileUrlChanged)
    Q_PROPERTY(QString currentSourcePath READ currentSourcePath NOTIFY currentFileUrlChanged)
    Q_PROPERTY(int playbackMode READ playbackMode WRITE setPlaybackMode NOTIFY playbackModeChanged)

public:
    enum PlaylistRoles {
        TitleRole = Qt::UserRole + 1,
        MetaRole,
        TagRole,
        SourcePathRole,
    };
    Q_ENUM(PlaylistRoles)

    enum PlaybackMode {
        SinglePlayback = 0,
        SequentialPlayback = 1,
        ListLoopPlayback = 2,
        SingleLoopPlayback = 3,
        ShuffleLoopPlayback = 4,
    };
    Q_ENUM(PlaybackMode)

    enum CurrentRemovalPolicy {
        AdvanceToNextItem = 0,
        StopPlayback = 1,
    };
    Q_ENUM(CurrentRemovalPolicy)

    // title, meta, tag, sourcePath: the entry as the file stores it.
    using PlaylistItem = PlaylistEntry;

    explicit PlaylistModel(QObject *parent = nullptr);
    ~PlaylistModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int currentIndex() const { return m_currentIndex; }
    int count() const { return m_items.size(); }
    QUrl currentFileUrl() const;
    QString currentTitle() const;
    QString currentSourcePath() const;
    int playbackMode() const { return m_playbackMode; }

    Q_INVOKABLE int addFile(const QUrl &fileUrl, const QString &title = QString(), bool makeCurrent = true);
    // handedOver: the files come from the command line or another start of the program, as a
    // desktop hands them to the program it lists for their type, and were judged so
    // (judgeFiles); a file whose name carries a type the program claims is taken then too when
    // that judgement took it, as its answer is delivered (filesJudged): the type is the MIME
    // database's word (media::hasClaimedMimeType), which its worker asked, never the GUI thread.
    Q_INVOKABLE void addFiles(const QVariantList &fileUrls, bool preserveCurrent = true,
                              bool handedOver = false);
    Q_INVOKABLE void clear();
    Q_INVOKABLE bool removeAt(int index);
    Q_INVOKABLE bool activateIndex(int index);
    Q_INVOKABLE bool activateNext();
    Q_INVOKABLE bool activatePrevious();
    // Has every entry's file looked at on a worker; the rows whose files are gone leave the list
    // when the answer comes (missingFilesPruned), the current one excepted. A file whose storage
    // is away (app::FilePresence) is not gone: its entry stays. Returns how many left at once:
    // none, since the window never waits for a file system (a share that went away holds a look
    // at it for as long as it likes). While a look is under way, more calls only ask for one more
    // after it.
    Q_INVOKABLE int pruneMissingFiles();
    // Whether a look at the disk that the list asked for has not answered yet.
    Q_INVOKABLE bool isLookingAtFiles() const;
    // Whether the last file made current (addFiles) was handed over and waits for its disk's
    // answer before it becomes current: the current file stays what it was meanwhile.
    Q_INVOKABLE bool currentAwaitsLook() const;
    Q_INVOKABLE bool alignCurrentIndexToFile(const QUrl &fileUrl);
    Q_INVOKABLE bool advanceForPlaybackCompletion();
    Q_INVOKABLE bool advanceForPlaybackCompletionFromFile(const QUrl &fileUrl);
    Q_INVOKABLE bool containsFile(const QUrl &fileUrl) const;
    Q_INVOKABLE bool isSupportedFileUrl(const QUrl &fileUrl) const;
    // Why an opened file cannot be played: "missing", "encoding" (it exists, but its name is not
    // valid in the system's encoding, so no file API of Qt reaches it), "folder", "subtitle",
    // "unsupported" or "full"; empty when the list takes it. The user is told, so a refusal is
    // never silent. It asks the disk on the calling thread: the window asks judgeFiles instead.
    QString refusalReason(const QUrl &fileUrl, bool handedOver = false) const;
    // The part of refusalReason that depends on the file alone, not on the list ("full").
    static QString fileRefusalReason(const QUrl &fileUrl, bool handedOver);
    // The same for each of many files at once (a drop of thousands costs one call).
    QStringList refusalReasons(const QVariantList &fileUrls, bool handedOver = false) const;
    // The same judgement for files the user opens (a drop, a pick, a file handed over), with the
    // window never waiting for a disk: what only the disk can tell is asked on a worker of the
    // interactive lane. Returns the request's number; filesJudged answers each request, in the
    // order they were made, within kJudgementBoundMs whatever the disks do. A file whose disk has
    // not answered by then is taken by its name where the list takes the name (as a file handed
    // over is: listed, current only once its disk has said it is a file, and removed with
    // handedOverFilesRefused if its disk refuses it); one whose name the list would not take is
    // named with handedOverFilesRefused once its disk answers.
    Q_INVOKABLE int judgeFiles(const QVariantList &fileUrls, bool handedOver = false);
    static constexpr int kJudgementBoundMs = 1000;

    // The list takes at most this many entries, and no more than what keeps "playlist.ini"
    // within what its reader takes: a list is refused where it grows, never dropped at a start.
    static constexpr int kMaxEntries = 100000;

    // Files that later starts handed over, added and written with the list, before the page
    // exists to play them: the current item does not change. Their names are judged here, those
    // of the program's own formats at once; a name of another kind is taken if it carries a type
    // the program claims, which a worker asks the MIME database (it reads the user's data
    // folder), and the hand-over waits for that answer, the later ones behind it, so that the
    // list keeps the order the files came in. What only the disk can tell (fileRefusalReason:
    // missing, a folder, a device) is judged on a worker once they are listed, and a refused file
    // leaves the list when the answer comes; none of them plays before (addFiles). A file on a
    // disk that does not answer stays listed: the start that handed it over was told it was
    // taken, and the ends' last writes add those still waiting for their names' answer.
    void addHandedOverFiles(const QStringList &fileUrls);
    // The part of fileRefusalReason that the name alone decides: a file handed over that passes
    // it is listed, and stays listed whatever its disk does until the disk says otherwise.
    static bool nameTakenWhenHandedOver(const QString &sourcePath);

    // Every listed path in list order; the preview cache keeps exactly these files at quit.
    QStringList sourcePaths() const;

    // "playlist.ini" follows the list off the GUI thread, a moment after each change; this
    // returns once the last change is on the disk (at quit, before the process ends), a write
    // of it that failed having been tried once more.
    void flushSaves();
    // The quit's last save, before another program may take the list over: the writer takes no
    // change after what it was handed, which reaches the disk within timeoutMs (a write of it
    // that failed is tried once more). OnDisk when the file holds the list.
    app::DeferredFileWriter::Outcome finishSaves(int timeoutMs);
    // Waits at most timeoutMs for the changes handed to the writer so far to reach the disk, and
    // says whether they did. Callable from any thread (an end of the process that runs no
    // teardown): it reads nothing of the list.
    bool waitForHandedSaves(int timeoutMs) const;
    // For an end that runs no teardown, on any thread: the list's writer takes no later change,
    // its last write adds these files (handed over, not in the list yet) to the latest list after
    // those still waiting for their names' answer (addHandedOverFiles), and this waits at most
    // timeoutMs for the disk; true when it got there. Reads nothing else of the list.
    bool finishSavesWith(const QStringList &fileUrls, int timeoutMs);

    // "playlist.ini" in the application-data folder.
    static QString savedListPath();
    // The same end before any list exists: the files are added to the list on the disk at once.
    static bool addToSavedList(const QStringList &fileUrls);

    // The identity of a file in the list: absolute, forward slashes, empty when the URL names
    // no file. Plain paths handed over where a URL is expected are accepted too.
    static QString normalizedSourcePath(const QUrl &fileUrl);

public slots:
    void setCurrentIndex(int index);
    void setPlaybackMode(int mode);

signals:
    void currentIndexChanged();
    void countChanged();
    void currentFileUrlChanged();
    void playbackModeChanged();
    // The rows of files found gone by a look that pruneMissingFiles asked for have left the list.
    void missingFilesPruned(int count);
    // Files handed over and listed by their names that their look then refused, and files opened
    // whose disk refused them only past judgeFiles' bound, each {url, reason}: none of them is in
    // the list any more.
    void handedOverFilesRefused(const QVariantList &refused);
    // The answer to judgeFiles' request: one reason for each of fileUrls, as refusalReasons names
    // them ("" for a file the list takes), or null for a file whose disk is still asked about.
    // superseded: another file became current after the request was made, or the user asked for
    // the next entry; the latest choice stays current.
    void filesJudged(int request, const QVariantList &fileUrls, const QVariantList &reasons, bool superseded);

private:
    // An entry of a list QML hands over: a URL, or its text.
    static QUrl urlOfEntry(const QVariant &entry);
    // Collects the writes one operation asks for into a single one at its end: a search that
    // drops vanished entries or a prune would otherwise hand over a new file once per entry.
    class SaveBatch
    {
    public:
        explicit SaveBatch(PlaylistModel &model) : m_model(model) { ++m_model.m_saveBatchDepth; }
        ~SaveBatch()
        {
            if (--m_model.m_saveBatchDepth == 0 && m_model.m_savePending) {
                m_model.m_savePending = false;
                m_model.writeSettings();
            }
        }
        SaveBatch(const SaveBatch &) = delete;
        SaveBatch &operator=(const SaveBatch &) = delete;

    private:
        PlaylistModel &m_model;
    };

    static constexpr unsigned kLastPlaybackMode = ShuffleLoopPlayback;

    static QString fileNameFromPath(const QString &path);
    static QString baseNameFromFileName(const QString &fileName);
    static QString mediaTagFromPath(const QString &path);
    static bool isSupportedMediaFile(const QString &path);
    // A playable name, or, for a file handed over, a name of a claimed type. On a worker: the
    // MIME database reads the user's data folder.
    static bool takesFile(const QString &path, bool handedOver);
    // What the GUI thread takes by the name alone: a playable name, or, for a file handed over,
    // one a worker's word took (m_takenByJudgement).
    bool takesHere(const QString &path, bool handedOver) const;
    // A listed file handed over is taken without its disk, its own judgement under way or done: a
    // listed name was taken by its name when it joined the list, so the database is not asked.
    bool listedAndTakenByName(const QString &path) const;
    int addFile(const QUrl &fileUrl, const QString &title, bool makeCurrent, bool handedOver);

    // At least the bytes an entry takes in "playlist.ini", whatever its text.
    static qint64 savedBytesBound(const PlaylistItem &item);
    static PlaylistItem newItem(const QString &sourcePath, const QString &title);
    bool hasRoomFor(const PlaylistItem &item) const;
    static bool roomFor(int entries, qint64 bytesBound, const PlaylistItem &item);
    // Appends the files it takes that are not listed yet, as one block; returns the row of the
    // first file given that the list holds afterwards, or -1.
    int appendFiles(const QVariantList &fileUrls, bool handedOver);
    // The saved list's text with the files added that it lacks and has room for; null when it
    // lacks none of them. Text that only QSettings reads is read from the file at path.
    static QByteArray savedTextWith(const QByteArray &text, const QString &path, const QStringList &fileUrls);

    const PlaylistItem *currentItem() const;
    int rowOfPath(const QString &sourcePath) const;
    bool removeRowInternal(int index);
    // The search for the first entry whose file is there, from startRow on (wrapping round to
    // row 0 with wrap): a worker looks at the files in that order, and the entry it finds
    // becomes current when it answers; the gone ones it met leave the list, and those whose
    // storage is away are passed over and stay. true when it was asked. A search asked while one
    // runs takes its place. A disk that does not answer within kSearchBoundMs leaves the next
    // entry current unlooked-at: the player's failure to open it then moves on, as at any failing
    // file. replay: the search ending on the current entry plays it again.
    bool activateExistingItemFromIndex(int startRow, bool wrap, bool replay = false);
    void startSearch();
    struct SearchAnswer
    {
        quint64 serial = 0;
        QStringList gone;
        QString found;
    };
    void searchAnswered(const SearchAnswer &answer);
    void timerEvent(QTimerEvent *event) override;
    // The user (or what the player plays) chose the current entry: whatever earlier work was to
    // make an entry current when it answers (the search for the next entry, a hand-over waiting
    // for its disk) no longer does; a search's answer only takes out the gone files it met.
    void settlePendingMoves();
    // The entry a search under way will make current if its file is there, else the current one:
    // next and previous count from it, so that quick presses each move one entry on.
    int rowBeingMovedTo() const;
    // Whether earlier work will still make an entry current when it answers.
    bool movePending() const { return !m_searchSettled || !m_currentOnceJudged.isEmpty(); }
    // Makes the row current, as the list's own work decides (a search's answer or bound, a
    // hand-over's judgement); setCurrentIndex is the user's choice.
    void moveCurrentTo(int index);

    // The looks at the whole list: at most one pass at a time, on a worker, whatever a file system
    // does; what is asked while one runs waits for the next.
    void askForWholeLook();
    void startLook();
    // What a look at files found: the paths to leave the list, and of those the files handed over
    // that the disk refused ({url, reason}, as refusalReasons names them). On the GUI thread, once
    // a look has answered, the refused paths leave by their identity, wherever their rows are now
    // (the list may have changed meanwhile).
    struct LookAnswer
    {
        QStringList gone;
        QVariantList refusedHandOvers;
    };
    void lookAnswered(const LookAnswer &answer);
    // The files a hand-over listed by their names, judged whole (fileRefusalReason) on a worker of
    // their own; the one the page made current meanwhile becomes current when its disk takes it.
    void judgeHandOvers(const QStringList &paths);
    void handOversJudged(const QStringList &paths, const LookAnswer &answer);
    // A hand-over's names, kept in the order they came until the list takes them.
    struct HandOver
    {
        quint64 serial = 0;
        QStringList fileUrls;
        QStringList paths;
        QVector<bool> taken;  // by its name; those asked about once the worker has answered
        QVector<int> asked;   // the names only the MIME database can tell about
        bool answered = true; // the worker's word on the asked names has come
    };
    // Asks a worker of the interactive lane whether the hand-over's asked names carry a claimed
    // type; the answer reaches handedOverNamesJudged.
    void judgeHandedOverNames(const HandOver &handOver);
    void handedOverNamesJudged(quint64 serial, const QVector<bool> &taken);
    // Lists the hand-overs whose names are judged, from the first one on, up to one that waits.
    void listJudgedHandOvers();
    void listHandOver(const HandOver &handOver);
    // The files of the hand-overs still waiting, for the ends' last writes, on any thread.
    void oweWaitingHandOvers();
    QStringList owedHandOvers() const;
    // The last change of the list on the disk: the latest list, with these files handed over
    // added (those still waiting first).
    app::DeferredFileWriter::Finish finishAdding(const QStringList &fileUrls) const;

    // A request of judgeFiles until it is answered. The worker adds each file's reason to the
    // shared list as its disk answers, so that the bound takes what has been said by then.
    struct JudgedSoFar
    {
        std::mutex mutex;
        // Whether the list would take each file by its name alone, said before any disk is asked:
        // a type the program claims is known from the MIME database, which reads the user's data
        // folder, never on the GUI thread.
        QVector<bool> takenByName;
        QStringList reasons;
    };
    struct Judgement
    {
        int request = 0;
        QVariantList fileUrls;
        QStringList paths;
        // Listed when it was handed over: taken without its disk, while its own judgement lists it.
        QVector<bool> listedWhenTaken;
        bool handedOver = false;
        quint64 currentChanges = 0; // m_currentChanges when it was asked
        std::shared_ptr<JudgedSoFar> judged;
        bool settled = false;
        QVariantList reasons; // once settled
        // Past the bound: the files the disk had not answered for, and of those the ones listed by
        // their names meanwhile.
        QVector<int> unanswered;
        QStringList listedByName;
    };
    void judgementBounded(int request);
    void judgementAnswered(int request);
    void settleJudgement(Judgement &judgement);
    void deliverJudgements();
    // A change of the current file that an earlier opening made supersedes no later one.
    void keepLaterChoices(quint64 changesBefore);
    // Removes the rows of these paths, wherever they are now; returns how many. A look at the
    // disk leaves the current entry (Stays): the engine may still play it from the file it has
    // open, and taking the row out would stop that film and start another. It leaves once another
    // entry is current.
    enum class GoneCurrent { Stays, Leaves };
    int removeGonePaths(const QStringList &paths, GoneCurrent current = GoneCurrent::Leaves);
    void announceCurrentFile();

    // Every change to what the file stores (entries, mode, explicit flag) goes through here, once
    // the change is whole, and that alone asks for the write: no edit has to remember it. The
    // current row is not stored, so moving it writes nothing.
    void storedStateChanged()
    {
        ++m_storedRevision;
        saveUnsaved();
    }
    // Hands the list to the writer unless the disk holds it or is about to; inside a SaveBatch,
    // at the batch's end.
    void saveUnsaved();
    // Whether the list as it stands is on the disk or on its way there: handed to the writer
    // and not failed since.
    bool savedOrSaving() const;
    void writeSettings();
    void load();

    QVector<PlaylistItem> m_items;
    int m_currentIndex = -1;
    int m_playbackMode = SequentialPlayback;
    bool m_playbackModeExplicit = false;

    QSet<QString> m_listedPaths;  // mirrors m_items for constant-time duplicate tests
    qint64 m_savedBytesBound = 0; // the sum of savedBytesBound over m_items
    QByteArray m_foreignLines;    // other groups of the file, written back as they were read
    quint64 m_storedRevision = 0;
    quint64 m_submittedRevision = 0; // the revision last handed to the writer
    quint64 m_submittedChange = 0;   // the writer's number for that hand-over
    std::unique_ptr<app::DeferredFileWriter> m_writer;
    bool m_loadedWhole = true; // false until a list that lost something in loading is kept aside
    int m_saveBatchDepth = 0;
    bool m_savePending = false;

    QHash<QString, int> m_unjudged; // listed when handed over -> judgements of it under way
    int m_lastJudgement = 0;
    QList<Judgement> m_judgements;          // asked and not answered yet, in order
    QHash<int, Judgement> m_lateJudgements; // answered at the bound, their workers still asking
    // While a judgement's answer is delivered: the names its worker took, which the page adds then
    // (the type a name claims is the MIME database's word, read from the user's data folder);
    // while a hand-over is listed, those of its names the worker took.
    QSet<QString> m_takenByJudgement;
    QList<HandOver> m_handOvers; // handed over and not listed yet, in order
    quint64 m_lastHandOver = 0;
    mutable std::mutex m_owedMutex;
    QStringList m_owedHandOvers; // the files of m_handOvers, under m_owedMutex
    // Each change of the current file counts one, and so does each "next" the user asks for,
    // which changes it only once its search answers.
    quint64 m_currentChanges = 0;
    int m_judgementsRunning = 0;
    // The file handed over that the page made current before its disk answered; empty once it is
    // current, refused, or another file became current.
    QString m_currentOnceJudged;
    bool m_wholeLookWanted = false;
    bool m_lookRunning = false;
    // Set when the model goes: a pass under way stops at its next file.
    std::shared_ptr<std::atomic<bool>> m_lookAbandoned = std::make_shared<std::atomic<bool>>(false);

    static constexpr int kSearchBoundMs = 1000;
    QStringList m_searchOrder;   // the paths the wanted search looks at, in order
    bool m_searchReplay = false; // the wanted search plays the current entry again if it ends there
    // The search whose answer still counts (0: none): one left by a later move or choice stops
    // looking at the disk.
    std::shared_ptr<std::atomic<quint64>> m_searchWanted = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_searchSerial = 0;  // the wanted search; an answer to an older one only prunes
    quint64 m_searchStarted = 0; // the one whose job runs (or ran last)
    bool m_searchRunning = false;
    bool m_searchSettled = true; // the wanted search has activated its entry (answer or bound)
    QBasicTimer m_searchBound;
};
