// The pool job's hand-overs: each under the job's own lock (see PoolJob.h).
#include "tasks/PoolJob.h"

#include <QThread>

#include <chrono>

namespace pooljob {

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

void publish(State &state)
{
    std::lock_guard<std::mutex> lock(state.mutex);
}

bool takeDelivery(const std::shared_ptr<State> &state)
{
    QObject *inbox = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->dropped)
            return false;
        // One result a job: the inbox has served.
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
