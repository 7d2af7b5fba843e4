// What the user waits for gets a worker whatever else is queued or stuck. Each row is one such
// place, met as the user meets it, under one load: bulk work holding every thread of the pool and
// filling its queue (on the machine's pool and on the small pools of four and two cores), or the
// interactive lane full of work that never ends (a share that went away) with more of it queued;
// and with nothing else, the control.
// The held jobs wait until the row releases them, so a row passes only when its answer came
// while every one of them was still held.
#include "BlockingTask.h"
#include "EngineTestSupport.h"
#include "ffmpeg/FFmpegEnvironment.h"
#include "ffmpeg/FFprobeService.h"
#include "ffmpeg/MediaPreviewService.h"
#include "system/SystemActions.h"
#include "tasks/PoolJob.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskScheduler.h"
#include "tools/ToolIds.h"
#include "tools/format_convert/FormatConvertTaskFactory.h"
#include "tools/format_convert/FormatConvertViewModel.h"
#include "tools/video_capture/VideoCaptureViewModel.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <QAbstractItemModel>
#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace enginetest;

namespace {

// Bulk work that holds the pool: one job a thread, and as many again waiting in the queue.
class HeldBulkWork
{
public:
    explicit HeldBulkWork(int threads) : m_pool(pooljob::poolOf(pooljob::Lane::Bulk))
    {
        m_threadsBefore = m_pool->maxThreadCount();
        if (threads > 0)
            m_pool->setMaxThreadCount(threads);
        m_count = 2 * m_pool->maxThreadCount() + 8;
        for (int i = 0; i < m_count; ++i) {
            startPoolJob(pooljob::Lane::Bulk, [gate = m_gate] {
                gate->started.release();
                gate->freed.acquire();
                ++gate->ended;
            });
        }
    }
    ~HeldBulkWork()
    {
        m_gate->freed.release(m_count);
        m_pool->waitForDone(tvxtest::scaledMs(60000));
        m_pool->setMaxThreadCount(m_threadsBefore);
    }

    // Every thread of the pool runs one of them.
    bool holdsThePool() const
    {
        return m_gate->started.tryAcquire(m_pool->maxThreadCount(), tvxtest::scaledMs(kHangMs));
    }
    int ended() const { return m_gate->ended.load(); }

private:
    struct Gate
    {
        QSemaphore started;
        QSemaphore freed;
        std::atomic_int ended{0};
    };
    QThreadPool *m_pool;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    int m_threadsBefore = 0;
    int m_count = 0;
};

// Work in the interactive lane that does not end until the row does, as a folder listing or a
// probe on a share that went away: one job a thread of the lane, and as many again queued.
class StuckInteractiveWork
{
public:
    StuckInteractiveWork()
    {
        m_count = 2 * pooljob::interactiveLimits().places;
        for (int i = 0; i < m_count; ++i) {
            m_jobs.push_back(startPoolJob(pooljob::Lane::Interactive, [gate = m_gate] {
                gate->started.release();
                gate->freed.acquire();
                ++gate->ended;
            }));
        }
    }
    ~StuckInteractiveWork()
    {
        m_gate->freed.release(m_count);
        for (const PoolJob &job : m_jobs)
            job.waitForFinished(tvxtest::scaledMs(60000));
    }

    // Every place the lane had runs one of them.
    bool holdsThePool() const
    {
        return m_gate->started.tryAcquire(pooljob::interactiveLimits().places, tvxtest::scaledMs(kHangMs));
    }
    int ended() const { return m_gate->ended.load(); }

private:
    struct Gate
    {
        QSemaphore started;
        QSemaphore freed;
        std::atomic_int ended{0};
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::vector<PoolJob> m_jobs;
    int m_count = 0;
};

QString filmWithSubtitle(const QString &dir)
{
    const QString media = dir + QStringLiteral("/film.mp4");
    if (!QFile::copy(tvxtest::fixtures::smallMp4(), media) ||
        !writeCues(dir + QStringLiteral("/film.srt"), 100))
        return QString();
    return media;
}

int externalSubtitles(const MpvEngine &engine)
{
    int found = 0;
    for (const QVariant &track : engine.currentMediaInfo().value(QStringLiteral("trackList")).toList()) {
        const QVariantMap map = track.toMap();
        found += map.value(QStringLiteral("type")).toString() == QLatin1String("sub") &&
                 map.value(QStringLiteral("external")).toBool();
    }
    return found;
}

// Each place: what the user does, then whether it came as it comes on an idle machine. The
// waits only catch a hang.
using Place = std::function<QString(const QString &dir)>;

QString searchBesideTheOpenedFile(const QString &dir)
{
    const QString media = filmWithSubtitle(dir);
    MpvEngine engine;
    if (media.isEmpty() || !engine.playFile(QUrl::fromLocalFile(media)) || !waitLoaded(engine))
        return QStringLiteral("not opened");
    tvxtest::waitUntil([&] { return externalSubtitles(engine) == 1; }, kHangMs);
    return QStringLiteral("%1 subtitle beside it").arg(externalSubtitles(engine));
}

QString checkOfAChosenSubtitle(const QString &dir)
{
    const QString media = dir + QStringLiteral("/film.mp4");
    const QString chosen = dir + QStringLiteral("/chosen/other.srt");
    QDir().mkpath(QFileInfo(chosen).path());
    MpvEngine engine;
    if (!QFile::copy(tvxtest::fixtures::smallMp4(), media) || !writeCues(chosen, 100) ||
        !engine.playFile(QUrl::fromLocalFile(media)) || !waitLoaded(engine))
        return QStringLiteral("not opened");
    return chooseSubtitle(engine, QUrl::fromLocalFile(chosen));
}

// The list's previews are asked first and wait in the bulk lane, as a long list's would.
QString previewOfTheOpenedFile(const QString &dir)
{
    MediaPreviewService service;
    service.setPlaybackActive(true);
    QSignalSpy ready(&service, &MediaPreviewService::previewReady);
    for (int i = 0; i < 4; ++i) {
        const QString listed = dir + QStringLiteral("/listed%1.mp4").arg(i);
        QFile::copy(tvxtest::fixtures::smallMp4(), listed);
        service.previewForFile(listed);
    }
    const QString media = filmWithSubtitle(dir);
    service.previewForOpenedFile(media);
    // The list's previews may come too, where the bulk lane is free.
    const auto ofMedia = [&] {
        QList<QVariantMap> found;
        for (const QList<QVariant> &signal : qAsConst(ready)) {
            if (signal.at(0).toString() == media)
                found << signal.at(1).toMap();
        }
        return found;
    };
    tvxtest::waitUntil([&] { return !ofMedia().isEmpty(); }, kHangMs);
    if (ofMedia().size() != 1)
        return QStringLiteral("%1 previews").arg(ofMedia().size());
    const QVariantMap preview = ofMedia().first();
    const bool shown =
        preview.value(QStringLiteral("durationSeconds")).toLongLong() > 0 &&
        QFileInfo::exists(QUrl(preview.value(QStringLiteral("thumbnailPath")).toString()).toLocalFile());
    return shown ? QStringLiteral("preview shown") : QStringLiteral("preview without picture or duration");
}

// A file picked in the capture tool is probed, then one frame of it grabbed.
QString probeAndGrabInTheCaptureTool(const QString &dir, bool grab)
{
    FFmpegEnvironment environment;
    FFprobeService prober(&environment);
    VideoCaptureViewModel model(&environment, &prober);
    model.setOutputDirectory(dir + QStringLiteral("/out"));
    const QString media = dir + QStringLiteral("/film.mp4");
    if (!QFile::copy(tvxtest::fixtures::smallMp4(), media))
        return QStringLiteral("no film");
    model.setSourceFromUrl(media);
    tvxtest::waitUntil([&] { return !model.probingSource() && model.durationSeconds() > 0; }, kHangMs);
    if (model.durationSeconds() <= 0)
        return QStringLiteral("not probed");
    if (!grab)
        return QStringLiteral("probed");
    QSignalSpy finished(&model, &VideoCaptureViewModel::captureFinished);
    model.captureFrame();
    tvxtest::waitUntil([&] { return !finished.isEmpty(); }, kHangMs);
    if (finished.size() != 1)
        return QStringLiteral("%1 grabs").arg(finished.size());
    return finished.first().at(0).toBool() && QFileInfo::exists(finished.first().at(2).toString())
               ? QStringLiteral("grabbed")
               : QStringLiteral("grab failed: ") + finished.first().at(1).toString();
}

QString probeInTheCaptureTool(const QString &dir)
{
    return probeAndGrabInTheCaptureTool(dir, false);
}

QString grabInTheCaptureTool(const QString &dir)
{
    return probeAndGrabInTheCaptureTool(dir, true);
}

// A file picked in the convert tool shows its size once probed.
QString probeOfAFilePickedInTheConvertTool(const QString &dir)
{
    FFmpegEnvironment environment;
    FFprobeService prober(&environment);
    TaskManager tasks;
    SystemActions actions;
    FormatConvertTaskFactory factory(&prober);
    FormatConvertViewModel model(&environment, &prober, &tasks, &actions, &factory);
    model.setOutputDirectory(dir + QStringLiteral("/out"));
    const QString media = dir + QStringLiteral("/film.mp4");
    if (!QFile::copy(tvxtest::fixtures::smallMp4(), media))
        return QStringLiteral("no film");
    model.addFiles({QUrl::fromLocalFile(media).toString()});
    auto *rows = qobject_cast<QAbstractItemModel *>(model.taskModelObject());
    const auto size = [rows] {
        if (!rows || rows->rowCount() != 1)
            return QString();
        return rows->data(rows->index(0, 0), rows->roleNames().key("sourceResolution")).toString();
    };
    tvxtest::waitUntil([&] { return !size().isEmpty() && size() != QLatin1String("Auto"); }, kHangMs);
    return size();
}

// A job the user starts from a tool's queue runs.
QString jobTheUserStarts(const QString &)
{
    tvxtest::BlockingTask task{QString(tools::ToolIds::FormatConvert)};
    task.latch.release();
    TaskManager tasks;
    QSignalSpy finished(tasks.scheduler(), &TaskScheduler::taskFinished);
    if (!tasks.submitTask(&task))
        return QStringLiteral("not queued");
    tvxtest::waitUntil([&] { return !finished.isEmpty(); }, kHangMs);
    return task.status() == BackgroundTask::Completed ? QStringLiteral("done") : QStringLiteral("not done");
}

} // namespace

Q_DECLARE_METATYPE(Place)

class UserWaitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initSuite(); }

    void getsAWorkerWhateverElseHoldsThem_data()
    {
        QTest::addColumn<Place>("place");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("threads");  // the bulk pool's; 0 keeps the machine's
        QTest::addColumn<QString>("load"); // "none" (the idle control), "bulk" or "stuck"
        for (const auto &p : places()) {
            QTest::newRow(qPrintable(QStringLiteral("%1, nothing else").arg(QLatin1String(p.name))))
                << p.place << QString::fromLatin1(p.expected) << 0 << QStringLiteral("none");
            for (int threads : {0, 4, 2}) {
                const QString pool =
                    threads ? QStringLiteral("pool of %1").arg(threads) : QStringLiteral("machine's pool");
                QTest::newRow(qPrintable(QStringLiteral("%1, bulk %2").arg(QLatin1String(p.name), pool)))
                    << p.place << QString::fromLatin1(p.expected) << threads << QStringLiteral("bulk");
            }
            QTest::newRow(qPrintable(QStringLiteral("%1, stuck interactive work").arg(QLatin1String(p.name))))
                << p.place << QString::fromLatin1(p.expected) << 0 << QStringLiteral("stuck");
        }
    }

    void getsAWorkerWhateverElseHoldsThem()
    {
        QFETCH(Place, place);
        QFETCH(QString, expected);
        QFETCH(int, threads);
        QFETCH(QString, load);
        const QString dir = freshDir(QStringLiteral("userwaits/") + QTest::currentDataTag());
        std::unique_ptr<HeldBulkWork> bulk;
        std::unique_ptr<StuckInteractiveWork> stuck;
        if (load == QLatin1String("stuck")) {
            stuck = std::make_unique<StuckInteractiveWork>();
            QVERIFY(stuck->holdsThePool());
        } else if (load == QLatin1String("bulk")) {
            bulk = std::make_unique<HeldBulkWork>(threads);
            QVERIFY(bulk->holdsThePool());
        }

        QElapsedTimer took;
        took.start();
        QCOMPARE(place(dir), expected);
        // For the record only: the row passed because the answer came while the load was held.
        qInfo("the user's outcome after %lld ms", took.elapsed());
        QCOMPARE(stuck ? stuck->ended() : bulk ? bulk->ended() : 0, 0);
    }

    // The opened file's preview joins the list's preview of that file already running: one job,
    // one answer.
    void theOpenedFilesPreviewJoinsTheListsRunningPreview()
    {
        const QString dir = freshDir(QStringLiteral("userwaits/joined"));
        const QString media = dir + QStringLiteral("/film.mp4");
        QVERIFY(QFile::copy(tvxtest::fixtures::smallMp4(), media));
        MediaPreviewService service;
        QSignalSpy ready(&service, &MediaPreviewService::previewReady);
        service.previewForFile(media);
        service.previewForOpenedFile(media);
        QVERIFY(tvxtest::waitUntil([&] { return !ready.isEmpty(); }, kHangMs));
        // Every job there was has ended and delivered.
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(kHangMs)));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().at(0).toString(), media);
    }

    // A read nobody needs any more (the search beside a file that was left) does not hold the
    // quit, however long it is stuck; what is still wanted does. One still queued never runs.
    void theQuitDoesNotWaitForAbandonedReads()
    {
        QObject receiver;
        auto freed = std::make_shared<QSemaphore>();
        auto started = std::make_shared<QSemaphore>();
        std::vector<PoolJob> reads;
        std::vector<std::shared_ptr<std::atomic_bool>> ran;
        for (int i = 0; i < 2 * pooljob::interactiveLimits().places; ++i) {
            ran.push_back(std::make_shared<std::atomic_bool>(false));
            reads.push_back(startPoolJob(
                pooljob::Lane::Interactive, &receiver,
                [freed, started, ran = ran.back()] {
                    *ran = true;
                    started->release();
                    freed->acquire();
                    return 0;
                },
                [](int) {}));
        }
        QVERIFY(started->tryAcquire(1, tvxtest::scaledMs(kHangMs)));
        QVERIFY(!pooljob::waitForAllLanes(0));
        for (PoolJob &read : reads)
            read.abandon();
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(kHangMs)));
        // A read handed to a thread just before it was left may still be starting.
        QVERIFY(tvxtest::waitUntil(
            [&] {
                for (size_t i = 0; i < reads.size(); ++i)
                    if (!reads[i].isFinished() && !ran[i]->load())
                        return false;
                return true;
            },
            kHangMs));
        int running = 0;
        for (size_t i = 0; i < reads.size(); ++i) {
            QCOMPARE(reads[i].isFinished(), !ran[i]->load());
            running += ran[i]->load() ? 1 : 0;
        }
        QVERIFY(running >= 1);
        QVERIFY(!pooljob::anyJobStillRunning());
        freed->release(int(reads.size()));
        for (const PoolJob &read : reads)
            QVERIFY(read.waitForFinished(tvxtest::scaledMs(kHangMs)));
        QVERIFY(tvxtest::waitUntil([] { return !pooljob::anyJobStillRunning(); }, kHangMs));
    }

private:
    struct NamedPlace
    {
        const char *name;
        Place place;
        const char *expected;
    };
    static std::vector<NamedPlace> places()
    {
        return {
            {"search beside the opened file", searchBesideTheOpenedFile, "1 subtitle beside it"},
            {"check of a chosen subtitle", checkOfAChosenSubtitle, "added"},
            {"preview of the opened file", previewOfTheOpenedFile, "preview shown"},
            {"probe of a file picked in the capture tool", probeInTheCaptureTool, "probed"},
            {"grab in the capture tool", grabInTheCaptureTool, "grabbed"},
            {"probe of a file picked in the convert tool", probeOfAFilePickedInTheConvertTool, "320x240"},
            {"job the user starts", jobTheUserStarts, "done"},
        };
    }
};

QTEST_MAIN(UserWaitsTest)
#include "tst_userwaits.moc"
