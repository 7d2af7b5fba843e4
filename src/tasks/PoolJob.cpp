// The pool job's lanes and the guarded state of its jobs (see PoolJob.h).
#include "tasks/PoolJob.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A few threads hold what the user started while one of it runs; they stay few, so that the lane
// adds little to a machine of two cores busy with bulk work. A job past the bound has shown it is
// long (a conversion) or stuck (a share that went away): the lane then lets one more thread run
// beside it, so that its place serves the next job.
constexpr int kInteractiveThreads = 4;
constexpr int kInteractiveBoundMs = 1000;

// The interactive lane: its pool, the running jobs' start times and the jobs the quit waits for.
// Neither the pool nor this is ever destroyed: the end of the process does not wait for a stuck
// read that nobody needs.
class InteractiveLane
{
public:
    InteractiveLane() : m_pool(new QThreadPool)
    {
        m_pool->setMaxThreadCount(kInteractiveThreads);
        // Threads of stuck jobs end when their job ends; those kept wait for the next job.
        m_pool->setExpiryTimeout(-1);
        std::thread([this] { watch(); }).detach();
    }

    QThreadPool *pool() const { return m_pool; }

    void queued(const std::shared_ptr<pooljob::State> &state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        state->awaitedAtQuit = true;
        ++m_awaited;
    }

    void began(const std::shared_ptr<pooljob::State> &state)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running.emplace(state.get(), Running{Clock::now(), false});
        }
        m_changed.notify_all();
    }

    void ended(const std::shared_ptr<pooljob::State> &state)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_running.find(state.get());
            if (it != m_running.end()) {
                // Its thread leaves the lane with it once the lane is full again.
                if (it->second.released)
                    m_pool->reserveThread();
                m_running.erase(it);
            }
            forget(*state);
        }
        m_changed.notify_all();
    }

    void abandoned(pooljob::State &state)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            forget(state);
        }
        m_changed.notify_all();
    }

    bool waitForAwaited(const QDeadlineTimer &deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())),
                                  [this] { return m_awaited == 0; });
    }

private:
    struct Running
    {
        Clock::time_point since;
        // Past the bound, its place was handed on.
        bool released;
    };

    // Under m_mutex.
    void forget(pooljob::State &state)
    {
        if (!state.awaitedAtQuit)
            return;
        state.awaitedAtQuit = false;
        --m_awaited;
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (auto &job : m_running) {
                if (job.second.released)
                    continue;
                const Clock::time_point due =
                    job.second.since + std::chrono::milliseconds(kInteractiveBoundMs);
                if (due <= now) {
                    job.second.released = true;
                    m_pool->releaseThread();
                } else {
                    next = std::min(next, due);
                }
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
    std::map<const pooljob::State *, Running> m_running;
    int m_awaited = 0;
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

bool waitForAllLanes(int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    const bool interactiveDone = interactiveLane().waitForAwaited(deadline);
    const bool bulkDone = poolOf(Lane::Bulk)->waitForDone(int(qMax<qint64>(0, deadline.remainingTime())));
    return bulkDone && interactiveDone;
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
}

void startRunnable(Lane lane, const std::shared_ptr<State> &state, QRunnable *runnable)
{
    if (lane == Lane::Interactive)
        interactiveLane().queued(state);
    poolOf(lane)->start(runnable);
}

Inbox::Inbox(QObject *receiver, std::shared_ptr<State> state) : QObject(receiver), m_state(std::move(state))
{
    Q_ASSERT(receiver && receiver->thread() == QThread::currentThread());
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->inbox = this;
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
}

void PoolJob::abandon()
{
    if (!m_state)
        return;
    dropResult();
    interactiveLane().abandoned(*m_state);
}
