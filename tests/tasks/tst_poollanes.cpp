// The pool's lanes under stuck work: a job the user starts gets a place whatever is stuck or
// queued before it, the interactive lane's threads stay bounded and end once idle, and the quit
// waits only for the jobs owed something. Stuck jobs wait on a gate the test opens, as a read
// from a share that went away waits on the share.
#include "TestSupport.h"
#include "tasks/PoolJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Scaled (tvxtest::scaledMs, and inside waitUntil): a limit far above a loaded run.
constexpr int kHangMs = 2000;

// Jobs that do not end until the gate opens.
class StuckJobs
{
public:
    ~StuckJobs() { open(); }

    PoolJob start(const pooljob::Where &where)
    {
        ++m_count;
        PoolJob job = startPoolJob(where, [gate = m_gate] {
            ++gate->started;
            gate->freed.acquire();
            ++gate->ended;
        });
        m_jobs.push_back(job);
        return job;
    }

    // Every one of them has ended.
    bool open()
    {
        if (!m_opened) {
            m_opened = true;
            m_gate->freed.release(m_count);
        }
        for (const PoolJob &job : m_jobs)
            if (!job.waitForFinished(tvxtest::scaledMs(60000)))
                return false;
        return true;
    }

    int started() const { return m_gate->started.load(); }
    int ended() const { return m_gate->ended.load(); }

private:
    struct Gate
    {
        QSemaphore freed;
        std::atomic_int started{0};
        std::atomic_int ended{0};
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::vector<PoolJob> m_jobs;
    int m_count = 0;
    bool m_opened = false;
};

int threadsOfTheProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Restores the lane's limits at the end of a test that shortened them.
struct LimitsKept
{
    const pooljob::InteractiveLimits before = pooljob::interactiveLimits();
    ~LimitsKept() { pooljob::setInteractiveLimits(before); }
};

} // namespace

Q_DECLARE_METATYPE(pooljob::Lane)

class PoolLanesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(60000))); }

    // A burst of stuck work, then the user's job: it starts while every stuck job is still held.
    void aHealthyJobStartsWhateverIsStuck_data()
    {
        QTest::addColumn<int>("stuck");
        QTest::addColumn<bool>("oneFolder"); // all beside one folder, or each in its own
        QTest::newRow("200 stuck beside one folder") << 200 << true;
        QTest::newRow("200 stuck, each beside a folder of its own") << 200 << false;
        QTest::newRow("1000 stuck beside one folder") << 1000 << true;
    }
    void aHealthyJobStartsWhateverIsStuck()
    {
        QFETCH(int, stuck);
        QFETCH(bool, oneFolder);
        StuckJobs jobs;
        for (int i = 0; i < stuck; ++i) {
            const QString file = oneFolder ? QStringLiteral("/mnt/gone/film%1.mp4").arg(i)
                                           : QStringLiteral("/mnt/gone/%1/film.mp4").arg(i);
            jobs.start(pooljob::Where(pooljob::Lane::Interactive).readsBeside(file));
        }
        QVERIFY(tvxtest::waitUntil([&] { return jobs.started() > 0; }, kHangMs));
        auto healthyStarted = std::make_shared<std::atomic_bool>(false);
        const PoolJob healthy = startPoolJob(
            pooljob::Where(pooljob::Lane::Interactive).readsBeside(QStringLiteral("/home/u/film.mp4")),
            [healthyStarted] { *healthyStarted = true; });
        QVERIFY(tvxtest::waitUntil([&] { return healthyStarted->load(); }, kHangMs));
        QCOMPARE(jobs.ended(), 0);
        QVERIFY(healthy.waitForFinished(tvxtest::scaledMs(kHangMs)));
        QVERIFY(jobs.open());
    }

    // Work stuck on a thousand storages takes a bounded number of threads, and the lane's
    // threads end once idle.
    void threadsStayBoundedAndIdleOnesGo()
    {
        LimitsKept kept;
        const pooljob::InteractiveLimits limits = pooljob::interactiveLimits();
        QVERIFY(limits.idleExpiryMs > 0);
        QVERIFY(limits.threads < 100);
        pooljob::InteractiveLimits quick = limits;
        quick.idleExpiryMs = 200;
        pooljob::setInteractiveLimits(quick);
        const int before = threadsOfTheProcess();
        {
            StuckJobs jobs;
            for (int i = 0; i < 1000; ++i)
                jobs.start(pooljob::Where(pooljob::Lane::Interactive)
                               .readsBeside(QStringLiteral("/mnt/gone/%1/film.mp4").arg(i)));
            QVERIFY(tvxtest::waitUntil([&] { return jobs.started() >= limits.threads; }, kHangMs));
            QCOMPARE(jobs.started(), limits.threads);
            QVERIFY2(threadsOfTheProcess() < 100, qPrintable(QString::number(threadsOfTheProcess())));
            QVERIFY(pooljob::poolOf(pooljob::Lane::Interactive)->activeThreadCount() <= limits.threads);
            QVERIFY(jobs.open());
        }
        QVERIFY2(tvxtest::waitUntil([&] { return threadsOfTheProcess() <= before; }, kHangMs),
                 qPrintable(QStringLiteral("%1 threads, %2 before").arg(threadsOfTheProcess()).arg(before)));
    }

    // A job that only waits for another one it started holds no place: with a lane of one
    // place, the job it waits for runs.
    void aJobThatOnlyWaitsHoldsNoPlace()
    {
        LimitsKept kept;
        pooljob::InteractiveLimits one = pooljob::interactiveLimits();
        one.places = 1;
        one.boundMs = one.boundWhileQueuedMs = 60 * 60 * 1000;
        pooljob::setInteractiveLimits(one);
        auto answered = std::make_shared<std::atomic_bool>(false);
        const PoolJob waiter = startPoolJob([answered] {
            const pooljob::WaitingOnly waiting;
            startPoolJob([] {}).waitForFinished(tvxtest::scaledMs(kHangMs));
            *answered = true;
        });
        QVERIFY(waiter.waitForFinished(tvxtest::scaledMs(kHangMs)));
        QVERIFY(answered->load());
    }

    // A job the user has left while it waits behind stuck ones (the search beside a file passed
    // by a quick "next") never runs, not even once the stuck ones are freed; in the interactive
    // lane it ends at once, so that whatever waits for it does not wait on the stuck folder. Each
    // way of leaving it, and each way it waits: behind a folder held by a stuck job, for a place,
    // or in the bulk lane behind a pool full of stuck work.
    void aLeftJobNeverRuns_data()
    {
        QTest::addColumn<bool>("abandoned"); // or only its result dropped
        QTest::addColumn<QString>("waits");
        for (const bool abandoned : {true, false}) {
            const char *how = abandoned ? "abandoned" : "result dropped";
            QTest::addRow("%s, behind a stuck folder", how) << abandoned << QStringLiteral("folder");
            QTest::addRow("%s, waiting for a place", how) << abandoned << QStringLiteral("place");
            QTest::addRow("%s, bulk", how) << abandoned << QStringLiteral("bulk");
        }
    }
    void aLeftJobNeverRuns()
    {
        QFETCH(bool, abandoned);
        QFETCH(QString, waits);
        LimitsKept kept;
        pooljob::InteractiveLimits limits = pooljob::interactiveLimits();
        limits.places = 1;
        // Waiting for a place, the left job stays queued as long as the stuck one holds it.
        if (waits == QLatin1String("place"))
            limits.boundMs = limits.boundWhileQueuedMs = 60 * 60 * 1000;
        pooljob::setInteractiveLimits(limits);
        const bool bulk = waits == QLatin1String("bulk");
        const QString stuckFolder = QStringLiteral("/mnt/gone/films");
        pooljob::Where stuckWhere(bulk ? pooljob::Lane::Bulk : pooljob::Lane::Interactive);
        stuckWhere.readsBeside(stuckFolder + QStringLiteral("/a.mp4"));
        const int stuckCount = bulk ? QThreadPool::globalInstance()->maxThreadCount() : 1;
        StuckJobs stuck;
        for (int i = 0; i < stuckCount; ++i)
            stuck.start(stuckWhere);
        QVERIFY(tvxtest::waitUntil([&] { return stuck.started() == stuckCount; }, kHangMs));
        QObject receiver;
        auto ran = std::make_shared<std::atomic_bool>(false);
        auto delivered = std::make_shared<std::atomic_bool>(false);
        pooljob::Where where(bulk ? pooljob::Lane::Bulk : pooljob::Lane::Interactive);
        if (waits == QLatin1String("folder"))
            where.readsBeside(stuckFolder + QStringLiteral("/b.mp4"));
        PoolJob left = startPoolJob(
            where, &receiver,
            [ran] {
                *ran = true;
                return 0;
            },
            [delivered](int) { *delivered = true; });
        if (waits == QLatin1String("folder"))
            QVERIFY(tvxtest::waitUntil([] { return pooljob::placesHeld() == 0; }, kHangMs));
        QVERIFY(!left.isFinished());
        if (abandoned)
            left.abandon();
        else
            left.dropResult();
        if (!bulk)
            QVERIFY(left.waitForFinished(tvxtest::scaledMs(kHangMs)));
        QVERIFY(stuck.open());
        QVERIFY(left.waitForFinished(tvxtest::scaledMs(kHangMs)));
        // The lane runs what comes next, and by then the left job would have had its turn.
        QVERIFY(startPoolJob(where, [] {}).waitForFinished(tvxtest::scaledMs(kHangMs)));
        QVERIFY(pooljob::waitForAllLanes(tvxtest::scaledMs(kHangMs)));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!ran->load());
        QVERIFY(!delivered->load());
        QVERIFY(tvxtest::waitUntil([] { return !pooljob::anyJobStillRunning(); }, kHangMs));
    }

    // A job that has no result to drop (its body is its whole work: a look whose answer the caller
    // reads itself) runs although the quit was told not to wait for it.
    void anAbandonedJobWithoutAResultStillRuns()
    {
        auto ran = std::make_shared<std::atomic_bool>(false);
        StuckJobs stuck;
        for (int i = 0; i < pooljob::interactiveLimits().places; ++i)
            stuck.start(pooljob::Lane::Interactive);
        PoolJob look = startPoolJob(pooljob::Lane::Interactive, [ran] { *ran = true; });
        look.abandon();
        QVERIFY(look.waitForFinished(tvxtest::scaledMs(kHangMs)));
        QVERIFY(ran->load());
        QVERIFY(stuck.open());
    }

    // Jobs queued behind a folder held by a stuck job cannot take a place, whatever it frees:
    // they do not shorten the bound of a healthy job elsewhere, which keeps its place.
    void aHealthyJobKeepsItsPlaceWhileOthersWaitOnlyForAStuckFolder()
    {
        LimitsKept kept;
        pooljob::InteractiveLimits limits = pooljob::interactiveLimits();
        limits.places = 1;
        limits.boundMs = 60 * 60 * 1000;
        limits.boundWhileQueuedMs = 0;
        pooljob::setInteractiveLimits(limits);
        const auto besideStuck = [] {
            return pooljob::Where(pooljob::Lane::Interactive)
                .readsBeside(QStringLiteral("/mnt/gone/films/a.mp4"));
        };
        StuckJobs stuck;
        stuck.start(besideStuck());
        QVERIFY(tvxtest::waitUntil([&] { return stuck.started() == 1; }, kHangMs));
        // Queued while the place is taken, the second job makes the first give it back; then it
        // waits behind the folder.
        stuck.start(besideStuck());
        QVERIFY(tvxtest::waitUntil([] { return pooljob::placesHeld() == 0; }, kHangMs));
        StuckJobs healthy;
        healthy.start(
            pooljob::Where(pooljob::Lane::Interactive).readsBeside(QStringLiteral("/home/u/film.mp4")));
        QVERIFY(tvxtest::waitUntil([&] { return healthy.started() == 1; }, kHangMs));
        // A bound of nothing would take the place away at the lane's next look at it, within a
        // moment: the place is watched a while (a short look can only miss a fault, never make one).
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 300) {
            QCOMPARE(pooljob::placesHeld(), 1);
            QThread::msleep(5);
        }
        QVERIFY(healthy.open());
        QVERIFY(stuck.open());
    }

    // What the quit waits for, each kind of job stuck.
    void theQuitWaitsOnlyForOwedJobs_data()
    {
        QTest::addColumn<pooljob::Lane>("lane");
        QTest::addColumn<int>("awaited"); // -1: as the lane has it; 0 or 1: told so
        QTest::addColumn<bool>("abandoned");
        QTest::addColumn<bool>("owed");
        QTest::newRow("interactive") << pooljob::Lane::Interactive << -1 << false << true;
        QTest::newRow("interactive, abandoned") << pooljob::Lane::Interactive << -1 << true << false;
        QTest::newRow("interactive, not awaited (a hand-over's check)")
            << pooljob::Lane::Interactive << 0 << false << false;
        QTest::newRow("bulk (a preview, an intake's probe)") << pooljob::Lane::Bulk << -1 << false << false;
        QTest::newRow("bulk, awaited (a write of the user's)") << pooljob::Lane::Bulk << 1 << false << true;
    }
    void theQuitWaitsOnlyForOwedJobs()
    {
        QFETCH(pooljob::Lane, lane);
        QFETCH(int, awaited);
        QFETCH(bool, abandoned);
        QFETCH(bool, owed);
        StuckJobs jobs;
        pooljob::Where where(lane);
        if (awaited >= 0)
            where.awaitedAtQuit(awaited == 1);
        PoolJob job = jobs.start(where);
        QVERIFY(tvxtest::waitUntil([&] { return jobs.started() == 1; }, kHangMs));
        if (abandoned)
            job.abandon();
        // Whatever the quit waits for, a job that still runs keeps the process from ending
        // normally under it, unless it only reads for nobody.
        QCOMPARE(pooljob::anyJobStillRunning(), !abandoned);
        if (owed) {
            QVERIFY(!pooljob::waitForOwedJobs(0));
            QVERIFY(jobs.open());
            QVERIFY(pooljob::waitForOwedJobs(tvxtest::scaledMs(kHangMs)));
        } else {
            QVERIFY(pooljob::waitForOwedJobs(tvxtest::scaledMs(kHangMs)));
            QCOMPARE(jobs.ended(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(PoolLanesTest)
#include "tst_poollanes.moc"
