// Runs callables on a thread pool: the one way every library runs a job on one, the job queue's
// own worker included.
//
// A job runs in one of two lanes. What a user action starts is interactive unless it works
// through a list, a job for each of its items: a job started without a lane is interactive, and
// only such work (a tool's intake of several files or of a folder, the list's previews) and the
// warm-ups nobody waits for name the bulk lane. Bulk work shares Qt's global pool, where a job may
// wait minutes behind the others, the longer the fewer cores the machine has. The interactive
// lane is a set of threads of its own that bulk work never enters, under one rule:
// - a few places; a job holds one while it runs, until it runs past the lane's bound (a quarter
//   of a second while others wait, a second otherwise) or waits only for other work
//   (pooljob::WaitingOnly): stuck work (a read from a share that went away) keeps its thread,
//   never the place of what the user asks next;
// - the newest waiting job takes the next free place: the user's latest action goes first;
// - a job names the storage it reads (the folder of its file), and jobs of a storage where one
//   job is past the bound wait behind it instead of taking threads of their own;
// - the threads stay bounded whatever is stuck, and a thread idle for a few seconds ends.
//
// A job that reads only and whose result nobody needs any more (the search beside a file that
// was left) is abandoned: the quit does not wait for it. A job whose result only the running
// program needs (the check of a file handed over, which the list already owes by its name) is
// started not awaited at the quit; bulk work is awaited only when it writes what the user would
// otherwise lose.
//
// A job started with a receiver whose result is dropped (or abandoned) before it began never
// runs: it ends at once, out of the queue, so that what the user left takes no place later and
// never waits behind a stuck folder. A job without a receiver is its own result (a look whose
// answer its caller reads): it runs whatever its handle is told.
//
// A job's result reaches its receiver through a queued call on the receiver's thread, never
// through a future: a QFuture keeps its result behind atomics of the uninstrumented Qt library,
// so ThreadSanitizer cannot see the order that makes the pool thread's write and the receiver's
// free of that store safe. The job's start and its result cross as hand-overs (tasks/HandOver.h);
// the job's own state is guarded by its lock.
#pragma once

#include "tasks/HandOver.h"

#include <QObject>
#include <QRunnable>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace pooljob {

enum class Lane {
    // What a user action starts: the search beside a file being opened, the check of a subtitle
    // chosen by hand, the file just opened or picked in a tool, a grab, the job the user starts.
    Interactive,
    // Work through a list, on Qt's global pool.
    Bulk,
};

// Where a job runs, the storage it reads and whether the quit waits for it. A lane alone is
// enough for most jobs.
class Where
{
public:
    Where(Lane lane) : m_lane(lane), m_awaitedAtQuit(lane == Lane::Interactive) {}

    // The job reads the file at path (or what is beside it): its storage is the file's folder,
    // taken from the name alone.
    Where &readsBeside(const QString &path);
    // Interactive work is awaited unless told otherwise; bulk work only when told so.
    Where &awaitedAtQuit(bool awaited)
    {
        m_awaitedAtQuit = awaited;
        return *this;
    }

    Lane lane() const { return m_lane; }
    const QString &storage() const { return m_storage; }
    bool isAwaitedAtQuit() const { return m_awaitedAtQuit; }

private:
    Lane m_lane;
    QString m_storage;
    bool m_awaitedAtQuit;
};

QThreadPool *poolOf(Lane lane);

// True once the bulk lane is empty and every interactive job not abandoned has ended, waiting at
// most timeoutMs in all: the tests' drain. The quit's wait is waitForOwedJobs, its last look
// anyJobStillRunning.
bool waitForAllLanes(int timeoutMs);

// The quit's wait: true once every job the quit waits for has ended (interactive work neither
// abandoned nor started unawaited, and bulk work started awaited), waiting at most timeoutMs.
bool waitForOwedJobs(int timeoutMs);

// Whether any job of either lane not abandoned has not ended: one running, not awaited at the
// quit included, or one still queued, which would run later. The quit's last look: such a job
// may wake at any time and reach the services its caller handed it, so the process must not
// destroy them under it. An abandoned job only reads, and nobody uses what it reads.
bool anyJobStillRunning();

// The interactive lane's rule (see above); settable so that a test can meet its limits soon.
struct InteractiveLimits
{
    // Jobs that hold a place at once.
    int places = 4;
    // The lane's threads, stuck ones included.
    int threads = 64;
    // How long a job holds its place, while no job waits and while some do.
    int boundMs = 1000;
    int boundWhileQueuedMs = 250;
    // How long a thread with nothing to run stays.
    int idleExpiryMs = 5000;
};
InteractiveLimits interactiveLimits();
void setInteractiveLimits(const InteractiveLimits &limits);
// The places the interactive lane's jobs hold now (none for one past its bound or only waiting):
// what its tests read of its accounting.
int placesHeld();

// Held by a job of the interactive lane while it only waits for other work (a call it started on
// another job): the job holds no place meanwhile, so that the work it waits for, or the user's
// next action, takes one. Elsewhere it does nothing.
class WaitingOnly
{
public:
    WaitingOnly();
    ~WaitingOnly();
    WaitingOnly(const WaitingOnly &) = delete;
    WaitingOnly &operator=(const WaitingOnly &) = delete;

private:
    const void *m_job;
};

// What a job shares with its handles and with the delivery of its result.
struct State
{
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    // Set on the receiver's thread: the result, even one already on its way, is not delivered.
    bool dropped = false;
    // The receiver's end of the delivery (see Inbox); null once the receiver is gone.
    QObject *inbox = nullptr;
    // Whether the quit waits for the job, and whether the interactive lane's drain does
    // (waitForAllLanes); guarded by the lanes' ledger lock.
    bool awaitedAtQuit = false;
    bool awaitedByDrain = false;
    // And whether the quit's last look counts it (anyJobStillRunning).
    bool lookedAtByTheEnd = false;
    // Started with a receiver: its result is all it is for (see dropResult).
    bool delivers = false;
};

// A child of the receiver, on its thread: results are posted to it, so that they go with the
// receiver, and its end closes the delivery under the job's lock, so that no pool thread posts
// to an object being destroyed.
class Inbox : public QObject
{
public:
    Inbox(QObject *receiver, std::shared_ptr<State> state);
    ~Inbox() override;

private:
    std::shared_ptr<State> m_state;
};

// Marks the job ended and, unless the receiver is gone or dropped the result, posts deliver to
// the receiver's inbox; both under the job's lock.
template <typename Deliver> void finish(const std::shared_ptr<State> &state, Deliver deliver)
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        if (state->inbox && !state->dropped)
            handover::post(state->inbox, std::move(deliver));
    }
    state->ended.notify_all();
}

// On the receiver's thread, in the delivered call: whether the result is still wanted. One
// result a job: the inbox has then served.
bool take(const std::shared_ptr<State> &state);

} // namespace pooljob

// A handle to a job on the pool: whether it has ended, a bounded wait for its end, and the
// dropping of a result nobody wants any more. A default handle stands for no job (ended).
class PoolJob
{
public:
    PoolJob() = default;
    explicit PoolJob(std::shared_ptr<pooljob::State> state) : m_state(std::move(state)) {}

    bool isFinished() const;
    // True once the job has ended, waiting at most timeoutMs for it.
    bool waitForFinished(int timeoutMs) const;
    // On the receiver's thread: the job's result, even one already posted, never reaches done; a
    // job with a receiver that has not begun never runs, and ends now if it was still queued.
    void dropResult();
    // For a job that only reads: drops its result and lets the quit end without it.
    void abandon();

private:
    std::shared_ptr<pooljob::State> m_state;
};

namespace pooljob {

// The lane's count of its running jobs, on the job's own thread.
void began(Lane lane, const std::shared_ptr<State> &state);
void ended(Lane lane, const std::shared_ptr<State> &state);

// Whether the job is still to run as it begins: not one whose result was dropped before.
bool wanted(const std::shared_ptr<State> &state);
// Marks a job that never ran ended, delivering nothing.
void endUnrun(const std::shared_ptr<State> &state);

// The pool runs it, then frees it; QThreadPool::start is the hand-over (tasks/HandOver.h).
template <typename Body> class Runnable : public QRunnable
{
public:
    Runnable(Lane lane, std::shared_ptr<State> state, Body body)
        : m_lane(lane), m_state(std::move(state)), m_body(std::move(body))
    {
        handover::published(this);
    }
    ~Runnable() override { handover::taken(this); }
    void run() override
    {
        handover::taken(this);
        began(m_lane, m_state);
        if (wanted(m_state))
            m_body(m_state);
        else
            endUnrun(m_state);
        ended(m_lane, m_state);
    }

private:
    const Lane m_lane;
    std::shared_ptr<State> m_state;
    Body m_body;
};

void startRunnable(const Where &where, const std::shared_ptr<State> &state, QRunnable *runnable);

template <typename Body> PoolJob start(const Where &where, std::shared_ptr<State> state, Body body)
{
    startRunnable(where, state, new Runnable<Body>(where.lane(), state, std::move(body)));
    return PoolJob(std::move(state));
}

} // namespace pooljob

// Runs job in lane; the handle tells when it has ended.
template <typename Fn, std::enable_if_t<std::is_void_v<std::invoke_result_t<Fn>>, int> = 0>
PoolJob startPoolJob(const pooljob::Where &where, Fn job)
{
    return pooljob::start(where, std::make_shared<pooljob::State>(),
                          [job = std::move(job)](const std::shared_ptr<pooljob::State> &state) mutable {
                              job();
                              pooljob::finish(state, [] {});
                          });
}

// Runs job in lane, then done(its result) (done() for a job without one) on receiver's thread
// through a queued call. The call is dropped when the receiver is gone by then, or when the
// handle's dropResult() came first. Start it on the receiver's thread.
template <typename Fn, typename Done>
PoolJob startPoolJob(const pooljob::Where &where, QObject *receiver, Fn job, Done done)
{
    using T = std::invoke_result_t<Fn>;
    auto state = std::make_shared<pooljob::State>();
    new pooljob::Inbox(receiver, state);
    return pooljob::start(
        where, state,
        [job = std::move(job),
         done = std::move(done)](const std::shared_ptr<pooljob::State> &shared) mutable {
            if constexpr (std::is_void_v<T>) {
                job();
                pooljob::finish(shared, [shared, done = std::move(done)]() mutable {
                    if (pooljob::take(shared))
                        done();
                });
            } else {
                T value = job();
                pooljob::finish(shared, [shared, done = std::move(done), value = std::move(value)]() mutable {
                    if (pooljob::take(shared))
                        done(std::move(value));
                });
            }
        });
}

// What a user action starts: the interactive lane.
template <typename Fn, std::enable_if_t<std::is_void_v<std::invoke_result_t<Fn>>, int> = 0>
PoolJob startPoolJob(Fn job)
{
    return startPoolJob(pooljob::Lane::Interactive, std::move(job));
}

template <typename Fn, typename Done> PoolJob startPoolJob(QObject *receiver, Fn job, Done done)
{
    return startPoolJob(pooljob::Lane::Interactive, receiver, std::move(job), std::move(done));
}
