// Job queue: hands queued tasks to the worker and reports each end on the GUI thread.
#include "tasks/TaskScheduler.h"

#include "tasks/BackgroundTask.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {
constexpr int kDestructorWaitMs = 5000;
}

TaskScheduler::TaskScheduler(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<BackgroundTask *>("BackgroundTask*");
}

TaskScheduler::~TaskScheduler()
{
    shutdown(kDestructorWaitMs);
    // Tasks whose jobs did not end in time stay allocated: their jobs still use them.
    for (std::unique_ptr<BackgroundTask> &task : m_retired) {
        const bool stillRunning = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&task](const Job &job) {
            return job.task == task.get() && !job.handle.isFinished();
        });
        if (stillRunning)
            static_cast<void>(task.release());
    }
}

bool TaskScheduler::enqueue(BackgroundTask *task)
{
    if (!task || m_shutDown)
        return false;
    if (m_queue.contains(task))
        return true;
    // Only a task reset to Pending has anything left to run once its last job is reported.
    if (isTaskActive(task) && task->status() != BackgroundTask::Pending)
        return false;
    m_queue.append(task);
    startNextTasks();
    return true;
}

void TaskScheduler::setMaxConcurrentTasks(int count)
{
    if (count <= 0)
        count = 1;
    if (count == m_maxConcurrentTasks)
        return;
    m_maxConcurrentTasks = count;
    startNextTasks();
}

bool TaskScheduler::isTaskActive(const BackgroundTask *task) const
{
    return task &&
           std::any_of(m_jobs.cbegin(), m_jobs.cend(), [task](const Job &job) { return job.task == task; });
}

bool TaskScheduler::isTaskQueued(const BackgroundTask *task) const
{
    return task && m_queue.contains(const_cast<BackgroundTask *>(task));
}

void TaskScheduler::startNextTasks()
{
    int next = 0;
    while (!m_shutDown && m_jobs.size() < m_maxConcurrentTasks && next < m_queue.size()) {
        // A task whose last job has not been reported yet keeps its place; the jobs behind it
        // go first, and the report of its last job starts it.
        if (isTaskActive(m_queue.at(next))) {
            ++next;
            continue;
        }
        BackgroundTask *task = m_queue.takeAt(next);
        const quint64 id = ++m_lastJobId;
        m_jobs.append({id, task, m_worker.runTask(task, this, [this, id, task] { onJobEnded(id, task); })});
    }
}

void TaskScheduler::onJobEnded(quint64 id, BackgroundTask *task)
{
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(), [id](const Job &job) { return job.id == id; }),
                 m_jobs.end());
    startNextTasks();
    emit taskFinished(task);
    freeRetiredTasks();
}

bool TaskScheduler::shutdown(int waitMs)
{
    m_shutDown = true;
    m_queue.clear();
    for (const Job &job : qAsConst(m_jobs))
        job.task->cancel();
    const QDeadlineTimer deadline(qMax(0, waitMs));
    bool allDone = true;
    for (const Job &job : qAsConst(m_jobs))
        allDone = job.handle.waitForFinished(int(qMax<qint64>(0, deadline.remainingTime()))) && allDone;
    return allDone;
}

void TaskScheduler::retire(std::unique_ptr<BackgroundTask> task)
{
    if (!task)
        return;
    // A task that only waits has no job yet: it leaves the queue and goes at once.
    m_queue.removeAll(task.get());
    if (!isTaskActive(task.get()))
        return;
    task->cancel();
    m_retired.push_back(std::move(task));
}

void TaskScheduler::freeRetiredTasks()
{
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                   [this](const std::unique_ptr<BackgroundTask> &task) {
                                       return !isTaskActive(task.get());
                                   }),
                    m_retired.end());
}
