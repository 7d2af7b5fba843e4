// The pool job's lanes and the guarded state of its jobs (see PoolJob.h).
#include "tasks/PoolJob.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <chrono>

namespace {

// Each of its jobs is one the user started by hand (a file opened, a subtitle chosen), so a few
// threads hold all those started while one of them runs; they stay few, so that the lane adds
// little to a machine of two cores busy with bulk work.
constexpr int kInteractiveThreads = 4;

class InteractiveLane : public QThreadPool
{
public:
    InteractiveLane() { setMaxThreadCount(kInteractiveThreads); }
};

Q_GLOBAL_STATIC(InteractiveLane, interactiveLane)

} // namespace

namespace pooljob {

QThreadPool *poolOf(Lane lane)
{
    if (lane == Lane::Interactive)
        return interactiveLane();
    return QThreadPool::globalInstance();
}

bool waitForAllLanes(int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    const auto left = [&deadline] { return int(qMax<qint64>(0, deadline.remainingTime())); };
    const bool interactiveDone = poolOf(Lane::Interactive)->waitForDone(left());
    return poolOf(Lane::Bulk)->waitForDone(left()) && interactiveDone;
}

void startRunnable(Lane lane, QRunnable *runnable)
{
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
