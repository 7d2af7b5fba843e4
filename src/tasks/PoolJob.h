// Runs callables on a thread pool: the one way every library runs a job on one, the job queue's
// own worker included.
//
// A job runs in one of two lanes. What a user action starts is interactive unless it works
// through a list, a job for each of its items: a job started without a lane is interactive, and
// only such work (a tool's intake of several files or of a folder, the list's previews) and the
// warm-ups nobody waits for name the bulk lane. Bulk work shares Qt's global pool, where a job may
// wait minutes behind the others, the longer the fewer cores the machine has. The interactive
// lane is a pool of its own that bulk work never enters, and a job in it that has run past the
// lane's bound no longer holds its place: stuck work (a read from a share that went away) keeps
// its thread, never the place of what the user asks next.
//
// A job that reads only and whose result nobody needs any more (the search beside a file that
// was left) is abandoned: the quit does not wait for it.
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

QThreadPool *poolOf(Lane lane);

// True once the bulk lane is empty and every interactive job not abandoned has ended, waiting at
// most timeoutMs in all.
bool waitForAllLanes(int timeoutMs);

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
    // Whether the quit waits for the job; guarded by the interactive lane's own lock.
    bool awaitedAtQuit = false;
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
    // On the receiver's thread: the job's result, even one already posted, never reaches done.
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
        m_body(m_state);
        ended(m_lane, m_state);
    }

private:
    const Lane m_lane;
    std::shared_ptr<State> m_state;
    Body m_body;
};

void startRunnable(Lane lane, const std::shared_ptr<State> &state, QRunnable *runnable);

template <typename Body> PoolJob start(Lane lane, std::shared_ptr<State> state, Body body)
{
    startRunnable(lane, state, new Runnable<Body>(lane, state, std::move(body)));
    return PoolJob(std::move(state));
}

} // namespace pooljob

// Runs job in lane; the handle tells when it has ended.
template <typename Fn, std::enable_if_t<std::is_void_v<std::invoke_result_t<Fn>>, int> = 0>
PoolJob startPoolJob(pooljob::Lane lane, Fn job)
{
    return pooljob::start(lane, std::make_shared<pooljob::State>(),
                          [job = std::move(job)](const std::shared_ptr<pooljob::State> &state) mutable {
                              job();
                              pooljob::finish(state, [] {});
                          });
}

// Runs job in lane, then done(its result) (done() for a job without one) on receiver's thread
// through a queued call. The call is dropped when the receiver is gone by then, or when the
// handle's dropResult() came first. Start it on the receiver's thread.
template <typename Fn, typename Done>
PoolJob startPoolJob(pooljob::Lane lane, QObject *receiver, Fn job, Done done)
{
    using T = std::invoke_result_t<Fn>;
    auto state = std::make_shared<pooljob::State>();
    new pooljob::Inbox(receiver, state);
    return pooljob::start(
        lane, state,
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
