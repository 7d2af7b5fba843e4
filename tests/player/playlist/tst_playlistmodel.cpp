// Play list model: normalisation, editing, removal, playback-mode advances and playlist.ini.
#include "GoneShare.h"
#include "SettingsText.h"
#include "TestSupport.h"
#include "core/AppPaths.h"
#include "player/PlaylistModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Resolves the scratch folder that holds every media file of a test. The ".keep" name only gives
// scratchPath a path inside the folder; absolutePath then drops it and leaves the folder itself.
QString mediaDir()
{
    return QFileInfo(tvxtest::scratchPath(QStringLiteral("media/.keep"))).absolutePath();
}

// Joins with a single '/' and no normalisation, so a name with a blank, such as "a b.mp4", keeps
// its blank in the path that the model is expected to list.
QString mediaPath(const QString &name)
{
    return mediaDir() + QLatin1Char('/') + name;
}

// A local file URL, the form the page hands the model for a file it opens.
QUrl mediaUrl(const QString &name)
{
    return QUrl::fromLocalFile(mediaPath(name));
}

// The list's settings file in the application's data folder. init removes it before each test, so
// any file found here was written during that test.
QString iniPath()
{
    return app::appDataFilePath(QStringLiteral("playlist.ini"));
}

// Every model a test made that is still alive: the file is read once their saves are on the disk.
QList<QPointer<PlaylistModel>> &liveModels()
{
    // A function-local static, built on first use. QPointer turns null when its model is
    // destroyed, so a model that went away is skipped rather than touched. Entries are not removed
    // when their model dies; failedWriteIsWrittenAgain takes one out by hand.
    static QList<QPointer<PlaylistModel>> models;
    return models;
}

void flushLiveModels()
{
    // qAsConst keeps the loop from detaching the static list. A null pointer here is a model
    // already destroyed, and its saves were finished when it went.
    for (const QPointer<PlaylistModel> &model : qAsConst(liveModels())) {
        if (model)
            model->flushSaves();
    }
}

QByteArray iniBytes()
{
    // Flushing first makes the bytes read below include every save a live model still had pending.
    // Without it, a read could come before a queued write and compare against stale content.
    flushLiveModels();
    QFile f(iniPath());
    // A file that is absent or cannot be opened gives an empty array, which tests treat as
    // "nothing saved".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The model under test with a model tester watching every change it makes.
std::unique_ptr<PlaylistModel> makeModel()
{
    // A new model reads the settings file when it is built, so pending saves of the other live
    // models must reach the disk first, or the reload would miss them.
    flushLiveModels(); // a second model loads what the first one saved
    auto model = std::make_unique<PlaylistModel>();
    // Registered so that iniBytes and the next makeModel flush its saves too.
    liveModels() << model.get();
    // The tester is parented to the model and dies with it. In QtTest mode any inconsistent signal
    // or row count the model reports fails the running test at once.
    new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 model.get());
    return model;
}

// Adds each name aside (the third argument false keeps the current row) and then sets the current
// row. A current of -1 leaves no current entry. A refused add fails the test; QVERIFY then returns
// from fill only, but the failure stays recorded.
void fill(PlaylistModel &model, const QStringList &names, int current)
{
    for (const QString &name : names)
        QVERIFY(model.addFile(mediaUrl(name), QString(), false) >= 0);
    model.setCurrentIndex(current);
}

// The list's looks at the disk have answered and what they found is applied.
bool settled(const PlaylistModel &model)
{
    // Waits up to 30 s for the model's checks of the disk to finish and be applied. It returns
    // false on a timeout, so callers wrap it in QVERIFY.
    return tvxtest::waitUntil([&model] { return !model.isLookingAtFiles(); }, 30000);
}

QStringList listedNames(const PlaylistModel &model)
{
    // File names only, in list order, so comparisons do not depend on the scratch folder's
    // location.
    QStringList names;
    for (const QString &path : model.sourcePaths())
        names << QFileInfo(path).fileName();
    return names;
}

QString currentName(const PlaylistModel &model)
{
    // An empty string when no entry is current, which the data tables write as "".
    return model.currentSourcePath().isEmpty() ? QString() : QFileInfo(model.currentSourcePath()).fileName();
}

QByteArray fileBytes(const QString &path)
{
    // Unlike iniBytes it flushes no live model first. It reads only what is already on the disk,
    // which is what the tests that hold a share or check a last save need, since a flush could
    // wait on that share.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The suite runs with the tests' preload shim, which holds the looks at a share (stat, open, ...)
// while a test says the share is gone: it starts itself again with the shim before main.
const bool kUnderShim = tvxtest::restartUnderPreloadShim(TVX_PRELOAD_SHIM);

using tvxtest::GoneShare;

// A list of a.mp4, the share's film.mp4 and two more, the first current and settled: a "next"
// from it searches through the share's entry.
std::unique_ptr<PlaylistModel> listPastTheShare(const QString &third, const QString &fourth)
{
    // Both callers first write film.mp4 into the share's folder or leave it out. Entries are added
    // aside so nothing becomes current until row 0 is set below.
    auto model = makeModel();
    for (const QUrl &url : {mediaUrl(QStringLiteral("a.mp4")), GoneShare::url(QStringLiteral("film.mp4")),
                            mediaUrl(third), mediaUrl(fourth)}) {
        // A refused add returns no model; callers QVERIFY the pointer.
        if (model->addFile(url, QString(), false) < 0)
            return nullptr;
    }
    model->setCurrentIndex(0);
    // The explicit move is needed because a conditional expression does not move a named local on
    // its own, and unique_ptr cannot be copied. An unsettled list also gives nullptr.
    return settled(*model) ? std::move(model) : nullptr;
}

// "next" from the first entry, until the search is held at the share's.
bool nextHeldAtTheShare(PlaylistModel &model, const GoneShare &share)
{
    // Short-circuits: when activateNext refuses, nothing waits. Otherwise it waits until at least
    // one look is held on the share, which shows that the search reached the share's entry.
    return model.activateNext() && tvxtest::waitUntil([&share] { return !share.held().isEmpty(); });
}

// The ticks of a 10 ms timer of the GUI thread: the longest gap between two, up to now.
using tvxtest::Heartbeat;

// As the page opens files: judged on a worker, those taken added as the answer is delivered, the
// latest choice kept (superseded); duringAnswer runs first, there. False when no answer came.
bool openAsThePage(PlaylistModel &model, const QVariantList &fileUrls, bool preserveCurrent, bool handedOver,
                   const std::function<void()> &duringAnswer = {})
{
    // Set only by the answer handler below, on the GUI thread. It is read through the wait's
    // lambda.
    bool answered = false;
    // The connection's context lives on this stack. When the function returns, its destruction
    // disconnects the lambda, which captures these locals by reference, before they go away.
    QObject context;
    // judgeFiles returns an id, and filesJudged echoes it back. Answers to other requests, such as
    // an earlier call's, are skipped below.
    const int request = model.judgeFiles(fileUrls, handedOver);
    QObject::connect(&model, &PlaylistModel::filesJudged, &context,
                     [&](int answer, const QVariantList &urls, const QVariantList &reasons, bool superseded) {
                         if (answer != request)
                             return;
                         if (duringAnswer)
                             duringAnswer();
                         // Only files with a valid, empty reason are taken. An invalid reason is a
                         // file whose disk has not answered yet:
                         // openingsAreAnsweredInOrderWithinTheBound sees exactly that for a file
                         // on the silent share.
                         QVariantList taken;
                         for (int index = 0; index < urls.size(); ++index) {
                             const QVariant reason = reasons.value(index);
                             if (reason.isValid() && reason.toString().isEmpty())
                                 taken << urls.at(index);
                         }
                         // A superseded answer forces the current entry to be kept, so a choice
                         // the user made after the request is not overridden by adding these
                         // files.
                         if (!taken.isEmpty())
                             model.addFiles(taken, preserveCurrent || superseded, handedOver);
                         answered = true;
                     });
    // False after 30 s without the answer to this request.
    return tvxtest::waitUntil([&answered] { return answered; }, 30000);
}

// The MIME database held: a look-up of it waits on the share that went away with the database's
// lock, as a worker's check of the user's data folder (XDG_DATA_HOME/mime) waits there when the
// home stops answering. Qt looks at that folder again at most every few seconds, whoever asks, so
// which call meets the folder is a matter of time; a call into the database waits either way.
class HeldMimeDatabase
{
public:
    // Returns once the look-up waits on the share, without running the GUI thread's events.
    HeldMimeDatabase()
        : m_lookUp([] { QMimeDatabase().mimeTypeForFile(GoneShare::path(QStringLiteral("held.oga"))); })
    {
        QElapsedTimer waited;
        waited.start();
        // Polls every 2 ms for up to 30 s on this thread only. m_held records whether the look-up
        // was seen held; a timeout leaves it false, and callers QVERIFY held().
        while (!(m_held = lookUpHeld()) && waited.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~HeldMimeDatabase()
    {
        // The release must come before the join. The look-up thread waits on the share, so joining
        // first would wait forever.
        m_share.release();
        m_lookUp.join();
    }
    bool held() const { return m_held; }
    // Still held: nobody has waited on the database until the hang catcher let the share go.
    bool stillHeld() const { return m_share.stalled(); }
    // The held looks that were made on the GUI thread. Tests expect none.
    QStringList heldOnGuiThread() const { return m_share.held(true); }
    void release() { m_share.release(); }

private:
    bool lookUpHeld() const
    {
        // A held look counts as the database's only when its line names this probe file, so looks
        // held for other reasons do not satisfy the constructor's wait.
        const QString probe = GoneShare::path(QStringLiteral("held.oga"));
        const QStringList held = m_share.held();
        return std::any_of(held.cbegin(), held.cend(),
                           [&probe](const QString &line) { return line.contains(probe); });
    }

    GoneShare m_share; // gone before the look-up starts, and let go before it is joined
    std::thread m_lookUp;
    bool m_held = false;
};

// What became of the folder of a listed file.
enum class StorageState {
    Deleted,       // the file was removed; the folder holds others
    FolderGone,    // the folder went with the file
    FolderEmptied, // the folder is there and empty
    FolderFails,   // every look inside the folder fails with EIO
};

// A folder that stands for a share or stick that fails rather than holds: the preload shim fails
// every look-up inside it with EIO.
QString failingShareFolder()
{
    // Computed once and kept for the whole run. initTestCase writes other.mp4 into it and exports
    // its path for the shim, which is what makes every look inside this folder fail.
    static const QString named =
        QFileInfo(tvxtest::scratchPath(QStringLiteral("share-failing/.keep"))).absolutePath();
    return named;
}

// What the user does while the search for the next entry waits on a share.
enum class LaterChoice {
    // Acted out in laterChoiceWinsOverHeldSearch with the list a.mp4, film.mp4 (on the share),
    // b.mp4, c.mp4: a panel pick of row 3, the page setting row 2, previous, two more nexts,
    // opening e.mkv, a hand-over of d.mp3, and two nexts followed by a.mp4's end.
    PanelPick,
    PageSetsRow,
    Previous,
    TwoMoreNexts,
    FileOpened,
    HandOver,
    TwoMoreNextsThenLeftFilmEnds,
};

// What meets the MIME database while it is held.
enum class MimeHeldStep {
    HandOver,         // a later start hands the files over
    PageAddsJudged,   // the page adds the files the judgement took, as its answer comes
    PageOpensListed,  // the page opens again a file handed over and listed
    QuitWhileWaiting, // the quit's last save, the hand-over waiting for its names
    EndWhileWaiting,  // an end that runs no teardown, the same
};

// What shareThatWentAway does once the share is gone. The three advances run the same call and
// differ only in the playback mode their row sets. EndsWrite does nothing before the last write.
enum class HeldAction {
    PanelOpens,
    PanelStaysOpen,
    Next,
    SequentialAdvance,
    ListLoopAdvance,
    ShuffleAdvance,
    HandOff,
    EndsWrite,
};

// Counts the times "playlist.ini" is replaced (every writer of it writes a new file and renames it
// over the old one), whoever writes it.
class FileWriteCounter
{
public:
    // Watches the file's folder rather than the file, since a rename over it replaces the inode a
    // watch on the file would follow. IN_NONBLOCK lets take() drain the queue without blocking
    // once it is empty.
    explicit FileWriteCounter(const QString &path)
        : m_name(QFile::encodeName(QFileInfo(path).fileName())),
          m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // When inotify_init1 fails, ok() reports it and take() always returns 0, because a read on
        // -1 fails.
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                IN_MOVED_TO);
    }
    ~FileWriteCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // The writes since the last call.
    int take()
    {
        int writes = 0;
        // Aligned as an inotify_event, so the casts below read properly aligned events.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return writes;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Only events inside a watched folder carry a name (len > 0). The name is
                // NUL-padded to len bytes, and comparing a QByteArray with a const char* stops at
                // the first NUL, so padding does not spoil the match. Renames of other files in
                // the folder are skipped.
                if (event->len > 0 && m_name == event->name)
                    ++writes;
                // Each event takes its fixed header plus len name bytes; stepping by this sum
                // reaches the next event packed in the buffer.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd;
};

QVector<PlaylistEntry> entriesOf(const PlaylistModel &model)
{
    // Reads the four roles per row in the field order of PlaylistEntry (title, meta, tag,
    // sourcePath), the same order writesOnlyWhatChanged uses when it builds entries for the
    // settings text.
    QVector<PlaylistEntry> entries;
    for (int row = 0; row < model.count(); ++row) {
        const QModelIndex index = model.index(row);
        entries << PlaylistEntry{index.data(PlaylistModel::TitleRole).toString(),
                                 index.data(PlaylistModel::MetaRole).toString(),
                                 index.data(PlaylistModel::TagRole).toString(),
                                 index.data(PlaylistModel::SourcePathRole).toString()};
    }
    return entries;
}

// An entry as one line of text, so lists of entries compare and print as text.
QStringList entryLines(const PlaylistModel &model)
{
    QStringList lines;
    for (const PlaylistEntry &entry : entriesOf(model))
        lines << QStringList{entry.title, entry.meta, entry.tag, entry.sourcePath}.join(QLatin1Char('|'));
    return lines;
}

// Counts the log lines that hold a text while it lives, whichever thread writes them.
class WarningCounter
{
public:
    // Everything is static because a Qt message handler is a plain function pointer with no object
    // behind it. Only one counter should live at a time, since a second would replace the text,
    // zero the count and chain onto the first.
    explicit WarningCounter(const QString &text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_text = text;
        s_count = 0;
        // qInstallMessageHandler returns the handler that was installed before, which is chained
        // to and reinstalled by the destructor.
        s_previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter() { qInstallMessageHandler(s_previous); }
    WarningCounter(const WarningCounter &) = delete;
    WarningCounter &operator=(const WarningCounter &) = delete;
    int count() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_count;
    }

private:
    // May run on any thread that logs, hence the mutex. The lock covers only the match and the
    // count. It is released before the previous handler prints, so that handler runs outside the
    // lock.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            if (message.contains(s_text))
                ++s_count;
        }
        s_previous(type, context, message);
    }
    static inline std::mutex s_mutex;
    static inline QString s_text;
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

// The operations of the list, each as the page calls it.
enum class ListOperation {
    ChangeRow,
    SameRow,
    ActivateCurrent,
    ActivateOther,
    Next,
    Previous,
    AdvanceSequential,
    ReplayCurrent,
    SameMode,
    OtherMode,
    FirstModeChoice,
    AddNew,
    AddListed,
    AddNewAside,
    AddFiles,
    AddFilesKeepingCurrent,
    AddFilesHandedOver,
    AddFilesHandedOverKeepingCurrent,
    AddOnlyListedFiles,
    Remove,
    RemoveOther,
    RemoveOutside,
    Clear,
    Prune,
    PruneNothing,
    NextOverVanished,
    AdvanceOverVanished,
    ShuffleAdvancePrunes,
    AdvanceFromOtherFile,
    AdvanceFromOtherFileOverVanished,
};

void perform(PlaylistModel &model, ListOperation operation)
{
    switch (operation) {
    // Row 2 is c.mp4, an actual move when b.mp4 is current.
    case ListOperation::ChangeRow:
        model.setCurrentIndex(2);
        break;
    case ListOperation::SameRow:
        model.setCurrentIndex(model.currentIndex());
        break;
    case ListOperation::ActivateCurrent:
        model.activateIndex(model.currentIndex());
        break;
    case ListOperation::ActivateOther:
        model.activateIndex(0);
        break;
    case ListOperation::Next:
        model.activateNext();
        break;
    case ListOperation::Previous:
        model.activatePrevious();
        break;
    // The same call serves both values. Whether it moves on or replays is decided by the playback
    // mode that the row sets: sequential for AdvanceSequential, single loop for ReplayCurrent.
    case ListOperation::AdvanceSequential:
    case ListOperation::ReplayCurrent:
        model.advanceForPlaybackCompletionFromFile(model.currentFileUrl());
        break;
    case ListOperation::SameMode:
        model.setPlaybackMode(model.playbackMode());
        break;
    case ListOperation::OtherMode:
        model.setPlaybackMode(PlaylistModel::ShuffleLoopPlayback);
        break;
    case ListOperation::FirstModeChoice:
        model.setPlaybackMode(PlaylistModel::SequentialPlayback);
        break;
    case ListOperation::AddNew:
        // The two-argument form, whose default makes the file current, unlike AddNewAside.
        model.addFile(mediaUrl(QStringLiteral("d.mp3")));
        break;
    case ListOperation::AddListed:
        model.addFile(mediaUrl(QStringLiteral("c.mp4")));
        break;
    case ListOperation::AddNewAside:
        model.addFile(mediaUrl(QStringLiteral("d.mp3")), QString(), false);
        break;
    // 1,000 new names plus a.mp4, which is already listed: 1,001 URLs that must give a single
    // write. The bulk files are never created on the disk.
    case ListOperation::AddFiles: {
        QVariantList urls;
        for (int i = 0; i < 1000; ++i)
            urls << mediaUrl(QStringLiteral("bulk %1.mp4").arg(i));
        urls << mediaUrl(QStringLiteral("a.mp4"));
        model.addFiles(urls, false);
        break;
    }
    case ListOperation::AddFilesKeepingCurrent:
        model.addFiles({mediaUrl(QStringLiteral("d.mp3")), mediaUrl(QStringLiteral("e.mkv"))}, true);
        break;
    case ListOperation::AddFilesHandedOver:
    case ListOperation::AddFilesHandedOverKeepingCurrent:
        // tone.opus is of a type the program claims but does not play by name, so only a
        // handed-over opening takes it (see refusalReason_data). It is written here because init
        // creates only kMediaNames.
        tvxtest::writeFile(mediaPath(QStringLiteral("tone.opus")), "x");
        // A QVERIFY failure returns from perform, and writesOnlyWhatChanged then continues with a
        // failure already recorded.
        QVERIFY(openAsThePage(model,
                              {mediaUrl(QStringLiteral("tone.opus")), mediaUrl(QStringLiteral("d.mp3"))},
                              operation == ListOperation::AddFilesHandedOverKeepingCurrent, true));
        break;
    case ListOperation::AddOnlyListedFiles:
        model.addFiles({mediaUrl(QStringLiteral("b.mp4")), mediaUrl(QStringLiteral("a.mp4"))}, true);
        break;
    case ListOperation::Remove:
        model.removeAt(1);
        break;
    case ListOperation::RemoveOther:
        model.removeAt(0);
        break;
    case ListOperation::RemoveOutside:
        // Row 7 lies past the three listed rows, so removeAt must refuse and write nothing.
        model.removeAt(7);
        break;
    case ListOperation::Clear:
        model.clear();
        break;
    case ListOperation::Prune:
        // Both files are deleted on the disk first, so the prune finds them gone from a folder
        // that still holds other files.
        QFile::remove(mediaPath(QStringLiteral("b.mp4")));
        QFile::remove(mediaPath(QStringLiteral("c.mp4")));
        model.pruneMissingFiles();
        break;
    case ListOperation::PruneNothing:
        model.pruneMissingFiles();
        break;
    case ListOperation::NextOverVanished:
        QFile::remove(mediaPath(QStringLiteral("c.mp4")));
        model.activateNext();
        break;
    case ListOperation::AdvanceOverVanished:
        QFile::remove(mediaPath(QStringLiteral("c.mp4")));
        model.advanceForPlaybackCompletion();
        break;
    case ListOperation::ShuffleAdvancePrunes:
        // With b.mp4 current under shuffle, the only other entries vanish, so the draw meets
        // vanished files and prunes on the way.
        QFile::remove(mediaPath(QStringLiteral("a.mp4")));
        QFile::remove(mediaPath(QStringLiteral("c.mp4")));
        model.advanceForPlaybackCompletion();
        break;
    case ListOperation::AdvanceFromOtherFile:
        // a.mp4 is row 0 while b.mp4 is current. The advance counts from the finished file, not
        // from the current row.
        model.advanceForPlaybackCompletionFromFile(mediaUrl(QStringLiteral("a.mp4")));
        break;
    case ListOperation::AdvanceFromOtherFileOverVanished:
        QFile::remove(mediaPath(QStringLiteral("b.mp4")));
        model.advanceForPlaybackCompletionFromFile(mediaUrl(QStringLiteral("a.mp4")));
        break;
    }
}

// Every test starts with exactly these six files, rewritten by init. "a b.mp4" covers names with a
// blank in URL and path forms.
const QStringList kMediaNames{QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4"),
                              QStringLiteral("d.mp3"), QStringLiteral("e.mkv"), QStringLiteral("a b.mp4")};

} // namespace

// Lets QTest::addColumn and QFETCH carry these enum types as row data.
Q_DECLARE_METATYPE(ListOperation)
Q_DECLARE_METATYPE(HeldAction)
Q_DECLARE_METATYPE(StorageState)
Q_DECLARE_METATYPE(LaterChoice)
Q_DECLARE_METATYPE(MimeHeldStep)

class PlaylistModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Fails the whole suite when the process did not restart under the shim; without it, the
        // GoneShare and failing-folder tests would not hold anything.
        QVERIFY2(kUnderShim, "the suite did not start again with the preload shim");
        tvxtest::initTestProcess();
        GoneShare::describe();
        // Were its looks not failing, the share would answer with a file beside the listed one.
        tvxtest::writeFile(failingShareFolder() + QStringLiteral("/other.mp4"), "x");
        qputenv("TVX_SHIM_FAILING_SHARE_DIR", QFile::encodeName(failingShareFolder()));
    }

    void init()
    {
        // Runs before every test function and data row. Flushing first stops a pending save of an
        // earlier model from landing after the file is removed below.
        flushLiveModels();
        QFile::remove(iniPath());
        // Some tests put a folder where the settings file belongs; this removes that folder too.
        QDir(iniPath()).removeRecursively();
        QDir(mediaDir()).removeRecursively();
        for (const QString &name : kMediaNames)
            tvxtest::writeFile(mediaPath(name), "x");
        // The relative URL forms in urlFormsCollapseToOneEntry and addFilesCurrentHandling are
        // resolved against the working folder, so it must be the media folder.
        QDir::setCurrent(mediaDir());
    }

    void rolesAndData()
    {
        auto model = makeModel();
        // No current row is set, so the next add is checked on its own for its row number (1) and
        // its title.
        fill(*model, {QStringLiteral("clip.one.mp4")}, -1);
        QCOMPARE(model->addFile(mediaUrl(QStringLiteral("d.mp3")), QStringLiteral("  My Song  "), false), 1);

        const QHash<int, QByteArray> roles = model->roleNames();
        // Exactly four roles. 257 to 260 are Qt::UserRole + 1 to + 4, and their names are what QML
        // reads.
        QCOMPARE(roles.size(), 4);
        QCOMPARE(roles.value(257), QByteArray("title"));
        QCOMPARE(roles.value(258), QByteArray("meta"));
        QCOMPARE(roles.value(259), QByteArray("tag"));
        QCOMPARE(roles.value(260), QByteArray("sourcePath"));

        const QModelIndex video = model->index(0);
        // Only the last suffix is cut: "clip.one.mp4" gives the title "clip.one", while meta keeps
        // the full file name.
        QCOMPARE(video.data(PlaylistModel::TitleRole).toString(), QStringLiteral("clip.one"));
        QCOMPARE(video.data(PlaylistModel::MetaRole).toString(), QStringLiteral("clip.one.mp4"));
        QCOMPARE(video.data(PlaylistModel::TagRole).toString(), QStringLiteral("VIDEO"));
        QCOMPARE(video.data(PlaylistModel::SourcePathRole).toString(),
                 mediaPath(QStringLiteral("clip.one.mp4")));
        const QModelIndex audio = model->index(1);
        // The given title is trimmed, so "  My Song  " becomes "My Song".
        QCOMPARE(audio.data(PlaylistModel::TitleRole).toString(), QStringLiteral("My Song"));
        QCOMPARE(audio.data(PlaylistModel::TagRole).toString(), QStringLiteral("AUDIO"));
        // The model answers only its own roles. DisplayRole, a row past the end (row 2 of 2) and
        // children of a row give nothing, since the list is flat.
        QVERIFY(!video.data(Qt::DisplayRole).isValid());
        QVERIFY(!model->index(2).data(PlaylistModel::TitleRole).isValid());
        QCOMPARE(model->rowCount(video), 0);
    }

    void refusedUrlsChangeNothing_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("empty url") << QUrl();
        QTest::newRow("blank text") << QUrl(QStringLiteral("   "));
        QTest::newRow("not playable") << mediaUrl(QStringLiteral("notes.txt"));
        QTest::newRow("no extension") << mediaUrl(QStringLiteral("clip"));
        // A trailing slash gives a URL that names a folder, with no file name at all.
        QTest::newRow("folder-like") << QUrl::fromLocalFile(mediaDir() + QLatin1Char('/'));
    }
    void refusedUrlsChangeNothing()
    {
        QFETCH(QUrl, url);
        auto model = makeModel();
        QSignalSpy countSpy(model.get(), &PlaylistModel::countChanged);
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        // Refused in every form: not added, not supported, not listed, and not alignable.
        QCOMPARE(model->addFile(url), -1);
        QVERIFY(!model->isSupportedFileUrl(url));
        QVERIFY(!model->containsFile(url));
        QVERIFY(!model->alignCurrentIndexToFile(url));
        QCOMPARE(model->count(), 0);
        QCOMPARE(countSpy.count(), 0);
        QCOMPARE(fileSpy.count(), 0);
        // init removed the file, so any save, even of an unchanged empty list, would make it exist
        // again.
        model->flushSaves();
        QVERIFY(!QFileInfo::exists(iniPath()));
    }

    // Every form of the same file collapses to one entry with one identity.
    void urlFormsCollapseToOneEntry_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("expected");
        const QString a = mediaPath(QStringLiteral("a.mp4"));
        const QString blank = mediaPath(QStringLiteral("a b.mp4"));
        QTest::newRow("local file url") << QUrl::fromLocalFile(a) << a;
        QTest::newRow("file:/// text") << QUrl(QStringLiteral("file://") + a) << a;
        QTest::newRow("file:/ text") << QUrl(QStringLiteral("file:") + a) << a;
        QTest::newRow("plain absolute path") << QUrl(a) << a;
        QTest::newRow("padded plain path") << QUrl(QStringLiteral("  ") + a + QStringLiteral("  ")) << a;
        // A bare name resolves against the working folder that init set to the media folder.
        QTest::newRow("relative plain path") << QUrl(QStringLiteral("a.mp4")) << a;
        QTest::newRow("relative local file") << QUrl::fromLocalFile(QStringLiteral("./a.mp4")) << a;
        QTest::newRow("dot-dot segment")
            << QUrl::fromLocalFile(mediaDir() + QStringLiteral("/sub/../a.mp4")) << a;
        QTest::newRow("doubled slash") << QUrl::fromLocalFile(mediaDir() + QStringLiteral("//a.mp4")) << a;
        QTest::newRow("percent-encoded blank")
            << QUrl(QStringLiteral("file://") + mediaDir() + QStringLiteral("/a%20b.mp4")) << blank;
        QTest::newRow("plain path with blank") << QUrl(blank) << blank;
    }
    void urlFormsCollapseToOneEntry()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, expected);
        QCOMPARE(PlaylistModel::normalizedSourcePath(url), expected);

        auto model = makeModel();
        // The canonical form is listed first. Every other form must then be found in the list and
        // must not be added again.
        QCOMPARE(model->addFile(QUrl::fromLocalFile(expected)), 0);
        QVERIFY(model->containsFile(url));
        // Adding a listed file returns its existing row and leaves its title alone: the title
        // stays the file's complete base name, not "ignored title".
        QCOMPARE(model->addFile(url, QStringLiteral("ignored title")), 0);
        QCOMPARE(model->count(), 1);
        QCOMPARE(model->index(0).data(PlaylistModel::TitleRole).toString(),
                 QFileInfo(expected).completeBaseName());
        QCOMPARE(model->currentFileUrl(), QUrl::fromLocalFile(expected));
    }

    void addingListedFile()
    {
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 0);
        QSignalSpy rowsSpy(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);

        // Saves are flushed and the file deleted, so that a save caused by the adds below would
        // show as a new file.
        flushLiveModels();
        QFile::remove(iniPath());
        // A listed file added aside returns its row (1), changes nothing, and saves nothing.
        QCOMPARE(model->addFile(mediaUrl(QStringLiteral("b.mp4")), QString(), false), 1);
        model->flushSaves();
        QVERIFY2(!QFileInfo::exists(iniPath()), "no change, so no save");
        QCOMPARE(model->currentIndex(), 0);

        // Making a listed file current announces the new file once. The current row is not part of
        // the saved file (persistenceRoundTrip reloads with no current row), so still nothing is
        // written.
        QCOMPARE(model->addFile(mediaUrl(QStringLiteral("b.mp4")), QString(), true), 1);
        QCOMPARE(model->currentIndex(), 1);
        QCOMPARE(fileSpy.count(), 1);
        model->flushSaves();
        QVERIFY2(!QFileInfo::exists(iniPath()), "the current row is not stored, so no save");

        QCOMPARE(model->addFile(mediaUrl(QStringLiteral("b.mp4")), QString(), true), 1);
        QCOMPARE(fileSpy.count(), 1); // already current: not announced again
        QCOMPARE(rowsSpy.count(), 0);
    }

    void addFilesCurrentHandling_data()
    {
        QTest::addColumn<bool>("preserve");
        QTest::addColumn<int>("initialCurrent");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("expectedCurrent");
        QTest::addColumn<int>("announcements");
        QTest::addColumn<int>("expectedCount");
        // The list always starts as a.mp4, b.mp4 with the given current row, and entries are
        // appended after them. For example, "first playable is listed" starts with b.mp4 current;
        // notes.txt is refused and a.mp4 is already listed, so only c.mp4 is new (3 entries), and
        // a.mp4, the first playable, becomes current with one announcement.
        QTest::newRow("preserve keeps current")
            << true << 0 << QStringList{"c.mp4", "d.mp3"} << "a.mp4" << 0 << 4;
        QTest::newRow("preserve without current plays first")
            << true << -1 << QStringList{"c.mp4", "d.mp3"} << "c.mp4" << 1 << 4;
        QTest::newRow("replace plays first new")
            << false << 0 << QStringList{"c.mp4", "d.mp3"} << "c.mp4" << 1 << 4;
        QTest::newRow("first playable is listed")
            << false << 1 << QStringList{"notes.txt", "a.mp4", "c.mp4"} << "a.mp4" << 1 << 3;
        QTest::newRow("first playable already current")
            << false << 0 << QStringList{"notes.txt", "a.mp4", "c.mp4"} << "a.mp4" << 0 << 3;
        // Nothing playable: no entry is added and the current a.mp4 stays, with no announcement.
        QTest::newRow("nothing playable") << false << 0 << QStringList{"notes.txt"} << "a.mp4" << 0 << 2;
        // Three forms of c.mp4 in one batch make one entry, so the count is 3.
        QTest::newRow("duplicates inside the batch")
            << false << -1 << QStringList{"c.mp4", "./c.mp4", "c.mp4"} << "c.mp4" << 1 << 3;
    }
    void addFilesCurrentHandling()
    {
        QFETCH(bool, preserve);
        QFETCH(int, initialCurrent);
        QFETCH(QStringList, entries);
        QFETCH(QString, expectedCurrent);
        QFETCH(int, announcements);
        QFETCH(int, expectedCount);
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, initialCurrent);
        QVariantList urls;
        for (const QString &name : entries)
            urls << QVariant(QUrl::fromLocalFile(name)); // relative: resolved against the media folder
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        model->addFiles(urls, preserve);
        QCOMPARE(currentName(*model), expectedCurrent);
        QCOMPARE(fileSpy.count(), announcements);
        QCOMPARE(model->count(), expectedCount);
    }

    void addFilesAcceptsTextEntries()
    {
        auto model = makeModel();
        // A URL as text, a plain path, and an int that is neither. The int is skipped, and the
        // first taken entry becomes current.
        model->addFiles(
            {mediaUrl(QStringLiteral("a.mp4")).toString(), mediaPath(QStringLiteral("b.mp4")), 42}, false);
        QCOMPARE(listedNames(*model), (QStringList{"a.mp4", "b.mp4"}));
        QCOMPARE(model->currentIndex(), 0);
    }

    // A batch writes the file once at its end, with what the one-by-one road would have written.
    void addFilesWritesOnceWithFinalContent()
    {
        const QStringList names{"a.mp4", "b.mp4", "c.mp4", "d.mp3", "e.mkv"};
        QByteArray oneByOne;
        {
            // The reference content: five adds one by one, then row 0 current, as the batch below
            // ends.
            auto model = makeModel();
            for (const QString &name : names)
                model->addFile(mediaUrl(name), QString(), false);
            model->setCurrentIndex(0);
            oneByOne = iniBytes();
        }
        flushLiveModels();
        QFile::remove(iniPath());

        auto model = makeModel();
        // a.mp4 is listed before the batch, so the batch finds it listed and adds only the other
        // four, ending with the same list as the reference.
        fill(*model, {QStringLiteral("a.mp4")}, -1);
        const QByteArray before = iniBytes();
        QVERIFY(!before.isEmpty());
        QList<QByteArray> seenDuringBatch;
        // Each read during the batch flushes the model's saves. Seeing the content from before the
        // batch proves nothing was written mid-batch, even when a flush was asked for.
        connect(model.get(), &QAbstractItemModel::rowsInserted, this, [&] { seenDuringBatch << iniBytes(); });
        QVariantList urls;
        for (const QString &name : names)
            urls << mediaUrl(name);
        model->addFiles(urls, false);

        // One rowsInserted signal means the four new rows were inserted as a single block.
        QCOMPARE(seenDuringBatch.size(), 1); // one block of rows
        for (const QByteArray &seen : qAsConst(seenDuringBatch))
            QCOMPARE(seen, before);
        QCOMPARE(iniBytes(), oneByOne);
    }

    // Each operation writes the file once when what it stores changed and never otherwise, and
    // leaves on the disk exactly what QSettings would write for the list that results. What it
    // wrote is there once flushSaves returns: a second model over the same folder reads the
    // list the first one holds.
    void writesOnlyWhatChanged_data()
    {
        QTest::addColumn<ListOperation>("operation");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("modeChosen");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("writes");
        const auto row = [](const char *name, ListOperation operation, int writes,
                            int mode = PlaylistModel::SequentialPlayback, bool modeChosen = true) {
            QTest::newRow(name) << operation << mode << modeChosen << 1 << writes;
        };
        const auto rowWithoutCurrent = [](const char *name, ListOperation operation, int writes) {
            QTest::newRow(name) << operation << int(PlaylistModel::SequentialPlayback) << true << -1
                                << writes;
        };
        row("another row", ListOperation::ChangeRow, 0);
        row("the same row", ListOperation::SameRow, 0);
        row("play the current row again", ListOperation::ActivateCurrent, 0);
        row("activate another row", ListOperation::ActivateOther, 0);
        row("next", ListOperation::Next, 0);
        row("previous", ListOperation::Previous, 0);
        row("advance at the end of a file", ListOperation::AdvanceSequential, 0);
        row("replay in single loop", ListOperation::ReplayCurrent, 0, PlaylistModel::SingleLoopPlayback);
        row("the mode it has", ListOperation::SameMode, 0);
        row("another mode", ListOperation::OtherMode, 1);
        // The stored mode is the default but not marked as chosen. Setting the same value then
        // still changes the stored "explicit" flag, so it writes once.
        row("first choice of the default mode", ListOperation::FirstModeChoice, 1,
            PlaylistModel::SequentialPlayback, false);
        row("add a file", ListOperation::AddNew, 1);
        rowWithoutCurrent("add a file, no current row", ListOperation::AddNew, 1);
        row("add a file aside", ListOperation::AddNewAside, 1);
        rowWithoutCurrent("add a file aside, no current row", ListOperation::AddNewAside, 1);
        row("add a listed file", ListOperation::AddListed, 0);
        row("add 1,001 files at once", ListOperation::AddFiles, 1);
        rowWithoutCurrent("add 1,001 files at once, no current row", ListOperation::AddFiles, 1);
        row("add files keeping the current row", ListOperation::AddFilesKeepingCurrent, 1);
        rowWithoutCurrent("add files keeping the current row, no current row",
                          ListOperation::AddFilesKeepingCurrent, 1);
        row("add handed-over files", ListOperation::AddFilesHandedOver, 1);
        rowWithoutCurrent("add handed-over files, no current row", ListOperation::AddFilesHandedOver, 1);
        row("add handed-over files keeping the current row", ListOperation::AddFilesHandedOverKeepingCurrent,
            1);
        rowWithoutCurrent("add handed-over files keeping the current row, no current row",
                          ListOperation::AddFilesHandedOverKeepingCurrent, 1);
        row("add only listed files", ListOperation::AddOnlyListedFiles, 0);
        rowWithoutCurrent("add only listed files, no current row", ListOperation::AddOnlyListedFiles, 0);
        row("remove the current row", ListOperation::Remove, 1);
        row("remove another row", ListOperation::RemoveOther, 1);
        rowWithoutCurrent("remove a row, no current row", ListOperation::Remove, 1);
        row("remove outside the list", ListOperation::RemoveOutside, 0);
        row("clear", ListOperation::Clear, 1);
        rowWithoutCurrent("clear, no current row", ListOperation::Clear, 1);
        row("prune two vanished files", ListOperation::Prune, 1);
        row("prune with nothing vanished", ListOperation::PruneNothing, 0);
        row("next over a vanished file", ListOperation::NextOverVanished, 1);
        row("advance over a vanished last file", ListOperation::AdvanceOverVanished, 1);
        row("list loop advance over a vanished file", ListOperation::AdvanceOverVanished, 1,
            PlaylistModel::ListLoopPlayback);
        row("shuffle advance that prunes", ListOperation::ShuffleAdvancePrunes, 1,
            PlaylistModel::ShuffleLoopPlayback);
        row("advance from the file that finished", ListOperation::AdvanceFromOtherFile, 0);
        row("advance from the file that finished, over a vanished file",
            ListOperation::AdvanceFromOtherFileOverVanished, 1);
        row("advance from the file that finished in single loop", ListOperation::AdvanceFromOtherFile, 0,
            PlaylistModel::SingleLoopPlayback);
    }
    void writesOnlyWhatChanged()
    {
        QFETCH(ListOperation, operation);
        QFETCH(int, mode);
        QFETCH(bool, modeChosen);
        QFETCH(int, current);
        QFETCH(int, writes);
        QVector<PlaylistEntry> listed;
        for (const QString &name :
             {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")})
            listed << PlaylistEntry{QFileInfo(name).completeBaseName(), name, QStringLiteral("VIDEO"),
                                    mediaPath(name)};
        // The starting file is written before the counter exists, so its own write is never
        // counted.
        tvxtest::writeFile(iniPath(), tvxtest::settingsPlaylistText(listed, mode, modeChosen));
        FileWriteCounter counter(iniPath());
        QVERIFY(counter.ok());

        QVector<PlaylistEntry> expected;
        int expectedMode = 0;
        bool expectedChosen = false;
        {
            PlaylistModel model;
            QCOMPARE(model.count(), 3);
            // A row set with setCurrentIndex, which saves nothing (the current row is not stored).
            model.setCurrentIndex(current); // as after a click in the list
            // Drops events from the load and from setting the row, so the count below covers only
            // the operation and the models' destruction.
            counter.take();
            perform(model, operation);
            QVERIFY(settled(model));
            model.flushSaves();
            // A second model, built while the first lives, must read the same list and mode. This
            // shows that flushSaves put everything on the disk.
            const PlaylistModel reread;
            QCOMPARE(entryLines(reread), entryLines(model));
            QCOMPARE(reread.playbackMode(), model.playbackMode());
            expected = entriesOf(model);
            expectedMode = model.playbackMode();
            // The written flag becomes true when the row already had it or when the operation
            // chose a mode, since any setPlaybackMode counts as a choice.
            expectedChosen = modeChosen || operation == ListOperation::OtherMode ||
                             operation == ListOperation::FirstModeChoice;
        } // gone: whatever it still had to write is on the disk
        // Both models are destroyed by now, so a write either of them made on its way out is
        // counted too.
        QCOMPARE(counter.take(), writes);
        // The bytes must equal what the helper produces for the final list, mode and flag.
        QCOMPARE(iniBytes(), tvxtest::settingsPlaylistText(expected, expectedMode, expectedChosen));
    }

    void removal_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expectedCurrent");
        QTest::addColumn<int>("expectedIndex");
        QTest::addColumn<int>("announcements");
        const int single = PlaylistModel::SinglePlayback;
        const int sequential = PlaylistModel::SequentialPlayback;
        const int listLoop = PlaylistModel::ListLoopPlayback;
        const int singleLoop = PlaylistModel::SingleLoopPlayback;
        const int shuffle = PlaylistModel::ShuffleLoopPlayback;
        // Rows are named after the numeric mode. In single mode, removing the current entry stops
        // playback (no current row); in every other mode, the current row stays on the entry that
        // takes the removed row's place, or on the entry before it when the last row went.
        for (int mode : {single, sequential, listLoop, singleLoop, shuffle}) {
            const QByteArray m = QByteArray::number(mode);
            const bool stops = mode == single;
            // Current b.mp4 at row 1 is removed, and c.mp4 moves up to row 1 and becomes current:
            // one announcement.
            QTest::newRow(m + ": current middle")
                << mode << 1 << 1 << (stops ? "" : "c.mp4") << (stops ? -1 : 1) << 1;
            // Current c.mp4 at row 2, the last, is removed; b.mp4 at row 1 before it becomes
            // current.
            QTest::newRow(m + ": current last")
                << mode << 2 << 2 << (stops ? "" : "b.mp4") << (stops ? -1 : 1) << 1;
            QTest::newRow(m + ": current first")
                << mode << 0 << 0 << (stops ? "" : "b.mp4") << (stops ? -1 : 0) << 1;
            // Removing row 0 while c.mp4 is current only moves c.mp4 to row 1: the index changes,
            // but the file is not announced again.
            QTest::newRow(m + ": earlier row") << mode << 2 << 0 << "c.mp4" << 1 << 0;
            QTest::newRow(m + ": later row") << mode << 0 << 2 << "a.mp4" << 0 << 0;
            QTest::newRow(m + ": no current") << mode << -1 << 1 << "" << -1 << 0;
        }
    }
    void removal()
    {
        QFETCH(int, mode);
        QFETCH(int, current);
        QFETCH(int, row);
        QFETCH(QString, expectedCurrent);
        QFETCH(int, expectedIndex);
        QFETCH(int, announcements);
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")}, current);
        model->setPlaybackMode(mode);
        const QString removedName = listedNames(*model).at(row);
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        // Listeners must see an index that names the right row whenever they run.
        QStringList currentSeenBySignals;
        auto record = [&] { currentSeenBySignals << currentName(*model); };
        connect(model.get(), &PlaylistModel::countChanged, this, record);
        connect(model.get(), &PlaylistModel::currentIndexChanged, this, record);

        QVERIFY(model->removeAt(row));
        QCOMPARE(model->currentIndex(), expectedIndex);
        QCOMPARE(currentName(*model), expectedCurrent);
        QCOMPARE(fileSpy.count(), announcements);
        for (const QString &seen : qAsConst(currentSeenBySignals))
            QCOMPARE(seen, expectedCurrent);
        QVERIFY(!listedNames(*model).contains(removedName));

        // The removal must have been saved: a fresh model lists the same names.
        auto reloaded = makeModel();
        QCOMPARE(listedNames(*reloaded), listedNames(*model));
    }

    void removalEdges()
    {
        auto model = makeModel();
        // An empty list refuses any removal, and so do row 1 of a one-row list and row -1.
        QVERIFY(!model->removeAt(0));
        fill(*model, {QStringLiteral("a.mp4")}, 0);
        QVERIFY(!model->removeAt(1));
        QVERIFY(!model->removeAt(-1));
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        // Removing the only entry leaves no current row and an empty URL, announced once.
        QVERIFY(model->removeAt(0));
        QCOMPARE(model->currentIndex(), -1);
        QVERIFY(model->currentFileUrl().isEmpty());
        QCOMPARE(fileSpy.count(), 1); // the stop
    }

    void navigation_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("vanished");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("expectedCurrent");
        QTest::addColumn<int>("announcements");
        QTest::addColumn<QStringList>("remaining");
        const int single = PlaylistModel::SinglePlayback;
        const int sequential = PlaylistModel::SequentialPlayback;
        const int listLoop = PlaylistModel::ListLoopPlayback;
        const int singleLoop = PlaylistModel::SingleLoopPlayback;
        const int shuffle = PlaylistModel::ShuffleLoopPlayback;
        const QStringList all{"a.mp4", "b.mp4", "c.mp4"};
        const QStringList none;

        // "end" means the end of a file. Single mode does not advance, so the result is false and
        // a.mp4 stays current.
        QTest::newRow("end single stays") << single << 0 << "end" << none << false << "a.mp4" << 0 << all;
        QTest::newRow("end sequential next")
            << sequential << 0 << "end" << none << true << "b.mp4" << 1 << all;
        // Sequential at the last row returns false and stays on c.mp4.
        QTest::newRow("end sequential at last")
            << sequential << 2 << "end" << none << false << "c.mp4" << 0 << all;
        // b.mp4 vanished: the advance skips it, prunes it and plays c.mp4.
        QTest::newRow("end sequential skips vanished")
            << sequential << 0 << "end" << QStringList{"b.mp4"} << true << "c.mp4" << 1
            << QStringList{"a.mp4", "c.mp4"};
        // Every following file vanished: the call still returns true, but a.mp4 stays current with
        // no announcement, and b.mp4 and c.mp4 are pruned.
        QTest::newRow("end sequential all following vanished")
            << sequential << 0 << "end" << QStringList{"b.mp4", "c.mp4"} << true << "a.mp4" << 0
            << QStringList{"a.mp4"};
        // List loop at the last row wraps to a.mp4.
        QTest::newRow("end list loop wraps") << listLoop << 2 << "end" << none << true << "a.mp4" << 1 << all;
        // From b.mp4, c.mp4 and a.mp4 both vanished: the wrap finds only b.mp4 left, so b.mp4 is
        // played again and announced once.
        QTest::newRow("end list loop wraps over vanished")
            << listLoop << 1 << "end" << QStringList{"c.mp4", "a.mp4"} << true << "b.mp4" << 1
            << QStringList{"b.mp4"};
        QTest::newRow("end list loop only file left replays")
            << listLoop << 2 << "end" << QStringList{"a.mp4", "b.mp4"} << true << "c.mp4" << 1
            << QStringList{"c.mp4"};
        QTest::newRow("end single loop replays")
            << singleLoop << 1 << "end" << none << true << "b.mp4" << 1 << all;
        // Shuffle plays a drawn entry at once and prunes beside it: how often the current file
        // changes on the way depends on the draw (-1: at least once). "?" is the drawn entry: the
        // prune leaves it while it is current, as the engine may play it (the player's failure
        // to open it moves on, and it leaves then).
        QTest::newRow("end shuffle one file left draws a vanished one")
            << shuffle << 0 << "end" << QStringList{"b.mp4", "c.mp4"} << true << "?" << -1
            << QStringList{"a.mp4", "?"};
        QTest::newRow("end shuffle everything vanished")
            << shuffle << 0 << "end" << all << true << "?" << -1 << QStringList{"?"};
        // Without a current row, the end of a file has nothing to advance from and returns false.
        QTest::newRow("end without current") << listLoop << -1 << "end" << none << false << "" << 0 << all;
        // next moves even in single mode; it does not depend on the playback mode.
        QTest::newRow("next") << single << 0 << "next" << none << true << "b.mp4" << 1 << all;
        QTest::newRow("next wraps") << sequential << 2 << "next" << none << true << "a.mp4" << 1 << all;
        // Without a current row, next starts at the first entry and previous at the last.
        QTest::newRow("next without current")
            << sequential << -1 << "next" << none << true << "a.mp4" << 1 << all;
        QTest::newRow("next skips vanished") << sequential << 0 << "next" << QStringList{"b.mp4"} << true
                                             << "c.mp4" << 1 << QStringList{"a.mp4", "c.mp4"};
        QTest::newRow("next only file left") << sequential << 0 << "next" << QStringList{"b.mp4", "c.mp4"}
                                             << true << "a.mp4" << 0 << QStringList{"a.mp4"};
        QTest::newRow("previous") << sequential << 2 << "previous" << none << true << "b.mp4" << 1 << all;
        QTest::newRow("previous wraps")
            << sequential << 0 << "previous" << none << true << "c.mp4" << 1 << all;
        QTest::newRow("previous without current")
            << sequential << -1 << "previous" << none << true << "c.mp4" << 1 << all;
        // previous checks nothing on the disk: a vanished a.mp4 still becomes current and stays
        // listed.
        QTest::newRow("previous ignores the disk")
            << sequential << 1 << "previous" << QStringList{"a.mp4"} << true << "a.mp4" << 1 << all;
    }
    void navigation()
    {
        QFETCH(int, mode);
        QFETCH(int, current);
        QFETCH(QString, action);
        QFETCH(QStringList, vanished);
        QFETCH(bool, result);
        QFETCH(QString, expectedCurrent);
        QFETCH(int, announcements);
        QFETCH(QStringList, remaining);
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")}, current);
        model->setPlaybackMode(mode);
        // Files are deleted after the mode is set and before the action, so the model learns of
        // them only through the action's own looks.
        for (const QString &name : vanished)
            QVERIFY(QFile::remove(mediaPath(name)));
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);

        bool got = false;
        if (action == QLatin1String("end"))
            got = model->advanceForPlaybackCompletion();
        else if (action == QLatin1String("next"))
            got = model->activateNext();
        else
            got = model->activatePrevious();
        QCOMPARE(got, result);
        QVERIFY(settled(*model));
        // "?" is filled in with the entry actually drawn. It must be one of the vanished files,
        // and it also replaces "?" in the remaining list.
        if (expectedCurrent == QLatin1String("?")) {
            expectedCurrent = currentName(*model);
            QVERIFY2(vanished.contains(expectedCurrent), qPrintable(expectedCurrent));
            remaining.replaceInStrings(QStringLiteral("?"), expectedCurrent);
        }
        QCOMPARE(currentName(*model), expectedCurrent);
        if (announcements < 0)
            QVERIFY(fileSpy.count() > 0);
        else
            QCOMPARE(fileSpy.count(), announcements);
        QCOMPARE(listedNames(*model), remaining);
        // The result must have been saved: a fresh model lists the same names.
        QCOMPARE(listedNames(*makeModel()), remaining);
    }

    void navigationOnEmptyList()
    {
        auto model = makeModel();
        QVERIFY(!model->activateNext());
        QVERIFY(!model->activatePrevious());
        QVERIFY(!model->advanceForPlaybackCompletion());
        // activateIndex(0) on an empty list is out of range and refused.
        QVERIFY(!model->activateIndex(0));
    }

    void shuffleNeverRepeatsCurrent()
    {
        auto model = makeModel();
        fill(*model,
             {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4"),
              QStringLiteral("d.mp3"), QStringLiteral("e.mkv")},
             2);
        model->setPlaybackMode(PlaylistModel::ShuffleLoopPlayback);
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        QSet<int> visited;
        // 300 draws over five entries: each must differ from the entry before it, each must
        // announce exactly one new file, and every entry must come up at least once.
        for (int turn = 0; turn < 300; ++turn) {
            const int before = model->currentIndex();
            QVERIFY(model->advanceForPlaybackCompletion());
            QVERIFY(model->currentIndex() != before);
            QCOMPARE(fileSpy.count(), turn + 1);
            visited.insert(model->currentIndex());
        }
        QCOMPARE(visited.size(), 5);
    }

    // The advance starts from the file that finished, even when the current item was moved
    // meanwhile without being played.
    void advanceFromFinishedFile()
    {
        auto model = makeModel();
        fill(*model,
             {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4"),
              QStringLiteral("d.mp3")},
             3);
        QSignalSpy indexSpy(model.get(), &PlaylistModel::currentIndexChanged);
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        // The finished file is named with a "./" segment, which must be normalised to b.mp4 (row
        // 1) while d.mp3 is current. The advance from it reaches c.mp4: the index changes twice,
        // but only one new file is announced.
        QVERIFY(model->advanceForPlaybackCompletionFromFile(
            QUrl(QStringLiteral("file://") + mediaDir() + QStringLiteral("/./b.mp4"))));
        QVERIFY(settled(*model));
        QCOMPARE(currentName(*model), QStringLiteral("c.mp4"));
        QCOMPARE(indexSpy.count(), 2);
        QCOMPARE(fileSpy.count(), 1);

        // An unknown file advances from the current item.
        QVERIFY(model->advanceForPlaybackCompletionFromFile(mediaUrl(QStringLiteral("zzz.mp4"))));
        QVERIFY(settled(*model));
        QCOMPARE(currentName(*model), QStringLiteral("d.mp3"));
    }

    void currentIndexWrites()
    {
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 1);
        QSignalSpy indexSpy(model.get(), &PlaylistModel::currentIndexChanged);
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        // Setting the current row to itself emits nothing.
        model->setCurrentIndex(1);
        QCOMPARE(indexSpy.count(), 0);
        QCOMPARE(fileSpy.count(), 0);
        // An out-of-range row clears the current entry (-1) and announces the stop once.
        model->setCurrentIndex(7);
        QCOMPARE(model->currentIndex(), -1);
        QCOMPARE(fileSpy.count(), 1);

        fileSpy.clear();
        QVERIFY(model->activateIndex(0));
        // Activating the current row again counts as a new play, so two activations give two
        // announcements.
        QVERIFY(model->activateIndex(0)); // the current row again: play it again
        QCOMPARE(fileSpy.count(), 2);
        QVERIFY(!model->activateIndex(2));

        // Aligning by a plain path finds b.mp4 at row 1. An unlisted file returns false and leaves
        // b.mp4 current.
        QVERIFY(model->alignCurrentIndexToFile(QUrl(mediaPath(QStringLiteral("b.mp4")))));
        QCOMPARE(model->currentIndex(), 1);
        QVERIFY(!model->alignCurrentIndexToFile(mediaUrl(QStringLiteral("c.mp4"))));
        QCOMPARE(model->currentTitle(), QStringLiteral("b"));
    }

    void playbackMode_data()
    {
        QTest::addColumn<QList<int>>("writes");
        QTest::addColumn<int>("expectedMode");
        QTest::addColumn<int>("changes");
        // A new model reports 1. Writing 1 again still emits once, because it is the first
        // explicit choice.
        QTest::newRow("first write of the default still counts") << QList<int>{1} << 1 << 1;
        QTest::newRow("same mode again does nothing") << QList<int>{2, 2} << 2 << 1;
        // setPlaybackMode clamps an unknown value to 0 (single), unlike loading, where
        // loadOddSettings shows an unknown stored mode reading as 1.
        QTest::newRow("out of range becomes single") << QList<int>{7} << 0 << 1;
        QTest::newRow("negative becomes single") << QList<int>{-1} << 0 << 1;
        // 4, then 3, then 0: three changes, ending on 0.
        QTest::newRow("each change") << QList<int>{4, 3, 0} << 0 << 3;
    }
    void playbackMode()
    {
        QFETCH(QList<int>, writes);
        QFETCH(int, expectedMode);
        QFETCH(int, changes);
        auto model = makeModel();
        QCOMPARE(model->playbackMode(), 1);
        QSignalSpy modeSpy(model.get(), &PlaylistModel::playbackModeChanged);
        for (int mode : writes)
            model->setPlaybackMode(mode);
        QCOMPARE(model->playbackMode(), expectedMode);
        QCOMPARE(modeSpy.count(), changes);
        // The mode is saved: a fresh model reads the same value.
        QCOMPARE(makeModel()->playbackMode(), expectedMode);
    }

    // The current entry's file went too: the engine may still play it from the file it has open,
    // so the prune leaves it (and the film) alone until another entry is current.
    void pruneMissingFiles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("sequential") << int(PlaylistModel::SequentialPlayback);
        QTest::newRow("single") << int(PlaylistModel::SinglePlayback);
    }
    void pruneMissingFiles()
    {
        QFETCH(int, mode);
        auto model = makeModel();
        fill(*model,
             {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4"),
              QStringLiteral("d.mp3")},
             2);
        // Both a mode that advances and single mode must keep the current entry when it vanished.
        model->setPlaybackMode(mode);
        QFile::remove(mediaPath(QStringLiteral("b.mp4")));
        QFile::remove(mediaPath(QStringLiteral("c.mp4")));
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        QSignalSpy prunedSpy(model.get(), &PlaylistModel::missingFilesPruned);
        // The call returns 0 at once; the count of pruned entries comes later through
        // missingFilesPruned, once the disk has answered.
        QCOMPARE(model->pruneMissingFiles(), 0); // nothing waits for the disk
        QVERIFY(settled(*model));
        QCOMPARE(prunedSpy.count(), 1);
        // c.mp4 vanished too but is current, so only b.mp4 is pruned (1). The current entry stays,
        // and no new file is announced.
        QCOMPARE(prunedSpy.takeFirst().at(0).toInt(), 1);
        QCOMPARE(listedNames(*model), (QStringList{"a.mp4", "c.mp4", "d.mp3"}));
        QCOMPARE(currentName(*model), QStringLiteral("c.mp4"));
        QCOMPARE(fileSpy.count(), 0);
        QCOMPARE(listedNames(*makeModel()), (QStringList{"a.mp4", "c.mp4", "d.mp3"}));

        // Another entry plays: the next look takes the old one out.
        QVERIFY(model->activateIndex(0));
        model->pruneMissingFiles();
        QVERIFY(settled(*model));
        QCOMPARE(prunedSpy.count(), 1);
        QCOMPARE(prunedSpy.takeFirst().at(0).toInt(), 1);
        QCOMPARE(listedNames(*model), (QStringList{"a.mp4", "d.mp3"}));
        QCOMPARE(currentName(*model), QStringLiteral("a.mp4"));
        QCOMPARE(fileSpy.count(), 1);
        model->pruneMissingFiles();
        QVERIFY(settled(*model));
        QCOMPARE(prunedSpy.count(), 1);
        // A prune that finds nothing still reports, with a count of 0.
        QCOMPARE(prunedSpy.takeFirst().at(0).toInt(), 0);
    }

    // A file that cannot be seen is dropped only when it is gone from a folder that answers and
    // is still the storage it was; a stick pulled out or a share that fails keeps its entries, in
    // the list and in its file, whichever look meets them: the panel's prune or the search for
    // the next file at a film's end.
    void storageAway_data()
    {
        QTest::addColumn<StorageState>("state");
        QTest::addColumn<bool>("advance");
        QTest::addColumn<bool>("dropped");
        // Each state is tried twice: once by the panel's prune and once by the end of a.mp4
        // searching for the next file.
        const auto rows = [](const char *name, StorageState state, bool dropped) {
            QTest::newRow(QByteArray("prune: ") + name) << state << false << dropped;
            QTest::newRow(QByteArray("advance: ") + name) << state << true << dropped;
        };
        rows("deleted from a folder with other files", StorageState::Deleted, true);
        rows("its folder gone (a stick's folder after the unmount)", StorageState::FolderGone, false);
        rows("its folder emptied (a mount point after the unmount)", StorageState::FolderEmptied, false);
        rows("its folder fails (a share that does not answer)", StorageState::FolderFails, false);
    }
    void storageAway()
    {
        QFETCH(StorageState, state);
        QFETCH(bool, advance);
        QFETCH(bool, dropped);
        const QString stick = tvxtest::freshScratchDir(QStringLiteral("stick"));
        // The failing folder holds only the other.mp4 that initTestCase wrote, and its looks fail,
        // so film.mp4 is never written there. The stick folder is fresh for each row.
        const QString folder = state == StorageState::FolderFails ? failingShareFolder() : stick;
        const QString film = folder + QStringLiteral("/film.mp4");
        if (state != StorageState::FolderFails) {
            tvxtest::writeFile(film, "x");
            // other.mp4 beside the film tells "deleted from a folder that still holds files"
            // (dropped) apart from "the folder emptied" (kept).
            tvxtest::writeFile(stick + QStringLiteral("/other.mp4"), "x");
        }
        auto model = makeModel();
        model->addFile(mediaUrl(QStringLiteral("a.mp4")), QString(), false);
        model->addFile(QUrl::fromLocalFile(film), QString(), false);
        model->addFile(mediaUrl(QStringLiteral("b.mp4")), QString(), false);
        // Entries are added aside and a.mp4 (row 0) is then made current, so the film is never
        // current when the prune or the search meets it.
        model->setCurrentIndex(0);
        QVERIFY(settled(*model));

        switch (state) {
        case StorageState::Deleted:
            QVERIFY(QFile::remove(film));
            break;
        case StorageState::FolderGone:
            QVERIFY(QDir(stick).removeRecursively());
            break;
        case StorageState::FolderEmptied:
            QVERIFY(QFile::remove(film));
            QVERIFY(QFile::remove(stick + QStringLiteral("/other.mp4")));
            break;
        case StorageState::FolderFails:
            break;
        }
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        if (advance)
            QVERIFY(model->advanceForPlaybackCompletion());
        else
            model->pruneMissingFiles();
        QVERIFY(settled(*model));
        const QStringList expected =
            dropped
                ? QStringList{mediaPath(QStringLiteral("a.mp4")), mediaPath(QStringLiteral("b.mp4"))}
                : QStringList{mediaPath(QStringLiteral("a.mp4")), film, mediaPath(QStringLiteral("b.mp4"))};
        QCOMPARE(model->sourcePaths(), expected);
        // The advance looks past the film it cannot reach; the prune changes nothing that plays.
        QCOMPARE(currentName(*model), QLatin1String(advance ? "b.mp4" : "a.mp4"));
        QCOMPARE(fileSpy.count(), advance ? 1 : 0);
        // An entry kept must also be kept in the saved file, and a dropped one must be gone from
        // it.
        QCOMPARE(iniBytes().contains(QFile::encodeName(film)), !dropped);
        QCOMPARE(makeModel()->sourcePaths(), expected);
        // Only the unreachable states (gone folder, emptied folder) go on to show that the film
        // plays once it is back.
        if (dropped || state == StorageState::FolderFails)
            return;

        // The stick comes back: its film is played again, as any other.
        tvxtest::writeFile(film, "x");
        model->setCurrentIndex(0);
        QVERIFY(model->advanceForPlaybackCompletion());
        QVERIFY(settled(*model));
        QCOMPARE(model->currentSourcePath(), film);
    }

    // What the user does while one entry of the list lives on a share that went away: the window
    // never waits for it (no call of the GUI thread is held; its timer keeps ticking), at most one
    // look waits on it, and a file a start was told was taken is saved.
    void shareThatWentAway_data()
    {
        QTest::addColumn<HeldAction>("action");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("currentWhileHeld");
        QTest::newRow("the panel opens (or closes)")
            << HeldAction::PanelOpens << int(PlaylistModel::SequentialPlayback) << "a.mp4";
        QTest::newRow("the panel stays open, pruned every 8 s")
            << HeldAction::PanelStaysOpen << int(PlaylistModel::SequentialPlayback) << "a.mp4";
        QTest::newRow("next") << HeldAction::Next << int(PlaylistModel::SinglePlayback) << "film.mp4";
        QTest::newRow("end of a file, sequential")
            << HeldAction::SequentialAdvance << int(PlaylistModel::SequentialPlayback) << "film.mp4";
        QTest::newRow("end of a file, list loop")
            << HeldAction::ListLoopAdvance << int(PlaylistModel::ListLoopPlayback) << "film.mp4";
        QTest::newRow("end of a file, shuffle")
            << HeldAction::ShuffleAdvance << int(PlaylistModel::ShuffleLoopPlayback) << "";
        QTest::newRow("a later start hands a file over")
            << HeldAction::HandOff << int(PlaylistModel::SequentialPlayback) << "a.mp4";
        QTest::newRow("an end's last write with files handed over")
            << HeldAction::EndsWrite << int(PlaylistModel::SequentialPlayback) << "a.mp4";
    }
    void shareThatWentAway()
    {
        QFETCH(HeldAction, action);
        QFETCH(int, mode);
        QFETCH(QString, currentWhileHeld);
        // The share's folder is made afresh while the share still answers, with the three files
        // the rows use.
        QDir(GoneShare::folder()).removeRecursively();
        for (const QString &name :
             {QStringLiteral("film.mp4"), QStringLiteral("taken.mp4"), QStringLiteral("owed.mp4")})
            tvxtest::writeFile(GoneShare::path(name), "x");
        auto model = makeModel();
        model->addFile(mediaUrl(QStringLiteral("a.mp4")), QString(), false);
        model->addFile(GoneShare::url(QStringLiteral("film.mp4")), QString(), false);
        model->addFile(mediaUrl(QStringLiteral("b.mp4")), QString(), false);
        model->setCurrentIndex(0);
        model->setPlaybackMode(mode);
        QVERIFY(settled(*model));
        // No save is pending when the share goes, so the writes seen while it is gone come only
        // from the action.
        model->flushSaves();

        // From here until release, looks at the share are held. The heartbeat counts the GUI
        // thread's ticks during that time.
        GoneShare share;
        Heartbeat beat;
        switch (action) {
        case HeldAction::PanelOpens:
        case HeldAction::PanelStaysOpen:
            QCOMPARE(model->pruneMissingFiles(), 0);
            break;
        case HeldAction::Next:
            model->activateNext();
            break;
        case HeldAction::SequentialAdvance:
        case HeldAction::ListLoopAdvance:
        case HeldAction::ShuffleAdvance:
            model->advanceForPlaybackCompletion();
            break;
        case HeldAction::HandOff:
            // The hand-over names the file as text, as another start passes it.
            model->addHandedOverFiles({GoneShare::url(QStringLiteral("taken.mp4")).toString()});
            // The page then opens it: taken, without a look at the share, and played once the
            // share has answered.
            QCOMPARE(model->refusalReason(GoneShare::url(QStringLiteral("taken.mp4")), true), QString());
            model->addFiles({GoneShare::url(QStringLiteral("taken.mp4")).toString()}, false, true);
            QVERIFY(model->currentAwaitsLook());
            break;
        case HeldAction::EndsWrite:
            break;
        }
        // Except for EndsWrite, some look must be held on the share. The GUI thread must then
        // still tick 20 more times (10 ms each), so it is not the one waiting.
        if (action != HeldAction::EndsWrite) {
            QVERIFY2(tvxtest::waitUntil([&share] { return !share.held().isEmpty(); }),
                     "nothing looked at the share");
            const int ticks = beat.ticks();
            QVERIFY(tvxtest::waitUntil([&] { return beat.ticks() >= ticks + 20; }));
        }
        if (action == HeldAction::PanelStaysOpen) {
            // Five more prunes while one is held. Each returns 0 at once, and the share must still
            // hold a single look.
            for (int i = 0; i < 5; ++i) {
                QCOMPARE(model->pruneMissingFiles(), 0);
                const int ticks = beat.ticks();
                QVERIFY(tvxtest::waitUntil([&] { return beat.ticks() >= ticks + 5; }));
            }
            QCOMPARE(share.held().size(), 1); // one look waits, however often the panel asks
        }
        // Next in single mode and the two advances that keep order show film.mp4 current while its
        // look is held. Shuffle's draw is not checked here.
        if (!currentWhileHeld.isEmpty())
            QVERIFY2(tvxtest::waitUntil([&] { return currentName(*model) == currentWhileHeld; }),
                     qPrintable(currentName(*model)));
        if (action == HeldAction::HandOff || action == HeldAction::EndsWrite) {
            // The end that runs no teardown, with one more file taken and not listed yet: both
            // files reach the disk while the share still does not answer.
            QVERIFY2(model->finishSavesWith({GoneShare::url(QStringLiteral("owed.mp4")).toString()},
                                            GoneShare::kLetGoMs / 2),
                     qPrintable(share.held().join(QLatin1Char('\n'))));
            const QByteArray saved = fileBytes(iniPath());
            QVERIFY2(saved.contains(QFile::encodeName(GoneShare::path(QStringLiteral("owed.mp4")))),
                     saved.constData());
            if (action == HeldAction::HandOff)
                QVERIFY(saved.contains(QFile::encodeName(GoneShare::path(QStringLiteral("taken.mp4")))));
        }
        // Read before the share is released, since the release lets the held looks go and would
        // end what is being measured.
        const qint64 longest = beat.longest();
        const QStringList heldOnGuiThread = share.held(true);
        share.release();
        QVERIFY(settled(*model));
        QVERIFY2(heldOnGuiThread.isEmpty(), qPrintable(heldOnGuiThread.join(QLatin1Char('\n'))));
        // The longest gap between two ticks must stay under one second.
        QVERIFY2(longest < 1000, qPrintable(QStringLiteral("the GUI thread stood still %1 ms").arg(longest)));
        // A handed-over file becomes current only once its share has answered.
        if (action == HeldAction::HandOff)
            QCOMPARE(currentName(*model), QStringLiteral("taken.mp4"));
        // The share answers again: its file is there and stays listed.
        QVERIFY(model->sourcePaths().contains(GoneShare::path(QStringLiteral("film.mp4"))));
        if (action == HeldAction::HandOff)
            QVERIFY(model->sourcePaths().contains(GoneShare::path(QStringLiteral("taken.mp4"))));
    }

    // "next" asks for a search held on a share; the user then chooses again. Neither the search's
    // answer nor its bound moves the current entry away from that later choice, and quick presses
    // of next or previous count from the entry the search is moving to.
    void laterChoiceWinsOverHeldSearch_data()
    {
        QTest::addColumn<LaterChoice>("choice");
        QTest::addColumn<bool>("pastBound");
        QTest::addColumn<QString>("expected");
        // Each choice is tried twice: once where the held look answers when released, and once
        // where the search's time bound passes first.
        const struct
        {
            const char *name;
            LaterChoice choice;
            const char *expected;
        } choices[] = {
            {"a pick in the panel", LaterChoice::PanelPick, "c.mp4"},
            {"the page sets the row", LaterChoice::PageSetsRow, "b.mp4"},
            {"previous", LaterChoice::Previous, "a.mp4"},
            {"two more nexts", LaterChoice::TwoMoreNexts, "c.mp4"},
            {"a file opened", LaterChoice::FileOpened, "e.mkv"},
            {"a hand-over", LaterChoice::HandOver, "d.mp3"},
            {"two more nexts, then the film left ends", LaterChoice::TwoMoreNextsThenLeftFilmEnds, "c.mp4"},
        };
        for (const auto &row : choices) {
            for (const bool pastBound : {false, true}) {
                QTest::addRow("%s, %s", row.name, pastBound ? "past the bound" : "answered")
                    << row.choice << pastBound << QString::fromLatin1(row.expected);
            }
        }
    }
    void laterChoiceWinsOverHeldSearch()
    {
        QFETCH(LaterChoice, choice);
        QFETCH(bool, pastBound);
        QFETCH(QString, expected);
        QDir(GoneShare::folder()).removeRecursively();
        tvxtest::writeFile(GoneShare::path(QStringLiteral("film.mp4")), "x");
        // b.mp4 and c.mp4 follow the share's entry, so the search meets film.mp4 first.
        auto model = listPastTheShare(QStringLiteral("b.mp4"), QStringLiteral("c.mp4"));
        QVERIFY(model);

        GoneShare share;
        QVERIFY2(nextHeldAtTheShare(*model, share), "the search did not look at the share");
        switch (choice) {
        case LaterChoice::PanelPick:
            QVERIFY(model->activateIndex(3));
            break;
        case LaterChoice::PageSetsRow:
            model->setCurrentIndex(2);
            break;
        case LaterChoice::Previous:
            QVERIFY(model->activatePrevious());
            break;
        case LaterChoice::TwoMoreNexts:
        case LaterChoice::TwoMoreNextsThenLeftFilmEnds:
            QVERIFY(model->activateNext());
            QVERIFY(model->activateNext());
            if (choice == LaterChoice::TwoMoreNextsThenLeftFilmEnds)
                model->advanceForPlaybackCompletionFromFile(mediaUrl(QStringLiteral("a.mp4")));
            break;
        case LaterChoice::FileOpened:
            model->addFiles({mediaUrl(QStringLiteral("e.mkv"))}, false);
            break;
        case LaterChoice::HandOver:
            model->addHandedOverFiles({mediaUrl(QStringLiteral("d.mp3")).toString()});
            model->addFiles({mediaUrl(QStringLiteral("d.mp3"))}, false, true);
            break;
        }
        if (pastBound) {
            // A list asked for the same search after the choice: once its bound has played the
            // held entry, the bound of the search under test has passed too.
            auto witness = makeModel();
            witness->setCurrentIndex(0);
            QVERIFY(witness->activateNext());
            // The witness reaching film.mp4 within half the let-go time shows that its bound
            // played the held entry, so the search under test has passed its bound too.
            QVERIFY2(tvxtest::waitUntil([&] { return currentName(*witness) == QStringLiteral("film.mp4"); },
                                        GoneShare::kLetGoMs / 2),
                     "the witness's bound did not pass");
            QVERIFY2(tvxtest::waitUntil([&] { return currentName(*model) == expected; }),
                     qPrintable(currentName(*model)));
            QCOMPARE(currentName(*model), expected);
        }
        share.release();
        QVERIFY(settled(*model));
        QCOMPARE(currentName(*model), expected);
        // Neither path drops the share's film from the list.
        QVERIFY(model->sourcePaths().contains(GoneShare::path(QStringLiteral("film.mp4"))));
    }

    // The search the user left by a later choice looks at no more of the list once its held look
    // answers: the entries after the held one are never looked at (a gone file among them stays
    // listed until a look at the whole list finds it).
    void leftSearchLooksNoFurther()
    {
        // The held entry is not there either, so the search would go on past it.
        QDir(GoneShare::folder()).removeRecursively();
        // The share's folder is there but empty. never.mp4 is not among the files init writes, so
        // it is missing from the media folder as well.
        QVERIFY(QDir().mkpath(GoneShare::folder()));
        auto model = listPastTheShare(QStringLiteral("never.mp4"), QStringLiteral("b.mp4"));
        QVERIFY(model);

        GoneShare share;
        QVERIFY2(nextHeldAtTheShare(*model, share), "the search did not look at the share");
        // The later choice is row 3, b.mp4, beyond never.mp4.
        QVERIFY(model->activateIndex(3));
        share.release();
        QVERIFY(settled(*model));
        // never.mp4 is still listed: the search that was left did not look past the held entry.
        QCOMPARE(listedNames(*model), (QStringList{QStringLiteral("a.mp4"), QStringLiteral("film.mp4"),
                                                   QStringLiteral("never.mp4"), QStringLiteral("b.mp4")}));
        QCOMPARE(currentName(*model), QStringLiteral("b.mp4"));
    }

    // A file handed over waits for its share; meanwhile the film the user left ends. The end moves
    // nothing: the handed file becomes current once its share answers.
    void handOverHeldWhileTheLeftFilmEnds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("sequential") << int(PlaylistModel::SequentialPlayback);
        QTest::newRow("list loop") << int(PlaylistModel::ListLoopPlayback);
        QTest::newRow("shuffle") << int(PlaylistModel::ShuffleLoopPlayback);
    }
    void handOverHeldWhileTheLeftFilmEnds()
    {
        QFETCH(int, mode);
        QDir(GoneShare::folder()).removeRecursively();
        tvxtest::writeFile(GoneShare::path(QStringLiteral("taken.mp4")), "x");
        auto model = makeModel();
        for (const QString &name :
             {QStringLiteral("a.mp4"), QStringLiteral("b.mp4"), QStringLiteral("c.mp4")})
            QVERIFY(model->addFile(mediaUrl(name), QString(), false) >= 0);
        model->setCurrentIndex(0);
        model->setPlaybackMode(mode);
        QVERIFY(settled(*model));

        GoneShare share;
        const QString taken = GoneShare::url(QStringLiteral("taken.mp4")).toString();
        // The file is handed over and then opened as handed over. The current entry awaits the
        // share's look.
        model->addHandedOverFiles({taken});
        model->addFiles({taken}, false, true);
        QVERIFY(model->currentAwaitsLook());
        QVERIFY2(tvxtest::waitUntil([&share] { return !share.held().isEmpty(); }),
                 "the hand-over's judgement did not look at the share");
        // a.mp4 is the film the user left. Its end leaves a.mp4 current while the hand-over waits.
        model->advanceForPlaybackCompletionFromFile(mediaUrl(QStringLiteral("a.mp4")));
        QCOMPARE(currentName(*model), QStringLiteral("a.mp4"));
        share.release();
        QVERIFY(settled(*model));
        // Once the share answers, the handed file wins, in every mode.
        QCOMPARE(currentName(*model), QStringLiteral("taken.mp4"));
    }

    // Openings are judged off the GUI thread and answered in the order they were asked, each within
    // the bound whatever its disk does: a file whose disk is silent is taken by its name where the
    // list takes the name, and named later otherwise. An answer after the user chose another file
    // says it was superseded.
    void openingsAreAnsweredInOrderWithinTheBound()
    {
        QDir(GoneShare::folder()).removeRecursively();
        tvxtest::writeFile(GoneShare::path(QStringLiteral("film.mp4")), "x");
        tvxtest::writeFile(GoneShare::path(QStringLiteral("notes.txt")), "x");
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 0);
        // filesJudged carries the request id, the URLs, the reasons and the superseded flag, read
        // below at indices 0, 2 and 3.
        QSignalSpy answers(model.get(), &PlaylistModel::filesJudged);
        QSignalSpy refusals(model.get(), &PlaylistModel::handedOverFilesRefused);
        GoneShare share;
        // Two requests: one naming two files on the held share, then one naming a local file.
        const int away = model->judgeFiles({GoneShare::url(QStringLiteral("film.mp4")).toString(),
                                            GoneShare::url(QStringLiteral("notes.txt"))});
        const int near = model->judgeFiles({mediaUrl(QStringLiteral("c.mp4")).toString()});
        // Both requests are answered within half the let-go time, although the share still holds a
        // look.
        QVERIFY(tvxtest::waitUntil([&answers] { return answers.count() == 2; }, GoneShare::kLetGoMs / 2));
        QVERIFY2(!share.held().isEmpty(), "nothing looked at the share");
        QVERIFY(QFile::exists(GoneShare::flag()));
        QCOMPARE(answers.at(0).at(0).toInt(), away);
        // film.mp4 is taken by its playable name (an empty reason) without the share answering;
        // notes.txt cannot be judged by name and gets an invalid reason for now.
        QCOMPARE(answers.at(0).at(2).toList(), (QVariantList{QString(), QVariant()}));
        QCOMPARE(answers.at(1).at(0).toInt(), near);
        QCOMPARE(answers.at(1).at(2).toList(), QVariantList{QString()});
        QCOMPARE(answers.at(1).at(3).toBool(), false);

        // The user chooses another file before the share answers a later opening.
        const int later = model->judgeFiles({GoneShare::url(QStringLiteral("film.mp4")).toString()});
        // A choice made before the share answers the new request makes its answer superseded.
        model->setCurrentIndex(1);
        QVERIFY(tvxtest::waitUntil([&answers] { return answers.count() == 3; }, GoneShare::kLetGoMs / 2));
        QCOMPARE(answers.at(2).at(0).toInt(), later);
        QCOMPARE(answers.at(2).at(3).toBool(), true);
        QVERIFY2(share.held(true).isEmpty(), qPrintable(share.held(true).join(QLatin1Char('\n'))));
        // No refusal is reported while the share still holds.
        QCOMPARE(refusals.count(), 0);

        share.release();
        QVERIFY(settled(*model));
        // Once the share answers, notes.txt is refused as "unsupported", reported as a url and
        // reason pair.
        QCOMPARE(refusals.count(), 1);
        QCOMPARE(refusals.at(0).at(0).toList(),
                 (QVariantList{QVariantMap{
                     {QStringLiteral("url"), GoneShare::url(QStringLiteral("notes.txt")).toString()},
                     {QStringLiteral("reason"), QStringLiteral("unsupported")}}}));
    }

    // Before the list exists, the end writes the files taken into the list on the disk: without
    // a look at the share either.
    void endBeforeTheListWritesWithoutLooking()
    {
        QDir(GoneShare::folder()).removeRecursively();
        tvxtest::writeFile(GoneShare::path(QStringLiteral("owed.mp4")), "x");
        GoneShare share;
        // A static call that needs no model. fileBytes, not iniBytes, reads the result, so no live
        // model's flush is involved.
        QVERIFY(PlaylistModel::addToSavedList({GoneShare::url(QStringLiteral("owed.mp4")).toString()}));
        // Writing the name must not look at the share at all.
        QVERIFY2(share.held().isEmpty(), qPrintable(share.held().join(QLatin1Char('\n'))));
        share.release();
        QVERIFY(
            fileBytes(iniPath()).contains(QFile::encodeName(GoneShare::path(QStringLiteral("owed.mp4")))));
    }

    void clearEmitsInOrderAndSaves()
    {
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 1);
        model->setPlaybackMode(PlaylistModel::ListLoopPlayback);
        QStringList order;
        connect(model.get(), &PlaylistModel::countChanged, this, [&] { order << "count"; });
        connect(model.get(), &PlaylistModel::currentIndexChanged, this, [&] { order << "index"; });
        connect(model.get(), &PlaylistModel::currentFileUrlChanged, this, [&] { order << "file"; });
        model->clear();
        // All three signals come in this order: the count first, then the index, then the file.
        QCOMPARE(order, (QStringList{"count", "index", "file"}));
        QCOMPARE(model->count(), 0);
        QCOMPARE(model->currentIndex(), -1);
        // The cleared list is saved, but the mode chosen before it is kept.
        auto reloaded = makeModel();
        QCOMPARE(reloaded->count(), 0);
        QCOMPARE(reloaded->playbackMode(), int(PlaylistModel::ListLoopPlayback));

        order.clear();
        // Clearing an empty list emits nothing.
        model->clear();
        QVERIFY(order.isEmpty());
    }

    void persistenceRoundTrip()
    {
        {
            // The model is destroyed at the end of the block, and the file read raw below is
            // whatever it wrote on its way out.
            auto model = makeModel();
            fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("d.mp3")}, 1);
            model->addFile(mediaUrl(QStringLiteral("a b.mp4")), QStringLiteral("Holiday"), false);
            model->setPlaybackMode(PlaylistModel::ShuffleLoopPlayback);
        }
        QSettings raw(iniPath(), QSettings::IniFormat);
        // QSettings arrays number entries from 1, with a size key. "Holiday" was added third, so
        // it is items/3.
        QCOMPARE(raw.value("playlist/items/size").toInt(), 3);
        QCOMPARE(raw.value("playlist/items/3/title").toString(), QStringLiteral("Holiday"));
        QCOMPARE(raw.value("playlist/items/3/meta").toString(), QStringLiteral("a b.mp4"));
        QCOMPARE(raw.value("playlist/items/2/tag").toString(), QStringLiteral("AUDIO"));
        QCOMPARE(raw.value("playlist/items/1/source_path").toString(), mediaPath(QStringLiteral("a.mp4")));
        // Shuffle is stored as 4, marked as an explicit choice.
        QCOMPARE(raw.value("playlist/playback_mode").toInt(), 4);
        QCOMPARE(raw.value("playlist/playback_mode_explicit").toBool(), true);

        auto model = makeModel();
        QSignalSpy fileSpy(model.get(), &PlaylistModel::currentFileUrlChanged);
        QCOMPARE(listedNames(*model), (QStringList{"a.mp4", "d.mp3", "a b.mp4"}));
        QCOMPARE(model->index(2).data(PlaylistModel::TitleRole).toString(), QStringLiteral("Holiday"));
        QCOMPARE(model->playbackMode(), 4);
        // The current row is not restored, and nothing is announced at load.
        QCOMPARE(model->currentIndex(), -1);
        QVERIFY(model->currentFileUrl().isEmpty());
        QCOMPARE(fileSpy.count(), 0);
    }

    void saveKeepsOtherGroupsAndLeavesNoTemporaries()
    {
        // A group the model does not own, which must survive the model's rewrite.
        tvxtest::writeFile(iniPath(), "[other]\nkey=kept\n");
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4")}, 0);
        // The write runs on the writer's thread: its temporary file is there until it ends.
        model->flushSaves();
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("playlist/items/size").toInt(), 1);
        QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value("other/key").toString(),
                 QStringLiteral("kept"));
        // Hidden files count too, so no temporary file is left beside the real one after the
        // flush.
        const QStringList leftovers =
            QDir(QFileInfo(iniPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList{"playlist.ini"});
    }

    void loadOddSettings_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("expectedNames");
        QTest::addColumn<int>("expectedMode");
        const QString a = mediaPath(QStringLiteral("a.mp4"));
        const QString b = mediaPath(QStringLiteral("b.mp4"));
        // INI text as QSettings writes arrays: each '\\' in this literal is one backslash in the
        // file, which stands for '/' in the key.
        const QString entries =
            QStringLiteral("items\\1\\source_path=%1\nitems\\2\\source_path=%2\nitems\\size=2\n").arg(a, b);
        // An out-of-range or negative stored mode reads as 1, the default.
        QTest::newRow("mode out of range") << "[playlist]\n" + entries + "playback_mode=7\n"
                                           << QStringList{"a.mp4", "b.mp4"} << 1;
        QTest::newRow("negative mode") << "[playlist]\n" + entries + "playback_mode=-2\n"
                                       << QStringList{"a.mp4", "b.mp4"} << 1;
        QTest::newRow("mode not a number")
            << "[playlist]\n" + entries + "playback_mode=loop\nplayback_mode_explicit=true\n"
            << QStringList{"a.mp4", "b.mp4"} << 1;
        // A stored single (0) counts only when the explicit flag marks it as chosen; without the
        // flag the default 1 is read.
        QTest::newRow("single without explicit flag") << "[playlist]\n" + entries + "playback_mode=0\n"
                                                      << QStringList{"a.mp4", "b.mp4"} << 1;
        QTest::newRow("single with explicit flag")
            << "[playlist]\n" + entries + "playback_mode=0\nplayback_mode_explicit=true\n"
            << QStringList{"a.mp4", "b.mp4"} << 0;
        QTest::newRow("no mode") << "[playlist]\n" + entries << QStringList{"a.mp4", "b.mp4"} << 1;
        // The third entry is a.mp4's path padded with blanks. It is trimmed, recognised as a
        // duplicate and dropped, while mode 2 is kept.
        QTest::newRow("duplicates dropped")
            << QStringLiteral("[playlist]\nitems\\1\\source_path=%1\nitems\\2\\source_path=%"
                              "2\nitems\\3\\source_path= %1 \nitems\\size=3\nplayback_mode=2\n")
                   .arg(a, b)
            << QStringList{"a.mp4", "b.mp4"} << 2;
        // An empty path, an unplayable notes.txt and an item with only a title are skipped,
        // leaving b.mp4.
        QTest::newRow("empty and unplayable skipped")
            << QStringLiteral("[playlist]\nitems\\1\\source_path=\nitems\\2\\source_path=/x/"
                              "notes.txt\nitems\\3\\title=orphan\nitems\\4\\source_path=%1\nitems\\size=4\n")
                   .arg(b)
            << QStringList{"b.mp4"} << 1;
        // The size key is not trusted either way: huge, negative or too small, every numbered
        // entry is read.
        QTest::newRow("huge size") << "[playlist]\n" + QString(entries).replace("size=2", "size=2000000000")
                                   << QStringList{"a.mp4", "b.mp4"} << 1;
        QTest::newRow("negative size still reads every entry")
            << "[playlist]\n" + QString(entries).replace("size=2", "size=-5") << QStringList{"a.mp4", "b.mp4"}
            << 1;
        QTest::newRow("entries past size still read")
            << "[playlist]\n" + QString(entries).replace("size=2", "size=1") << QStringList{"a.mp4", "b.mp4"}
            << 1;
        // Unparseable content loads as an empty list with the default mode.
        QTest::newRow("garbage bytes")
            << QString::fromLatin1("\x01\x02[[[==\n\xff\xfe") << QStringList{} << 1;
        QTest::newRow("empty file") << QString() << QStringList{} << 1;
    }
    void loadOddSettings()
    {
        QFETCH(QString, ini);
        QFETCH(QStringList, expectedNames);
        QFETCH(int, expectedMode);
        // The test writes the text itself, and makeModel loads it.
        tvxtest::writeFile(iniPath(), ini.toUtf8());
        auto model = makeModel();
        QCOMPARE(listedNames(*model), expectedNames);
        QCOMPARE(model->playbackMode(), expectedMode);
        QCOMPARE(model->currentIndex(), -1);
    }

    void loadFillsMissingTexts()
    {
        // Entry 1 has a padded path and a blank meta. Entry 2 has a meta but no title, and a
        // padded tag. clip.v2.mkv is never created, so loading does not check the disk.
        tvxtest::writeFile(
            iniPath(), QStringLiteral("[playlist]\nitems\\1\\source_path=  %1  \nitems\\1\\meta=  "
                                      "\nitems\\2\\source_path=%2\nitems\\2\\meta=Song.Final."
                                      "mp3\nitems\\2\\tag= Custom \nitems\\size=2\n")
                           .arg(mediaPath(QStringLiteral("clip.v2.mkv")), mediaPath(QStringLiteral("d.mp3")))
                           .toUtf8());
        auto model = makeModel();
        QCOMPARE(model->count(), 2);
        QCOMPARE(model->index(0).data(PlaylistModel::SourcePathRole).toString(),
                 mediaPath(QStringLiteral("clip.v2.mkv")));
        // A blank meta is filled with the file name, and the title comes from its complete base
        // name.
        QCOMPARE(model->index(0).data(PlaylistModel::MetaRole).toString(), QStringLiteral("clip.v2.mkv"));
        QCOMPARE(model->index(0).data(PlaylistModel::TitleRole).toString(), QStringLiteral("clip.v2"));
        QCOMPARE(model->index(0).data(PlaylistModel::TagRole).toString(), QStringLiteral("VIDEO"));
        // Without a title, "Song.Final.mp3" in meta gives "Song.Final", although the path is
        // d.mp3. A given tag is trimmed and kept.
        QCOMPARE(model->index(1).data(PlaylistModel::TitleRole).toString(), QStringLiteral("Song.Final"));
        QCOMPARE(model->index(1).data(PlaylistModel::TagRole).toString(), QStringLiteral("Custom"));
    }

    void unreadableSettingsFileGivesEmptyList()
    {
        // A folder stands where the file should be, so the load cannot read it.
        QDir().mkpath(iniPath()); // a folder where the file should be
        auto model = makeModel();
        QCOMPARE(model->count(), 0);
        QCOMPARE(model->playbackMode(), 1);
        // Adding still works; the failed save is not reported to the caller.
        QCOMPARE(model->addFile(mediaUrl(QStringLiteral("a.mp4"))), 0); // saving fails quietly
        QCOMPARE(model->count(), 1);

        // Once the obstacle is gone the next save writes the whole list.
        QVERIFY(QDir(iniPath()).removeRecursively());
        // The next save writes the whole list, with a.mp4 too, not just the new entry.
        QCOMPARE(model->addFile(mediaUrl(QStringLiteral("b.mp4"))), 1);
        QCOMPARE(listedNames(*makeModel()), (QStringList{"a.mp4", "b.mp4"}));
        model->clear();
    }

    // A write that failed leaves the list unsaved: it is written again at the next change of the
    // list, at flushSaves and when the model goes, once the way is clear. A failing disk is not
    // tried in a loop, and a run of failures is one warning.
    void failedWriteIsWrittenAgain_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("recovery");
        // Two ways to fail, each followed by four ways the write is tried again: 8 rows.
        for (const char *obstacle : {"folder", "full disk"}) {
            for (const char *recovery : {"flush", "model gone", "track change", "edit"})
                QTest::newRow(QByteArray(obstacle) + ", then " + recovery) << obstacle << recovery;
        }
    }
    void failedWriteIsWrittenAgain()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, recovery);
        {
            // A saved list a.mp4, b.mp4 in list-loop mode, to compare against after the failures.
            auto model = makeModel();
            fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 0);
            model->setPlaybackMode(PlaylistModel::ListLoopPlayback);
            model->flushSaves();
        }
        const QByteArray written = iniBytes();
        QVERIFY(!written.isEmpty());
        auto model = makeModel();
        // Installed before the failures, so every "could not write" message they cause is counted.
        WarningCounter warnings(QStringLiteral("could not write"));
        const auto failingEdits = [&] {
            // Two edits, each flushed and each failing: c.mp4 is added, row 1 is made current, and
            // a.mp4 is removed. That leaves b.mp4, c.mp4, with b.mp4 current at row 0.
            QCOMPARE(model->addFile(mediaUrl(QStringLiteral("c.mp4")), QString(), false), 2);
            model->flushSaves(); // tried again, and fails again
            model->setCurrentIndex(1);
            QVERIFY(model->removeAt(0));
            model->flushSaves();
        };
        if (obstacle == QLatin1String("folder")) {
            QVERIFY(QFile::remove(iniPath()));
            // A file inside makes the folder non-empty, so a rename over it cannot replace it.
            tvxtest::writeFile(iniPath() + QStringLiteral("/in the way"), "x");
            failingEdits();
            // Still a folder: no failed write touched it.
            QVERIFY(QFileInfo(iniPath()).isDir());
            QVERIFY(QDir(iniPath()).removeRecursively());
        } else {
            QVERIFY(tvxtest::withFileSizeLimit(written.size() / 2, failingEdits));
            // The failed writes left the old file whole, at its old size.
            QCOMPARE(QFileInfo(iniPath()).size(), written.size());
        }
        // A run of failures gives one warning only.
        QCOMPARE(warnings.count(), 1);
        QStringList expected{"b.mp4", "c.mp4"};
        if (recovery == QLatin1String("flush")) {
            model->flushSaves();
        } else if (recovery == QLatin1String("model gone")) {
            // Taken out of the live list, then destroyed, so its destructor has to make the write.
            liveModels().removeAll(model.get());
            model.reset();
        } else if (recovery == QLatin1String("track change")) {
            // Row 1 is now c.mp4, so this is a real change of track. It is not stored, yet it
            // triggers the write of the unsaved list.
            model->setCurrentIndex(1);
            const auto holdsEdits = [] {
                QFile file(iniPath());
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("c.mp4");
            };
            QVERIFY2(tvxtest::waitUntil(holdsEdits), "the track change did not write the unsaved list");
        } else {
            // d.mp3 joins as row 2 after b.mp4 and c.mp4.
            QCOMPARE(model->addFile(mediaUrl(QStringLiteral("d.mp3")), QString(), false), 2);
            model->flushSaves();
            expected << QStringLiteral("d.mp3");
        }
        QVERIFY(QFileInfo(iniPath()).isFile());
        const PlaylistModel reread;
        QCOMPARE(listedNames(reread), expected);
        QCOMPARE(reread.playbackMode(), int(PlaylistModel::ListLoopPlayback));
        // The recovery writes without a further warning.
        QCOMPARE(warnings.count(), 1);
    }

    // A list that did not load whole is copied aside before its first rewrite. When the disk
    // cannot take the copy, the file is not replaced without it: the copy is made at the next try.
    void damagedListIsNotReplacedWithoutItsCopy()
    {
        // Item 3 repeats a.mp4, so the list loads as a.mp4, b.mp4 and is not whole.
        const QByteArray damaged =
            QStringLiteral("[playlist]\nitems\\1\\source_path=%1\nitems\\2\\source_path=%2\n"
                           "items\\3\\source_path=%1\nitems\\size=3\n")
                .arg(mediaPath(QStringLiteral("a.mp4")), mediaPath(QStringLiteral("b.mp4")))
                .toUtf8();
        tvxtest::writeFile(iniPath(), damaged);
        auto model = makeModel();
        QCOMPARE(listedNames(*model), (QStringList{"a.mp4", "b.mp4"}));
        // Under the size limit the copy cannot be made, so the original must not be replaced
        // either: its bytes stay the damaged ones.
        QVERIFY(tvxtest::withFileSizeLimit(damaged.size() / 2, [&] {
            QCOMPARE(model->addFile(mediaUrl(QStringLiteral("c.mp4")), QString(), false), 2);
            model->flushSaves();
            QCOMPARE(iniBytes(), damaged);
        }));
        // With the limit gone, the flush first makes the copy and then writes the new list.
        model->flushSaves();
        const QFileInfo info(iniPath());
        const QStringList copies =
            info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(info.dir().filePath(copies.constFirst()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        // The copy is removed so it does not stay in the settings folder for later tests that
        // count every file there.
        QVERIFY(copy.remove());
        QCOMPARE(listedNames(*makeModel()), (QStringList{"a.mp4", "b.mp4", "c.mp4"}));
    }

    void sourcePathsInListOrder()
    {
        auto model = makeModel();
        QCOMPARE(model->count(), 0);
        fill(*model, {QStringLiteral("c.mp4"), QStringLiteral("a.mp4"), QStringLiteral("d.mp3")}, -1);
        // Paths come in insertion order, not sorted.
        QCOMPARE(model->sourcePaths(),
                 (QStringList{mediaPath("c.mp4"), mediaPath("a.mp4"), mediaPath("d.mp3")}));
    }

    void supportedAndContained()
    {
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4")}, -1);
        // Support goes by the extension, ignoring case, and needs no file on the disk.
        QVERIFY(model->isSupportedFileUrl(mediaUrl(QStringLiteral("never-created.MKV"))));
        QVERIFY(!model->isSupportedFileUrl(mediaUrl(QStringLiteral("subs.srt"))));
        QVERIFY(model->containsFile(QUrl(mediaPath(QStringLiteral("a.mp4")))));
        // Identity compares the path exactly, so "A.mp4" is not the listed "a.mp4".
        QVERIFY(!model->containsFile(mediaUrl(QStringLiteral("A.mp4")))); // identity is case-sensitive
    }

    // What the page tells the user about a file it was given: the reason decides the text. A file
    // handed over (the command line, another start) is also taken when its name carries a type
    // the program claims; dialogs and drops keep to the playable names.
    void refusalReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("handedOverReason");
        QTest::newRow("playable file") << "clip.mp4"
                                       << ""
                                       << "";
        QTest::newRow("missing playable file") << "gone.mp4"
                                               << "missing"
                                               << "missing";
        QTest::newRow("folder with a media name") << "album.mp4"
                                                  << "folder"
                                                  << "folder";
        QTest::newRow("subtitle file") << "subs.srt"
                                       << "subtitle"
                                       << "subtitle";
        QTest::newRow("missing subtitle file") << "gone.srt"
                                               << "missing"
                                               << "missing";
        QTest::newRow("other file") << "notes.txt"
                                    << "unsupported"
                                    << "unsupported";
        // opus and bdmv are refused by name from dialogs and drops, and taken only when handed
        // over. aiff is refused either way.
        QTest::newRow("Opus audio, of a claimed type") << "tone.opus"
                                                       << "unsupported"
                                                       << "";
        QTest::newRow("Blu-ray index, of a claimed type") << "index.bdmv"
                                                          << "unsupported"
                                                          << "";
        QTest::newRow("AIFF audio, of no claimed type") << "tone.aiff"
                                                        << "unsupported"
                                                        << "unsupported";
        // Only a regular file, once links are followed, is a medium: the player's load of a FIFO
        // never ends, and a device never does either.
        QTest::newRow("FIFO with a media name") << "pipe.mp4"
                                                << "special"
                                                << "special";
        QTest::newRow("link to a device") << "zero.mkv"
                                          << "special"
                                          << "special";
        QTest::newRow("link that loops") << "loop.mp4"
                                         << "special"
                                         << "special";
        QTest::newRow("playable file through a link") << "linked.mp4"
                                                      << ""
                                                      << "";
        QTest::newRow("link to nothing") << "dangling.mp4"
                                         << "missing"
                                         << "missing";
        QTest::newRow("link to a folder") << "shortcut.mp4"
                                          << "folder"
                                          << "folder";
    }
    void refusalReason()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QString, handedOverReason);
        // All the plain files of the rows; gone.mp4 and gone.srt are never written.
        for (const char *file : {"clip.mp4", "subs.srt", "notes.txt", "tone.opus", "index.bdmv", "tone.aiff"})
            tvxtest::writeFile(mediaPath(QLatin1String(file)), "x");
        QVERIFY(QDir().mkpath(mediaPath(QStringLiteral("album.mp4"))));
        // An empty target makes a FIFO; otherwise a symbolic link. Relative targets resolve in the
        // link's own folder, the media folder. Any earlier entry of the name is removed first.
        const auto plant = [](const QString &path, const QByteArray &target) {
            QFile::remove(path);
            const QByteArray bytes = QFile::encodeName(path);
            return target.isEmpty() ? ::mkfifo(bytes.constData(), 0600) == 0
                                    : ::symlink(target.constData(), bytes.constData()) == 0;
        };
        QVERIFY(plant(mediaPath(QStringLiteral("pipe.mp4")), QByteArray()));
        QVERIFY(plant(mediaPath(QStringLiteral("zero.mkv")), "/dev/zero"));
        // A link to itself, so following it loops.
        QVERIFY(plant(mediaPath(QStringLiteral("loop.mp4")), "loop.mp4"));
        QVERIFY(plant(mediaPath(QStringLiteral("linked.mp4")), "clip.mp4"));
        QVERIFY(plant(mediaPath(QStringLiteral("dangling.mp4")), "gone.mp4"));
        QVERIFY(plant(mediaPath(QStringLiteral("shortcut.mp4")), "album.mp4"));
        // Built after the files exist, although the reasons come from the disk when asked.
        auto model = makeModel();
        QCOMPARE(model->refusalReason(mediaUrl(name)), reason);
        // The same reason must come for a plain path as for a file URL.
        QCOMPARE(model->refusalReason(QUrl(mediaPath(name))), reason); // a plain path handed over
        // Many at once, as a drop hands them over (URLs as text, as QML lists them).
        QCOMPARE(model->refusalReasons(
                     {mediaUrl(name).toString(), mediaUrl(QStringLiteral("clip.mp4")).toString()}),
                 (QStringList{reason, QString()}));
        QCOMPARE(model->refusalReason(mediaUrl(name), true), handedOverReason);
        QCOMPARE(model->refusalReasons({mediaUrl(name).toString()}, true), QStringList{handedOverReason});
    }

    // A file handed over is listed by its name at once, and the page opens it at once; it becomes
    // current only once its disk has said it is a file (the player's load of a FIFO never ends),
    // unless the user chose another file meanwhile. A refused one never becomes current.
    void handedOverFilePlaysOnceItsDiskTakesIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("choiceMeanwhile");
        QTest::newRow("a file") << "film.mp4"
                                << "" << false;
        QTest::newRow("a file, another chosen meanwhile") << "film.mp4"
                                                          << "" << true;
        QTest::newRow("a FIFO") << "pipe.mp4"
                                << "special" << false;
        QTest::newRow("a link to a device") << "zero.mkv"
                                            << "special" << false;
        QTest::newRow("a folder") << "album.mp4"
                                  << "folder" << false;
        QTest::newRow("a file gone since") << "gone.mp4"
                                           << "missing" << false;
        // The stick folder is never made, so its file's folder is gone. As in storageAway, that is
        // not a missing file: it is expected to be taken and listed.
        QTest::newRow("a file of a stick pulled since") << "stick/film.mp4"
                                                        << "" << false;
    }
    void handedOverFilePlaysOnceItsDiskTakesIt()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(bool, choiceMeanwhile);
        for (const char *file : {"a.mp4", "b.mp4", "film.mp4"})
            tvxtest::writeFile(mediaPath(QLatin1String(file)), "x");
        // The album folder is made afresh, and any old special files are removed so mkfifo and
        // symlink can create them.
        QDir(mediaPath(QStringLiteral("album.mp4"))).removeRecursively();
        QVERIFY(QDir().mkpath(mediaPath(QStringLiteral("album.mp4"))));
        for (const char *file : {"pipe.mp4", "zero.mkv", "gone.mp4"})
            QFile::remove(mediaPath(QLatin1String(file)));
        QCOMPARE(::mkfifo(QFile::encodeName(mediaPath(QStringLiteral("pipe.mp4"))).constData(), 0600), 0);
        QCOMPARE(::symlink("/dev/zero", QFile::encodeName(mediaPath(QStringLiteral("zero.mkv"))).constData()),
                 0);

        auto model = makeModel();
        // a.mp4 is added as current, b.mp4 aside.
        model->addFile(mediaUrl(QStringLiteral("a.mp4")));
        model->addFile(mediaUrl(QStringLiteral("b.mp4")), QString(), false);
        QVERIFY(settled(*model));
        QStringList announced;
        // Records each file announced as current, so that a refused name can be shown never to
        // have played.
        connect(model.get(), &PlaylistModel::currentFileUrlChanged, this,
                [&] { announced << model->currentFileUrl().fileName(); });
        QSignalSpy refusedSpy(model.get(), &PlaylistModel::handedOverFilesRefused);

        const QString url = mediaUrl(name).toString();
        model->addHandedOverFiles({url});
        // Asked as handed over, the reason is empty without any look at the disk, so the page goes
        // on to open it.
        QCOMPARE(model->refusalReason(QUrl(url), true), QString()); // the page asks, then opens it
        model->addFiles({url}, false, true);
        // The file is already listed by name but not current; a.mp4 stays current until the disk
        // answers.
        QVERIFY(model->currentAwaitsLook());
        QCOMPARE(currentName(*model), QStringLiteral("a.mp4"));
        if (choiceMeanwhile)
            QVERIFY(model->activateIndex(1));
        QVERIFY(settled(*model));

        QVERIFY(!model->currentAwaitsLook());
        const QString fileName = QFileInfo(name).fileName();
        if (reason.isEmpty()) {
            // Taken: appended at the end, current unless b.mp4 was chosen meanwhile, nothing
            // refused, and saved.
            QCOMPARE(listedNames(*model), (QStringList{"a.mp4", "b.mp4", fileName}));
            QCOMPARE(currentName(*model), choiceMeanwhile ? QStringLiteral("b.mp4") : fileName);
            QCOMPARE(refusedSpy.count(), 0);
            QCOMPARE(listedNames(*makeModel()), (QStringList{"a.mp4", "b.mp4", fileName}));
        } else {
            // Refused: taken out of the list again, a.mp4 left current, and one refusal reported
            // with its URL and reason.
            QCOMPARE(listedNames(*model), (QStringList{"a.mp4", "b.mp4"}));
            QCOMPARE(currentName(*model), QStringLiteral("a.mp4"));
            QCOMPARE(refusedSpy.count(), 1);
            const QVariantList refused = refusedSpy.at(0).at(0).toList();
            QCOMPARE(refused.size(), 1);
            QCOMPARE(refused.at(0).toMap().value(QStringLiteral("url")).toString(), url);
            QCOMPARE(refused.at(0).toMap().value(QStringLiteral("reason")).toString(), reason);
        }
        QVERIFY2(!announced.contains(fileName) || reason.isEmpty(),
                 qPrintable(announced.join(QLatin1Char(','))));
    }

    // A file of a claimed type joins the list only when handed over, and stays in it across a
    // start, with the list read whole (nothing set aside).
    void handedOverFilesOfClaimedTypes()
    {
        for (const char *file : {"tone.opus", "tone.aiff", "clip.oga"})
            tvxtest::writeFile(mediaPath(QLatin1String(file)), "x");
        {
            auto model = makeModel();
            // A claimed type given by a dialog or drop is refused.
            model->addFiles({mediaUrl(QStringLiteral("clip.oga"))}, false);
            QCOMPARE(model->count(), 0);
            QCOMPARE(model->addFile(mediaUrl(QStringLiteral("clip.oga"))), -1);
            // As a handed-over opening: tone.opus (claimed) is taken, tone.aiff (not claimed) is
            // refused, and a.mp4 is taken.
            QVERIFY(openAsThePage(*model,
                                  {mediaUrl(QStringLiteral("tone.opus")),
                                   mediaUrl(QStringLiteral("tone.aiff")), mediaUrl(QStringLiteral("a.mp4"))},
                                  false, true));
            QCOMPARE(listedNames(*model), (QStringList{"tone.opus", "a.mp4"}));
            QCOMPARE(currentName(*model), QStringLiteral("tone.opus"));
            QCOMPARE(model->index(0).data(PlaylistModel::TagRole).toString(), QStringLiteral("AUDIO"));
        }
        auto reloaded = makeModel();
        QCOMPARE(listedNames(*reloaded), (QStringList{"tone.opus", "a.mp4"}));
        reloaded->addFile(mediaUrl(QStringLiteral("b.mp4")));
        reloaded->flushSaves();
        // After a reload and a rewrite, no damaged copy was made: the list with tone.opus counts
        // as read whole.
        const QStringList kept = QDir(QFileInfo(iniPath()).absolutePath())
                                     .entryList({QStringLiteral("playlist.ini*")}, QDir::Files);
        QCOMPARE(kept, QStringList{"playlist.ini"});
        QCOMPARE(listedNames(*makeModel()), (QStringList{"tone.opus", "a.mp4", "b.mp4"}));
    }

    // The MIME database reads the user's data folder: while it is held, the GUI thread never
    // waits on it, for a name of a claimed type handed over, the page's adding of one its
    // judgement took, or its opening of a listed one again; the files are listed in the order they
    // came once their names are judged, and an end meanwhile still writes them into the list.
    void mimeDatabaseHeldOffTheGuiThread_data()
    {
        QTest::addColumn<MimeHeldStep>("step");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("listed"); // once the database answers
        QTest::addColumn<QString>("current");    // while it is held
        const QStringList before{QStringLiteral("a.mp4"), QStringLiteral("b.mp4")};
        QTest::newRow("a later start hands over a name of a claimed type")
            << MimeHeldStep::HandOver << QStringList{"tone.opus"} << before + QStringList{"tone.opus"}
            << "a.mp4";
        QTest::newRow("a later start hands it over among the program's formats")
            << MimeHeldStep::HandOver << QStringList{"d.mp3", "tone.opus", "e.mkv"}
            << before + QStringList{"d.mp3", "tone.opus", "e.mkv"} << "a.mp4";
        QTest::newRow("a later start hands over a name of no claimed type")
            << MimeHeldStep::HandOver << QStringList{"tone.aiff", "d.mp3"} << before + QStringList{"d.mp3"}
            << "a.mp4";
        QTest::newRow("the page adds a name of a claimed type its judgement took")
            << MimeHeldStep::PageAddsJudged << QStringList{"tone.opus"} << before + QStringList{"tone.opus"}
            << "tone.opus";
        QTest::newRow("the page opens a listed name of a claimed type again")
            << MimeHeldStep::PageOpensListed << QStringList{"clip.oga"} << before + QStringList{"clip.oga"}
            << "clip.oga";
        QTest::newRow("the quit while a hand-over waits for its names")
            << MimeHeldStep::QuitWhileWaiting << QStringList{"tone.opus", "d.mp3"}
            << before + QStringList{"tone.opus", "d.mp3"} << "a.mp4";
        QTest::newRow("an end while a hand-over waits for its names")
            << MimeHeldStep::EndWhileWaiting << QStringList{"d.mp3", "tone.opus"}
            << before + QStringList{"d.mp3", "tone.opus"} << "a.mp4";
    }
    void mimeDatabaseHeldOffTheGuiThread()
    {
        QFETCH(MimeHeldStep, step);
        QFETCH(QStringList, names);
        QFETCH(QStringList, listed);
        QFETCH(QString, current);
        QDir(GoneShare::folder()).removeRecursively();
        // No files of the share are used here; its folder is removed and the held look is on the
        // MIME database's probe.
        for (const char *file : {"tone.opus", "tone.aiff", "clip.oga"})
            tvxtest::writeFile(mediaPath(QLatin1String(file)), "x");
        QStringList urls;
        for (const QString &name : qAsConst(names))
            urls << mediaUrl(name).toString();
        auto model = makeModel();
        fill(*model, {QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}, 0);
        // For PageOpensListed, the names are handed over and listed before the database is held.
        if (step == MimeHeldStep::PageOpensListed)
            model->addHandedOverFiles(urls);
        QVERIFY(settled(*model));

        std::unique_ptr<HeldMimeDatabase> database;
        switch (step) {
        case MimeHeldStep::HandOver:
        case MimeHeldStep::QuitWhileWaiting:
        case MimeHeldStep::EndWhileWaiting:
            database = std::make_unique<HeldMimeDatabase>();
            QVERIFY(database->held());
            model->addHandedOverFiles(urls);
            break;
        case MimeHeldStep::PageAddsJudged:
            // Held once the judgement's worker has answered, as the page adds what it took.
            QVERIFY(openAsThePage(*model, QVariantList(urls.cbegin(), urls.cend()), false, true,
                                  [&database] { database = std::make_unique<HeldMimeDatabase>(); }));
            QVERIFY(database && database->held());
            break;
        case MimeHeldStep::PageOpensListed:
            database = std::make_unique<HeldMimeDatabase>();
            QVERIFY(database->held());
            QVERIFY(openAsThePage(*model, QVariantList(urls.cbegin(), urls.cend()), false, true));
            break;
        }
        // No call waited on the database while it was held; the shared look still holds the share.
        QVERIFY2(database->stillHeld(), "the GUI thread waited on the MIME database");
        QCOMPARE(currentName(*model), current);
        const bool ended = step == MimeHeldStep::QuitWhileWaiting || step == MimeHeldStep::EndWhileWaiting;
        // A quit's last save (finishSaves) and an end that runs no teardown (finishSavesWith) are
        // both bounded at 0 ms while the hand-over still waits.
        if (step == MimeHeldStep::QuitWhileWaiting)
            model->finishSaves(0);
        else if (step == MimeHeldStep::EndWhileWaiting)
            model->finishSavesWith({}, 0);
        QVERIFY2(database->heldOnGuiThread().isEmpty(), qPrintable(database->heldOnGuiThread().join('\n')));

        database->release();
        QVERIFY(settled(*model));
        // The handed-over files' saves must finish once the database answers.
        QVERIFY(model->waitForHandedSaves(30000));
        // After an end, the model's own list is not checked, only what reached the disk, read by a
        // fresh model.
        if (!ended)
            QCOMPARE(listedNames(*model), listed);
        QCOMPARE(listedNames(*makeModel()), listed);
    }

    // A Latin-1 name under UTF-8 is a file Qt cannot open: it is said so, not called missing.
    // Its URL carries the name's bytes as escapes, as start-up and file managers hand it on.
    void refusalOfNamesQtCannotHold_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Latin-1 name of a file") << QByteArray("caf\xe9.mp4") << true << "encoding";
        QTest::newRow("Latin-1 name of a folder") << QByteArray("alb\xfcm.mp4") << true << "encoding";
        QTest::newRow("missing Latin-1 name") << QByteArray("gon\xe9.mp4") << false << "missing";
        QTest::newRow("escaped UTF-8 name of a file") << QByteArray("caf\xc3\xa9.mp4") << true << "";
    }
    void refusalOfNamesQtCannotHold()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, exists);
        QFETCH(QString, reason);
        // The name's raw bytes are joined to the encoded folder, so the file on disk carries
        // exactly these bytes, however Qt would decode them.
        const QByteArray path = QFile::encodeName(mediaDir()) + '/' + name;
        if (exists && name.startsWith("alb")) {
            // Names starting "alb" are made as folders. An existing folder is accepted.
            QVERIFY(::mkdir(path.constData(), 0755) == 0 || errno == EEXIST);
        } else if (exists) {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        // Percent-encoding every byte except '/' puts the exact bytes into the URL as escapes, as
        // a file manager hands them on.
        const QUrl url(QStringLiteral("file://") + QString::fromLatin1(path.toPercentEncoding("/")));
        QVERIFY(url.isLocalFile());
        QCOMPARE(makeModel()->refusalReason(url), reason);
    }
};

QTEST_GUILESS_MAIN(PlaylistModelTest)
#include "tst_playlistmodel.moc"
