// The user's latest choice wins at once, whatever is stuck, queued or left behind: each choice a
// user makes (a pick in the list, next, previous, a file handed over by another start, a tool's
// pick, a tool's job started right after choosing its folder) under each load the lanes meet (work
// held by a share that stopped answering, a burst of stuck hand-overs, many films left behind by
// quick presses, a full bulk lane), through the real window, engine, previews, list and tools.
// Each cell checks that the choice shows (the film with its subtitle and preview, the tool's probe,
// the job's output where the window said), that no late answer replaces it once the held work is
// let go and has answered, that the process's threads stay bounded, and that the quit's wait for
// the lanes ends while the stuck work is still held.
#include "GoneShare.h"
#include "NextPressScene.h"
#include "OwnObjects.h"
#include "TestSupport.h"
#include "app/AbruptEnd.h"
#include "app/QmlTypes.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "system/SystemActions.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/format_convert/FormatConvertViewModel.h"
#include "tools/video_capture/VideoCaptureViewModel.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

// The suite runs with the tests' preload shim, which holds every look at the share while a cell
// says it is gone: it starts itself again with the shim before main.
const bool kUnderShim = tvxtest::restartUnderPreloadShim(TVX_PRELOAD_SHIM);

using tvxtest::GoneShare;

enum class Choice { Pick, Next, Previous, HandOver, ToolPick, JobStart };
enum class Load { SlowShare, StuckBurst, FilmsLeft, FullBulk };

// The list of each cell: films 1-40, the share's entry, films 41-50.
constexpr int kListedFilms = 50;
constexpr int kShareRow = 40;
// The row a pick in the list chooses.
constexpr int kPickedRow = 45;
// Hand-overs stuck on the share in a burst, quick presses of next, and films of a bulk lane.
constexpr int kBurst = 200;
constexpr int kPresses = 30;
constexpr int kPressGapMs = 200;
constexpr int kBulkFilms = 16;
QString shareFilm(int i)
{
    return GoneShare::path(QStringLiteral("stuck_%1.mp4").arg(i, 3, 10, QLatin1Char('0')));
}

int threadsOfTheProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The most threads the process had at once while it lives, sampled from a thread of its own.
class ThreadPeak
{
public:
    ThreadPeak()
        : m_sampler([this] {
              while (m_sampling.load()) {
                  m_peak.store(std::max(m_peak.load(), threadsOfTheProcess()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~ThreadPeak() { stop(); }
    int stop()
    {
        if (m_sampler.joinable()) {
            m_sampling = false;
            m_sampler.join();
        }
        return m_peak.load();
    }

private:
    std::atomic_bool m_sampling{true};
    std::atomic_int m_peak{0};
    std::thread m_sampler;
};

// A tool's services as main makes them, for the cells whose choice is made in a tool.
struct ToolServices
{
    FFmpegEnvironment environment;
    FFprobeService prober{&environment};
    TaskManager tasks;
    SystemActions actions;
    FormatConvertTaskFactory convertFactory{&prober};

    std::unique_ptr<FormatConvertViewModel> newConvert()
    {
        return std::make_unique<FormatConvertViewModel>(&environment, &prober, &tasks, &actions,
                                                        &convertFactory);
    }
};

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

Q_DECLARE_METATYPE(Choice)
Q_DECLARE_METATYPE(Load)

class ChoiceTableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(kUnderShim, "the suite did not start again with the preload shim");
        tvxtest::initTestProcess();
        QCoreApplication::setApplicationName(QStringLiteral("Tavrixo"));
        qputenv("TVX_MPV_AO", "null");
        GoneShare::describe();
        // The page logs each hand-over and the player each load: the cells' own figures would be
        // lost past the test log's limit of messages.
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\ndefault.info=true"));
        app::registerQmlTypes();
        QString error;
        // The clip every cell's films link to, made once.
        QVERIFY2(!tvxtest::makeFilms(filmsFolder(0), 1, &error).isEmpty(), qPrintable(error));
        m_toolClip = tvxtest::fixtures::smallMp4();
        QVERIFY(!m_toolClip.isEmpty());
        // The share's files answer as files once it is back: a late answer names a file there.
        tvxtest::writeFile(GoneShare::path(QStringLiteral("next.mp4")), "x");
        for (int i = 0; i < kBurst; ++i)
            tvxtest::writeFile(shareFilm(i), "x");
        QVERIFY(QDir().mkpath(GoneShare::path(QStringLiteral("out"))));

        m_scene = std::make_unique<tvxtest::NextPressScene>(tvxtest::scratchPath("player.ini"),
                                                            tvxtest::scratchPath("app_settings_menu.ini"));
        QVERIFY(m_scene->ready());
        QVERIFY(QTest::qWaitForWindowExposed(m_scene->window(), tvxtest::scaledMs(5000)));
        m_tools = std::make_unique<ToolServices>();
    }
    void cleanupTestCase()
    {
        m_tools.reset();
        m_scene.reset();
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(30000)));
        TVX_VERIFY_OWN_OBJECTS_FREED();
    }
    void cleanup() { QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(60000))); }

    void latestChoiceWins_data()
    {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<Load>("load");
        const struct
        {
            const char *name;
            Choice choice;
        } choices[] = {
            {"a pick in the list", Choice::Pick}, {"next", Choice::Next},
            {"previous", Choice::Previous},       {"a hand-over", Choice::HandOver},
            {"a tool's pick", Choice::ToolPick},  {"a job's start", Choice::JobStart},
        };
        const struct
        {
            const char *name;
            Load load;
        } loads[] = {
            {"earlier work held by a share", Load::SlowShare},
            {"200 hand-overs stuck on a share", Load::StuckBurst},
            {"30 films left by quick presses", Load::FilmsLeft},
            {"a full bulk lane", Load::FullBulk},
        };
        for (const auto &load : loads)
            for (const auto &choice : choices)
                QTest::addRow("%s after %s", choice.name, load.name) << choice.choice << load.load;
    }
    void latestChoiceWins()
    {
        QFETCH(Choice, choice);
        QFETCH(Load, load);
        const bool inPlayer = choice != Choice::ToolPick && choice != Choice::JobStart;
        ++m_cell;
        PlaylistModel &list = m_scene->playlist();

        // The cell's own films, so that no preview of them is known yet: the list, the film a
        // hand-over brings and the films of the bulk lane.
        QString error;
        const QStringList films =
            tvxtest::makeFilms(filmsFolder(m_cell), kListedFilms + 1 + kBulkFilms, &error);
        QVERIFY2(films.size() == kListedFilms + 1 + kBulkFilms, qPrintable(error));
        QStringList rows = films.mid(0, kListedFilms);
        rows.insert(kShareRow, GoneShare::path(QStringLiteral("next.mp4")));
        const QString handedOverFilm = films.at(kListedFilms);
        const QStringList bulkFilms = films.mid(kListedFilms + 1);
        list.clear();
        QVariantList urls;
        for (const QString &row : qAsConst(rows))
            urls << QUrl::fromLocalFile(row);
        list.addFiles(urls, false);
        QTRY_COMPARE(list.count(), rows.size());

        const int startRow = load == Load::SlowShare ? kShareRow - 1 : load == Load::FilmsLeft ? 0 : 10;
        QVERIFY(list.activateIndex(startRow));
        QVERIFY(tvxtest::waitUntil([&] { return m_scene->playsWithSubtitle(rows.at(startRow)); }, 5000));

        // The tools, as the user has them open. The convert tool of the held share's cell
        // remembers a folder on the share: its window's start looks at it there.
        std::unique_ptr<FormatConvertViewModel> convert;
        std::unique_ptr<VideoCaptureViewModel> capture;
        const QString chosenFolder =
            tvxtest::scratchPath(QStringLiteral("out-%1/.keep").arg(m_cell)).section('/', 0, -2);
        QVERIFY(QDir().mkpath(chosenFolder));
        if (choice == Choice::JobStart && load == Load::SlowShare) {
            auto before = m_tools->newConvert();
            before->setOutputDirectory(GoneShare::path(QStringLiteral("out")));
            QVERIFY(tvxtest::waitUntil(
                [&] { return before->outputDirectory() == GoneShare::path(QStringLiteral("out")); }));
        }

        ThreadPeak threads;
        std::unique_ptr<GoneShare> share;
        if (load == Load::SlowShare || load == Load::StuckBurst)
            share = std::make_unique<GoneShare>(tvxtest::scaledMs(60000));
        if (choice == Choice::JobStart) {
            convert = m_tools->newConvert();
            convert->addFiles({QUrl::fromLocalFile(m_toolClip).toString()});
            QVERIFY(tvxtest::waitUntil([&] { return convert->canStartTasks(); }, 5000));
        }
        if (choice == Choice::ToolPick)
            capture = std::make_unique<VideoCaptureViewModel>(&m_tools->environment, &m_tools->prober);

        // The load.
        std::unique_ptr<FormatConvertViewModel> intake;
        switch (load) {
        case Load::SlowShare:
            // Earlier work of the same kind waits for the share: the search that "next" started
            // towards the share's entry, the tool's look at a film there, the check of the folder
            // the tool remembers there.
            if (choice == Choice::ToolPick)
                capture->setSourceFromUrl(GoneShare::path(QStringLiteral("next.mp4")));
            else if (choice != Choice::JobStart)
                QVERIFY(m_scene->pressNext());
            QVERIFY2(tvxtest::waitUntil([&] { return !share->held().isEmpty(); }, 5000),
                     "nothing reached the share");
            break;
        case Load::StuckBurst:
            for (int i = 0; i < kBurst; ++i)
                QVERIFY(m_scene->handOver(shareFilm(i)));
            QVERIFY2(tvxtest::waitUntil([&] { return !share->held().isEmpty(); }, 5000),
                     "no hand-over reached the share");
            break;
        case Load::FilmsLeft:
            for (int i = 0; i < kPresses; ++i) {
                QVERIFY(m_scene->pressNext());
                // The user's pace, not a wait for a state.
                QTest::qWait(kPressGapMs);
            }
            break;
        case Load::FullBulk:
            // The list's rows ask for their previews and another tool takes in many files.
            for (const QString &film : bulkFilms)
                m_scene->previews().previewForFile(film);
            intake = m_tools->newConvert();
            {
                QStringList intakeUrls;
                for (const QString &film : bulkFilms)
                    intakeUrls << QUrl::fromLocalFile(film).toString();
                intake->addFiles(intakeUrls);
            }
            break;
        }

        // The choice, and what it must show.
        const int from = load == Load::SlowShare ? kShareRow : load == Load::FilmsLeft ? kPresses : startRow;
        QString chosen;
        QElapsedTimer sinceChoice;
        sinceChoice.start();
        switch (choice) {
        case Choice::Pick:
            chosen = rows.at(kPickedRow);
            QVERIFY(list.activateIndex(kPickedRow));
            break;
        case Choice::Next:
            chosen = rows.at(from + 1);
            QVERIFY(m_scene->pressNext());
            break;
        case Choice::Previous:
            chosen = rows.at(from - 1);
            QVERIFY(m_scene->pressPrevious());
            break;
        case Choice::HandOver:
            chosen = handedOverFilm;
            QVERIFY(m_scene->handOver(handedOverFilm));
            break;
        case Choice::ToolPick:
            chosen = m_toolClip;
            capture->setSourceFromUrl(m_toolClip);
            break;
        case Choice::JobStart:
            chosen = chosenFolder;
            convert->setOutputDirectory(chosenFolder);
            convert->startTasks();
            break;
        }
        const auto shown = [&] {
            switch (choice) {
            case Choice::ToolPick:
                return capture->sourcePath() == chosen && !capture->probingSource() &&
                       capture->durationSeconds() == 3;
            case Choice::JobStart:
                return !convert->exporting() &&
                       !filesIn(chosenFolder).filter(QFileInfo(m_toolClip).completeBaseName()).isEmpty();
            default:
                return m_scene->playsWithSubtitle(chosen) && m_scene->showsPreviewOf(chosen);
            }
        };
        const auto describe = [&] {
            if (inPlayer)
                return QStringLiteral("current \"%1\", engine at \"%2\", chosen \"%3\"")
                    .arg(list.currentSourcePath(),
                         m_scene->engine()->currentMediaInfo().value(QStringLiteral("path")).toString(),
                         chosen);
            if (capture)
                return QStringLiteral("tool's source \"%1\" (%2 s, probing %3), chosen \"%4\"")
                    .arg(capture->sourcePath())
                    .arg(capture->durationSeconds())
                    .arg(capture->probingSource())
                    .arg(chosen);
            return QStringLiteral("folder shown \"%1\", chosen \"%2\" holds [%3], exporting %4")
                .arg(convert->outputDirectory(), chosen, filesIn(chosen).join(QStringLiteral(", ")))
                .arg(convert->exporting());
        };
        // A limit that only catches a hang: the figure is what the log line records.
        QVERIFY2(tvxtest::waitUntil(shown, 5000), qPrintable(describe()));
        const qint64 toChoiceMs = sinceChoice.elapsed();

        // The quit's waits, as the program makes them (the tool's own jobs, then the lanes'), with
        // the stuck work still held: within the quit's own bound, which is the product's and not
        // stretched for a busy machine.
        QElapsedTimer quitting;
        quitting.start();
        const QDeadlineTimer quitBound(app::AbruptEnd::kQuitBoundMs);
        const bool toolEnded = !capture || capture->waitForJobs(int(quitBound.remainingTime()));
        const bool owedEnded = pooljob::waitForOwedJobs(int(qMax<qint64>(0, quitBound.remainingTime())));
        const qint64 quitMs = quitting.elapsed();
        if (share)
            QVERIFY2(share->stalled(), "the share was let go before the quit's wait was measured");
        QVERIFY2(
            toolEnded && owedEnded,
            qPrintable(
                QStringLiteral("the quit's wait did not end in %1 ms (the tool's jobs %2, the lanes' %3)")
                    .arg(quitMs)
                    .arg(toolEnded ? "ended" : "still running", owedEnded ? "ended" : "still running")));

        // The held work answers late, and everything queued behind it runs: nothing it says
        // replaces the choice.
        if (share)
            share->release();
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(60000)));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        if (inPlayer)
            QCOMPARE(list.currentSourcePath(), chosen);
        QVERIFY2(shown(), qPrintable(describe()));
        if (convert)
            QCOMPARE(convert->outputDirectory(), chosenFolder);
        const int mostThreads = threads.stop();
        qInfo("choice shown in %lld ms; the quit's wait %lld ms; at most %d threads", toChoiceMs, quitMs,
              mostThreads);
        QVERIFY2(mostThreads < 100, qPrintable(QStringLiteral("%1 threads").arg(mostThreads)));
    }

private:
    static QString filmsFolder(int cell)
    {
        const QString folder =
            tvxtest::scratchPath(QStringLiteral("films-%1/.keep").arg(cell)).section('/', 0, -2);
        if (cell > 0 && !QFileInfo::exists(folder + QStringLiteral("/source.mp4"))) {
            QDir().mkpath(folder);
            // Every cell's films are links to the one clip made first.
            ::link(QFile::encodeName(filmsFolder(0) + QStringLiteral("/source.mp4")).constData(),
                   QFile::encodeName(folder + QStringLiteral("/source.mp4")).constData());
        }
        return folder;
    }

    std::unique_ptr<tvxtest::NextPressScene> m_scene;
    std::unique_ptr<ToolServices> m_tools;
    QString m_toolClip;
    int m_cell = 0;
};

QTEST_MAIN(ChoiceTableTest)
#include "tst_choicetable.moc"
