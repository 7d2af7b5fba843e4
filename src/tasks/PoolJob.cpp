// The pool job's hand-overs: each under the one hand-over lock (see PoolJob.h).
#include "tasks/PoolJob.h"

#include <QThread>

#include <chrono>

namespace pooljob {

std::mutex &handOverMutex()
{
    static std::mutex mutex;
    return mutex;
}

Inbox::Inbox(QObject *receiver, std::shared_ptr<State> state) : QObject(receiver), m_state(std::move(state))
{
    Q_ASSERT(receiver && receiver->thread() == QThread::currentThread());
    std::lock_guard<std::mutex> lock(handOverMutex());
    m_state->inbox = this;
}

Inbox::~Inbox()
{
    // Also orders the pool thread's writes of a call posted here before Qt frees it, unrun,
    // right after this.
    std::lock_guard<std::mutex> lock(handOverMutex());
    m_state->inbox = nullptr;
}

void publish()
{
    std::lock_guard<std::mutex> lock(handOverMutex());
}

bool Delivery::take(const std::shared_ptr<State> &state)
{
    if (state->dropped)
        return false;
    // One result a job: the inbox has served.
    state->dropped = true;
    QObject *inbox = state->inbox;
    m_lock.unlock();
    if (inbox)
        inbox->deleteLater();
    return true;
}

} // namespace pooljob

bool PoolJob::isFinished() const
{
    if (!m_state)
        return true;
    std::lock_guard<std::mutex> lock(pooljob::handOverMutex());
    return m_state->finished;
}

bool PoolJob::waitForFinished(int timeoutMs) const
{
    if (!m_state)
        return true;
    std::unique_lock<std::mutex> lock(pooljob::handOverMutex());
    return m_state->ended.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                                   [this] { return m_state->finished; });
}

void PoolJob::dropResult()
{
    if (!m_state)
        return;
    QObject *inbox = nullptr;
    {
        std::lock_guard<std::mutex> lock(pooljob::handOverMutex());
        m_state->dropped = true;
        inbox = m_state->inbox;
    }
    // Whatever was posted to it goes with it.
    if (inbox)
        inbox->deleteLater();
}
