// What storage that goes away costs the user of the real program, one row per user action and way
// the storage goes: a share that stops answering (every look-up in it held by the preloaded shim)
// and the home's data folder whose syncs and renames are held. Each row checks that the GUI thread
// never waits on the storage (no call of its is held: the window would freeze for the whole hold),
// that the window shows, that the quit ends within its bound, and that the saved list keeps every
// entry, the one on the storage that went away included. A quit while the checks of files handed
// over are still held ends without waiting for them: the list holds those files by their names.
#include "AppProcess.h"
#include "TestSupport.h"
#include "XWindows.h"
#include "core/AppPaths.h"
#include "player/PlaylistModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

QString playing(const QString &file)
{
    return QStringLiteral("loadfile result: 0 path: ") + file;
}

QStringList savedList()
{
    return PlaylistModel().sourcePaths();
}

// Whether pred holds within ms, unstretched: for what the program promises within a bound of its
// own (a window that shows while the storage is still held, and for ever), where a stretched wait
// would only end in the watchdog.
bool withinBound(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!pred()) {
        if (elapsed.hasExpired(ms))
            return pred();
        QTest::qWait(50);
    }
    return true;
}

// Storage whose calls the preloaded shim holds while a flag file exists.
class HeldStorage
{
public:
    enum Kind {
        DeadShare, // every look-up of a file in the folder
        HeldSyncs  // the syncs and renames in the folder
    };
    HeldStorage(Kind kind, const QString &folder)
        : m_kind(kind), m_folder(folder), m_flag(tvxtest::scratchPath(QStringLiteral("storage-held"))),
          m_log(tvxtest::scratchPath(QStringLiteral("storage-held.log")))
    {
        QFile::remove(m_flag);
        QFile::remove(m_log);
    }
    ~HeldStorage() { release(); }
    void addTo(QProcessEnvironment &env) const
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TVX_PRELOAD_SHIM));
        env.insert(m_kind == DeadShare ? QStringLiteral("TVX_SHIM_DEAD_SHARE_DIR")
                                       : QStringLiteral("TVX_SHIM_HOLD_DIR"),
                   m_folder);
        env.insert(QStringLiteral("TVX_SHIM_HOLD_WHILE"), m_flag);
        env.insert(QStringLiteral("TVX_SHIM_HELD_LOG"), m_log);
    }
    bool hold() { return !tvxtest::writeFile(m_flag, "held").isEmpty(); }
    void release() { QFile::remove(m_flag); }
    // The calls of that process held so far; with onMainThread, those of its GUI thread.
    int held(qint64 pid, bool onMainThread = false) const
    {
        return tvxtest::heldCallCount(m_log, pid, onMainThread);
    }
    QString calls() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    Kind m_kind;
    QString m_folder;
    QString m_flag;
    QString m_log;
};

enum class Action {
    Start,                // the program started with the file
    HandOff,              // a later start hands the file to the running program
    Quit,                 // the program quits with the file in its list
    QuitWhileHandOffsHeld // later starts hand over three files, and the program quits while their
                          // checks are held
};

} // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(HeldStorage::Kind)

class StorageTableTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        tvxtest::initTestProcess();
        QVERIFY(!tvxtest::appExecutable().isEmpty());
        QVERIFY(!tvxtest::fixtures::smallMp4().isEmpty());
    }

    void storageThatGoesAwayCostsNothing_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<HeldStorage::Kind>("storage");
        QTest::newRow("start, its file's share dead") << Action::Start << HeldStorage::DeadShare;
        QTest::newRow("start, the home's syncs held") << Action::Start << HeldStorage::HeldSyncs;
        QTest::newRow("hand-off, its file's share dead") << Action::HandOff << HeldStorage::DeadShare;
        QTest::newRow("hand-off, the home's syncs held") << Action::HandOff << HeldStorage::HeldSyncs;
        QTest::newRow("quit, a listed file's share dead") << Action::Quit << HeldStorage::DeadShare;
        QTest::newRow("quit, the home's syncs held") << Action::Quit << HeldStorage::HeldSyncs;
        QTest::newRow("quit while three hand-offs' checks are held, their share dead")
            << Action::QuitWhileHandOffsHeld << HeldStorage::DeadShare;
    }

    void storageThatGoesAwayCostsNothing()
    {
        QFETCH(Action, action);
        QFETCH(HeldStorage::Kind, storage);
        const QString local = tvxtest::freshScratchDir(QStringLiteral("media"));
        const QString share = tvxtest::freshScratchDir(QStringLiteral("share"));
        const QStringList files = tvxtest::hardLinksToCopyOf(
            tvxtest::fixtures::twentySecondClip(QStringLiteral("mp4")),
            {local + QStringLiteral("/first.mp4"), local + QStringLiteral("/second.mp4"),
             share + QStringLiteral("/far.mp4"), share + QStringLiteral("/far2.mp4"),
             share + QStringLiteral("/far3.mp4")});
        QCOMPARE(files.size(), 5);
        const QString &first = files.at(0);
        // The file of the action: on the share, or beside the first where the home is held.
        const QString &file = storage == HeldStorage::DeadShare ? files.at(2) : files.at(1);
        QFile::remove(app::appDataFilePath(QStringLiteral("playlist.ini")));

        HeldStorage held(
            storage, storage == HeldStorage::DeadShare
                         ? share
                         : QFileInfo(app::appDataFilePath(QStringLiteral("playlist.ini"))).absolutePath());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        held.addTo(env);
        tvxtest::AppProcess program;
        if (action == Action::Start) {
            QVERIFY(held.hold());
            QVERIFY(program.start({file}, env));
        } else {
            QVERIFY(program.start({first}, env));
            QVERIFY2(program.waitForLog(playing(first), 90000), qPrintable(program.logTail()));
            if (action == Action::Quit) {
                // The file comes in while its storage answers, handed over by a later start.
                tvxtest::AppProcess later;
                QVERIFY(later.start({file}));
                QVERIFY(later.waitForExit(60000));
                QVERIFY2(tvxtest::waitUntil(
                             [&] { return savedList().contains(first) && savedList().contains(file); }, 5000),
                         qPrintable(program.logTail() + QStringLiteral("\nsaved: ") +
                                    savedList().join(QLatin1Char(' '))));
            }
            QVERIFY(held.hold());
        }
        const qint64 pid = program.processId();
        // The window shows within its control's time and 2 s: a minute is far above that.
        QVERIFY2(
            withinBound([&] { return tvxtest::shownWindowsOf(qEnvironmentVariable("DISPLAY"), pid) > 0; },
                        60000),
            qPrintable(QStringLiteral("no window while the storage is held; held calls:\n") + held.calls()));
        const QStringList handedOff =
            action == Action::QuitWhileHandOffsHeld ? files.mid(2) : QStringList{file};
        if (action == Action::HandOff || action == Action::QuitWhileHandOffsHeld) {
            // The later starts run without the held storage: only the running program meets it.
            for (const QString &handed : handedOff) {
                tvxtest::AppProcess later;
                QVERIFY(later.start({handed}));
                QVERIFY(later.waitForExit(60000));
                QCOMPARE(later.exitCode(), 0);
            }
        }
        if (action == Action::QuitWhileHandOffsHeld) {
            // One check at least is held; the others of that share wait behind it.
            QVERIFY2(tvxtest::waitUntil([&] { return held.held(pid) > 0; }, 5000),
                     qPrintable(program.logTail() + held.calls()));
        } else if (action != Action::Quit) {
            // The program reaches the storage (it is held there, on some thread), then the
            // storage comes back and the file is listed.
            QVERIFY2(tvxtest::waitUntil([&] { return held.held(pid) > 0; }, 5000),
                     qPrintable(program.logTail()));
            QVERIFY2(held.held(pid, true) == 0,
                     qPrintable(QStringLiteral("the GUI thread waited on the storage:\n") + held.calls()));
            held.release();
            QVERIFY2(tvxtest::waitUntil([&] { return savedList().contains(file); }, 5000),
                     qPrintable(program.logTail()));
        }

        // The quit ends within its bound (10 s, then the end's 5 s) whatever the storage does.
        QElapsedTimer quitting;
        quitting.start();
        QVERIFY(program.signal(SIGTERM));
        QVERIFY2(withinBound([&] { return !program.running(); }, 60000), qPrintable(program.logTail()));
        const qint64 quitMs = quitting.elapsed();
        qInfo("the quit took %lld ms", quitMs);
        // The bound is the program's own (it ends itself then): a margin for a loaded machine.
        QVERIFY2(quitMs < 15000 + 10000, qPrintable(program.logTail()));
        // Nothing it waits for is held: the quit ends before its bound.
        if (action == Action::QuitWhileHandOffsHeld)
            QVERIFY2(!program.log().contains(QStringLiteral("the quit outlived its bound")),
                     qPrintable(program.logTail()));
        QVERIFY2(held.held(pid, true) == 0,
                 qPrintable(QStringLiteral("the GUI thread waited on the storage:\n") + held.calls()));
        held.release();
        // Nothing the user listed is lost.
        const QStringList saved = savedList();
        for (const QString &handed : handedOff)
            QVERIFY2(saved.contains(handed), qPrintable(saved.join(QLatin1Char('\n'))));
        if (action != Action::Start)
            QVERIFY2(saved.contains(first), qPrintable(saved.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(StorageTableTest)
#include "tst_storagetable.moc"
