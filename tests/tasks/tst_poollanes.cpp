// The pool's lanes under stuck work: a job the user starts gets a place whatever is stuck or
// queued before it, the interactive lane's threads stay bounded and end once idle, and the quit
// waits only for the jobs owed something. Stuck jobs wait on a gate the test opens, as a read
// from a share that went away waits on the share.
#include "TestSupport.h"
#include "tasks/PoolJob.h"

#include <QDir>
#include <QSemaphore>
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
