// The pool job's lanes and the guarded state of its jobs (see PoolJob.h).
#include "tasks/PoolJob.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// What the quit and the drain still wait for, in both lanes.
class Ledger
{
public:
    void started(pooljob::State &state, bool awaitedAtQuit, bool awaitedByDrain)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        state.awaitedAtQuit = awaitedAtQuit;
        state.awaitedByDrain = awaitedByDrain;
        state.lookedAtByTheEnd = true;
        m_owed += awaitedAtQuit ? 1 : 0;
        m_drained += awaitedByDrain ? 1 : 0;
        ++m_live;
    }

    // At its end, or when it is abandoned.
    void forget(pooljob::State &state)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_owed -= std::exchange(state.awaitedAtQuit, false) ? 1 : 0;
            m_drained -= std::exchange(state.awaitedByDrain, false) ? 1 : 0;
            m_live -= std::exchange(state.lookedAtByTheEnd, false) ? 1 : 0;
        }
        m_changed.notify_all();
    }

    bool waitForOwed(const QDeadlineTimer &deadline) { return waitFor(deadline, m_owed); }
    bool waitForDrained(const QDeadlineTimer &deadline) { return waitFor(deadline, m_drained); }

    bool anyLive()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live > 0;
    }

private:
    bool waitFor(const QDeadlineTimer &deadline, const int &count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())),
                                  [&count] { return count == 0; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_owed = 0;
    int m_drained = 0;
    int m_live = 0;
};

// Never destroyed: a job left running at the end of the process may still end.
Ledger &ledger()
{
    static Ledger *const ledger = new Ledger;
    return *ledger;
}

// The job of the interactive lane this thread runs, if any.
thread_local const pooljob::State *t_interactiveJob = nullptr;

// The interactive lane: its pool, its queue and its running jobs, under the rule of PoolJob.h.
// The lane decides what runs: a job reaches the pool only when the pool has a thread for it.
// Neither the pool nor this is ever destroyed: the end of the process does not wait for a stuck
// read that nobody needs.
class InteractiveLane
{
public:
    InteractiveLane() : m_pool(new QThreadPool)
    {
        applyLimits();
        std::thread([this] { watch(); }).detach();
    }

    QThreadPool *pool() const { return m_pool; }

    pooljob::InteractiveLimits limits()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_limits;
    }

    void setLimits(const pooljob::InteractiveLimits &limits)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_limits = limits;
            applyLimits();
            dispatch();
        }
        m_changed.notify_all();
    }

    void queued(const pooljob::Where &where, const std::shared_ptr<pooljob::State> &state,
                QRunnable *runnable)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(Queued{state.get(), runnable, where.storage()});
            dispatch();
        }
        // The bound is shorter now that a job waits.
        m_changed.notify_all();
    }

    void began(const std::shared_ptr<pooljob::State> &state) { t_interactiveJob = state.get(); }

    void ended(const std::shared_ptr<pooljob::State> &state)
    {
        t_interactiveJob = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running.erase(state.get());
            dispatch();
        }
        m_changed.notify_all();
    }

    // The job's runnable, taken out of the queue, if it is still there.
    QRunnable *unqueued(const pooljob::State *state)
    {
        QRunnable *runnable = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                         [state](const Queued &job) { return job.job == state; });
            if (it == m_queue.end())
                return nullptr;
            runnable = it->runnable;
            m_queue.erase(it);
        }
        // The bound may be longer now that one waits less.
        m_changed.notify_all();
        return runnable;
    }

    int placesHeld()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return placesHeldLocked();
    }

    void waitingOnly(const void *job, bool waiting)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_running.find(static_cast<const pooljob::State *>(job));
            if (it == m_running.end())
                return;
            it->second.waiting = waiting;
            dispatch();
        }
        m_changed.notify_all();
    }

private:
    struct Queued
    {
        const pooljob::State *job;
        QRunnable *runnable;
        QString storage;
    };

    struct Running
    {
        Clock::time_point since;
        QString storage;
        // Past the bound: it holds no place, and its storage's other jobs wait behind it.
        bool pastBound = false;
        bool waiting = false;
    };

    // Under m_mutex.
    void applyLimits()
    {
        // The lane's own count keeps below it; the pool's limit only backs it.
        m_pool->setMaxThreadCount(qMax(1, m_limits.threads));
        m_pool->setExpiryTimeout(m_limits.idleExpiryMs);
    }

    // Under m_mutex: the newest queued jobs whose storage has no stuck job take the free places.
    void dispatch()
    {
        for (;;) {
            if (m_queue.empty() || int(m_running.size()) >= m_limits.threads)
                return;
            if (placesHeldLocked() >= m_limits.places)
                return;
            auto next = m_queue.end();
            for (auto it = m_queue.end(); it != m_queue.begin();) {
                --it;
                if (!storageHeld(it->storage)) {
                    next = it;
                    break;
                }
            }
            if (next == m_queue.end())
                return;
            const Queued job = *next;
            m_queue.erase(next);
            m_running.emplace(job.job, Running{Clock::now(), job.storage});
            m_pool->start(job.runnable);
        }
    }

    // Under m_mutex.
    int placesHeldLocked() const
    {
        return int(std::count_if(m_running.cbegin(), m_running.cend(), [](const auto &job) {
            return !job.second.pastBound && !job.second.waiting;
        }));
    }

    // Under m_mutex: some queued job could take a place that frees. Jobs waiting behind a stuck
    // job's storage cannot: they do not cut the bound of the jobs that run.
    bool anyDispatchable() const
    {
        return std::any_of(m_queue.cbegin(), m_queue.cend(),
                           [this](const Queued &job) { return !storageHeld(job.storage); });
    }

    // Under m_mutex.
    bool storageHeld(const QString &storage) const
    {
        if (storage.isEmpty())
            return false;
        return std::any_of(m_running.cbegin(), m_running.cend(), [&storage](const auto &job) {
            return job.second.pastBound && job.second.storage == storage;
        });
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            const std::chrono::milliseconds bound(anyDispatchable() ? m_limits.boundWhileQueuedMs
                                                                    : m_limits.boundMs);
            Clock::time_point next = Clock::time_point::max();
            bool passed = false;
            for (auto &job : m_running) {
                if (job.second.pastBound)
                    continue;
                const Clock::time_point due = job.second.since + bound;
                if (due <= now) {
                    job.second.pastBound = true;
                    passed = true;
                } else {
                    next = std::min(next, due);
                }
            }
            // The jobs it starts have bounds of their own.
            if (passed) {
                dispatch();
                continue;
            }
            if (next == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
        }
    }

    QThreadPool *const m_pool;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    pooljob::InteractiveLimits m_limits;
    // Oldest first.
    std::deque<Queued> m_queue;
    std::map<const pooljob::State *, Running> m_running;
};

InteractiveLane &interactiveLane()
{
    static InteractiveLane *const lane = new InteractiveLane;
    return *lane;
}

} // namespace

namespace pooljob {

QThreadPool *poolOf(Lane lane)
{
    if (lane == Lane::Interactive)
        return interactiveLane().pool();
    return QThreadPool::globalInstance();
}

Where &Where::readsBeside(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    m_storage = slash < 0 ? path : path.left(qMax(1, slash));
    return *this;
}

bool waitForAllLanes(int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    const bool interactiveDone = ledger().waitForDrained(deadline);
    const bool bulkDone = poolOf(Lane::Bulk)->waitForDone(int(qMax<qint64>(0, deadline.remainingTime())));
    return bulkDone && interactiveDone;
}

bool waitForOwedJobs(int timeoutMs)
{
    return ledger().waitForOwed(QDeadlineTimer(qMax(0, timeoutMs)));
}

bool anyJobStillRunning()
{
    return ledger().anyLive();
}

InteractiveLimits interactiveLimits()
{
    return interactiveLane().limits();
}

void setInteractiveLimits(const InteractiveLimits &limits)
{
    interactiveLane().setLimits(limits);
}

int placesHeld()
{
    return interactiveLane().placesHeld();
}

WaitingOnly::WaitingOnly() : m_job(t_interactiveJob)
{
    if (m_job)
        interactiveLane().waitingOnly(m_job, true);
}

WaitingOnly::~WaitingOnly()
{
    if (m_job)
        interactiveLane().waitingOnly(m_job, false);
}

void began(Lane lane, const std::shared_ptr<State> &state)
{
    if (lane == Lane::Interactive)
        interactiveLane().began(state);
}

void ended(Lane lane, const std::shared_ptr<State> &state)
{
    if (lane == Lane::Interactive)
        interactiveLane().ended(state);
    ledger().forget(*state);
}

bool wanted(const std::shared_ptr<State> &state)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return !(state->delivers && state->dropped);
}

void endUnrun(const std::shared_ptr<State> &state)
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
    }
    state->ended.notify_all();
}

// On the receiver's thread, once the job's result was dropped: a job of the interactive lane
// still queued ends here, its runnable freed unrun. One already handed to a pool, or of the bulk
// lane, ends unrun as a pool thread begins it (Runnable::run).
static void leftUnrun(const std::shared_ptr<State> &state)
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->delivers)
            return;
    }
    QRunnable *runnable = interactiveLane().unqueued(state.get());
    if (!runnable)
        return;
    endUnrun(state);
    ledger().forget(*state);
    delete runnable;
}

void startRunnable(const Where &where, const std::shared_ptr<State> &state, QRunnable *runnable)
{
    const bool interactive = where.lane() == Lane::Interactive;
    ledger().started(*state, where.isAwaitedAtQuit(), interactive);
    if (interactive)
        interactiveLane().queued(where, state, runnable);
    else
        poolOf(where.lane())->start(runnable);
}

Inbox::Inbox(QObject *receiver, std::shared_ptr<State> state) : QObject(receiver), m_state(std::move(state))
{
    Q_ASSERT(receiver && receiver->thread() == QThread::currentThread());
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->inbox = this;
    m_state->delivers = true;
}

Inbox::~Inbox()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->inbox = nullptr;
}

bool take(const std::shared_ptr<State> &state)
{
    QObject *inbox = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->dropped)
            return false;
        state->dropped = true;
        inbox = state->inbox;
    }
    if (inbox)
        inbox->deleteLater();
    return true;
}

} // namespace pooljob

bool PoolJob::isFinished() const
{
    if (!m_state)
        return true;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->finished;
}

bool PoolJob::waitForFinished(int timeoutMs) const
{
    if (!m_state)
        return true;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->ended.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                   [this] { return m_state->finished; });
}

void PoolJob::dropResult()
{
    if (!m_state)
        return;
    QObject *inbox = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->dropped = true;
        inbox = m_state->inbox;
    }
    // Whatever was posted to it goes with it.
    if (inbox)
        inbox->deleteLater();
    pooljob::leftUnrun(m_state);
}

void PoolJob::abandon()
{
    if (!m_state)
        return;
    dropResult();
    ledger().forget(*m_state);
}
